#pragma once

// A test case that runs in a child process of its own: this test program run
// again with VORLO_CHILD naming the role, filtered to the Child.* cases, so
// that what the process has loaded or set at its start can be chosen.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace test {

inline bool isChild(const char* role) {
    return qEnvironmentVariable("VORLO_CHILD") == QLatin1String(role);
}

inline bool isAnyChild() {
    return !qEnvironmentVariable("VORLO_CHILD").isEmpty();
}

// Whether a file whose name starts with `name` (a library's) is mapped into
// this process.
inline bool mapped(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QByteArray("/") + name);
}

struct ChildRun {
    int exitCode = -1; // -1 when it crashed or ran too long
    QString errors;    // standard error: Qt's and the log categories' lines
    QString output;    // standard output: the test's own report
};

// Runs the Child.* cases with VORLO_CHILD=`role` and `extra` over this
// process's environment.
inline ChildRun runChild(const char* role, const QProcessEnvironment& extra = {}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLO_CHILD"), QString::fromLatin1(role));
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=Child.*")});
    ChildRun run;
    if (child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit)
        run.exitCode = child.exitCode();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(3000);
    }
    run.errors = QString::fromLocal8Bit(child.readAllStandardError());
    run.output = QString::fromLocal8Bit(child.readAllStandardOutput());
    return run;
}

} // namespace test
