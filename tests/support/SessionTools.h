#pragma once

// Command-line tools of the session, for tests and benchmarks alike (free of
// GoogleTest).

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace test {

struct ToolRun {
    int exitCode = -1; // -1 when it did not start, crashed or ran too long
    QByteArray output; // standard output
    QByteArray errors; // standard error
    bool ok() const { return exitCode == 0; }
    QString text() const { return QString::fromUtf8(output).trimmed(); }
};

// Runs a program (no shell) to its end; one that runs too long is killed.
inline ToolRun run(const QString& program, const QStringList& args, int ms = 10000) {
    QProcess p;
    p.start(program, args);
    ToolRun result;
    if (p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit) result.exitCode = p.exitCode();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(3000);
    }
    result.output = p.readAllStandardOutput();
    result.errors = p.readAllStandardError();
    return result;
}

// The virtual devices that scripts/session gives its sound server.
inline const QStringList kSessionMics{QStringLiteral("vorlo_mic1"), QStringLiteral("vorlo_mic2"),
                                      QStringLiteral("vorlo_mic3")};
inline const QString kSessionSpeaker = QStringLiteral("vorlo_speaker");

// Where a test saves a screenshot for a person to look at: VORLO_ARTIFACTS (set
// by CTest), else "artifacts" in the working directory. The folder is made.
inline QString artifactPath(const QString& name) {
    QString dir = qEnvironmentVariable("VORLO_ARTIFACTS");
    if (dir.isEmpty()) dir = QDir::current().filePath(QStringLiteral("artifacts"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// pactl against the sound server of the environment (PULSE_SERVER):
// (succeeded, trimmed standard output).
inline std::pair<bool, QString> pactl(const QStringList& args) {
    const ToolRun r = run(QStringLiteral("pactl"), args);
    return {r.ok(), r.text()};
}

// The server's own answer, "Mute: yes" or "Mute: no"; none when pactl fails.
inline std::optional<bool> serverMute(const QString& name, bool isSink) {
    const auto [ok, out] =
        pactl({isSink ? QStringLiteral("get-sink-mute") : QStringLiteral("get-source-mute"), name});
    if (!ok) return std::nullopt;
    return out.endsWith(QStringLiteral("yes"));
}

} // namespace test
