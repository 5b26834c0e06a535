#pragma once

#include "SessionTools.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/types.h>

namespace test {

// A PulseAudio daemon of our own, with null sources of the given names and
// a null sink "daemon_speaker" (the default devices), in a temporary runtime
// directory and on its own socket, so that a test can kill and restart it
// without touching the session's server. It keeps device states across
// restarts (module-device-restore), as a desktop's server does, so a device
// muted before a crash comes back muted. Ended by its process id only.
class PulseDaemon {
public:
    enum class Sink { With, Without };
    explicit PulseDaemon(QStringList sourceNames, Sink sink = Sink::With)
        : sources_(std::move(sourceNames)), sink_(sink) {}
    ~PulseDaemon() { stop(); }
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    QByteArray server() const { return "unix:" + dir_.filePath(QStringLiteral("native")).toUtf8(); }

    // Starts (or restarts) the daemon and waits until it answers.
    bool start() {
        if (!dir_.isValid()) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"})
            env.remove(QString::fromLatin1(name));
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "XDG_CONFIG_HOME"})
            env.insert(QString::fromLatin1(name), dir_.path());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{QStringLiteral("-n"),
                         QStringLiteral("--daemonize=no"),
                         QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--use-pid-file=no"),
                         QStringLiteral("--log-level=error"),
                         QStringLiteral("-L"),
                         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") +
                             dir_.filePath(QStringLiteral("native")),
                         QStringLiteral("-L"),
                         QStringLiteral("module-device-restore")};
        if (sink_ == Sink::With)
            args << QStringLiteral("-L") << QStringLiteral("module-null-sink sink_name=daemon_speaker");
        for (const QString& name : sources_)
            args << QStringLiteral("-L") << QStringLiteral("module-null-source source_name=") + name;
        process_.start(QStringLiteral("pulseaudio"), args);
        if (!process_.waitForStarted(5000)) return false;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (process_.state() != QProcess::Running) return false;
            if (pactl({QStringLiteral("info")}).first) return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Kills the daemon at once, as a crash would.
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

    // Stops and continues the daemon (SIGSTOP, SIGCONT): while stopped its
    // socket still accepts requests, but nothing is answered.
    void pause() { sendSignal(SIGSTOP); }
    void resume() { sendSignal(SIGCONT); }
    // For a test thread that must end the daemon while the main thread waits on it.
    qint64 pid() const { return process_.processId(); }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        resume(); // a stopped daemon would not act on the termination request
        process_.terminate();
        if (!process_.waitForFinished(5000)) kill();
    }

    // Runs pactl against this daemon: (succeeded, trimmed standard output).
    std::pair<bool, QString> pactl(const QStringList& args) const {
        const ToolRun r = run(QStringLiteral("pactl"),
                              QStringList{QStringLiteral("--server=") + QString::fromUtf8(server())} + args);
        return {r.ok(), r.text()};
    }

private:
    void sendSignal(int number) {
        if (process_.state() != QProcess::NotRunning) ::kill(pid_t(process_.processId()), number);
    }

    QStringList sources_;
    Sink sink_;
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/vorlo-pulse.XXXXXX")};
    QProcess process_;
};

} // namespace test
