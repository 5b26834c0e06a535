#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace test {

// Runs a command-line tool of the session (no shell) to its end:
// (succeeded with exit code 0, trimmed standard output).
inline std::pair<bool, QString> tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(3000);
    }
    return {ok, QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
}

// pactl against the sound server of the environment (PULSE_SERVER).
inline std::pair<bool, QString> pactl(const QStringList& args) {
    return tool(QStringLiteral("pactl"), args);
}

// The server's own answer, "Mute: yes" or "Mute: no"; none when pactl fails.
inline std::optional<bool> serverMute(const QString& name, bool isSink) {
    const auto [ok, out] =
        pactl({isSink ? QStringLiteral("get-sink-mute") : QStringLiteral("get-source-mute"), name});
    if (!ok) return std::nullopt;
    return out.endsWith(QStringLiteral("yes"));
}

} // namespace test
