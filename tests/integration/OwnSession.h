#pragma once

// A private desktop session (scripts/session) whose environment this process
// takes on for a test: the tools, the program and the X connections made
// meanwhile all use it. For tests that end a piece of the desktop (the X
// server, the window manager, the tray) and so must not use the shared one.

#include "support/SessionTools.h"
#include "support/Wait.h"
#include "support/X11Clients.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

class OwnSession {
public:
    // `wm`: openbox, xfwm4, kwin or mutter, whatever window manager the
    // calling session runs.
    bool start(const QString& wm = QStringLiteral("openbox")) {
        script = sourceDir() + QStringLiteral("/scripts/session");
        if (!dir.isValid() ||
            !test::run(QStringLiteral("env"),
                       {QStringLiteral("VORLO_WM=") + wm, script, QStringLiteral("start"), dir.path()}, 60000)
                 .ok())
            return false;
        started = true;
        const auto env = test::run(script, {QStringLiteral("exec"), dir.path(), QStringLiteral("--"),
                                            QStringLiteral("env"), QStringLiteral("-0")});
        if (!env.ok()) return false;
        for (const QByteArray& entry : env.output.split('\0')) {
            const qsizetype eq = entry.indexOf('=');
            if (eq <= 0) continue;
            const QByteArray name = entry.left(eq);
            if (!saved.contains(name)) saved.insert(name, qgetenv(name));
            qputenv(name.constData(), entry.mid(eq + 1));
        }
        return true;
    }
    // The process id that the session recorded for `name`.
    qint64 recordedPid(const QString& name) const {
        QFile pids(dir.filePath(QStringLiteral("pids")));
        if (!pids.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : pids.readAll().split('\n')) {
            const auto f = line.split(' ');
            if (f.size() >= 2 && f[0] == name.toUtf8()) return f[1].toLongLong();
        }
        return -1;
    }
    static QString sourceDir() { return qEnvironmentVariable("VORLO_SOURCE_DIR"); }
    ~OwnSession() {
        for (auto it = saved.begin(); it != saved.end(); ++it)
            qputenv(it.key().constData(), it.value());
        if (started) test::run(script, {QStringLiteral("stop"), dir.path()}, 60000);
    }

private:
    QString script;
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/vorlo-own.XXXXXX")};
    bool started = false;
    QMap<QByteArray, QByteArray> saved;
};

// A window manager that a test starts in place of the session's own.
struct WindowManager {
    const char* name; // as VORLO_WM names it
    QStringList command;
};

// For test names and failure messages.
inline void PrintTo(const WindowManager& wm, std::ostream* os) {
    *os << wm.name;
}

// Starts `wm` as `client` and waits until it runs and `managing` holds.
inline bool startWindowManager(test::Client& client, const WindowManager& wm,
                               const std::function<bool()>& managing) {
    client.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.process->start(wm.command.front(), wm.command.mid(1));
    return client.process->waitForStarted(5000) &&
           test::waitFor([&] { return client.process->state() == QProcess::Running && managing(); }, 20000);
}
