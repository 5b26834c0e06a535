#pragma once

#include "SessionTools.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/types.h>

namespace test {

// A sound server of a test's own that the client library reaches at server().
class SoundServer {
public:
    virtual ~SoundServer() = default;
    virtual QByteArray server() const = 0;
    // Starts (or restarts) the server and waits until it answers.
    virtual bool start() = 0;
    // Kills the server at once, as a crash would.
    virtual void kill() = 0;
    // Stops and continues the server (SIGSTOP, SIGCONT): while stopped its
    // socket still accepts requests, but nothing is answered.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Runs pactl against this server: (succeeded, trimmed standard output).
    virtual std::pair<bool, QString> pactl(const QStringList& args) const = 0;
};

// A PulseAudio daemon of our own, with null sources of the given names and
// a null sink "daemon_speaker" (the default devices), in a temporary runtime
// directory and on its own socket, so that a test can kill and restart it
// without touching the session's server. It keeps device states across
// restarts (module-device-restore), as a desktop's server does, so a device
// muted before a crash comes back muted. Ended by its process id only.
class PulseDaemon final : public SoundServer {
public:
    enum class Sink { With, Without };
    explicit PulseDaemon(QStringList sourceNames, Sink sink = Sink::With)
        : sources_(std::move(sourceNames)), sink_(sink) {}
    ~PulseDaemon() override { stop(); }
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    QByteArray server() const override { return "unix:" + dir_.filePath(QStringLiteral("native")).toUtf8(); }

    // Starts (or restarts) the daemon and waits until it answers.
    bool start() override {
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
    void kill() override {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

    // Stops and continues the daemon (SIGSTOP, SIGCONT): while stopped its
    // socket still accepts requests, but nothing is answered.
    void pause() override { sendSignal(SIGSTOP); }
    void resume() override { sendSignal(SIGCONT); }
    // For a test thread that must end the daemon while the main thread waits on it.
    qint64 pid() const { return process_.processId(); }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        resume(); // a stopped daemon would not act on the termination request
        process_.terminate();
        if (!process_.waitForFinished(5000)) kill();
    }

    // Runs pactl against this daemon: (succeeded, trimmed standard output).
    std::pair<bool, QString> pactl(const QStringList& args) const override {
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

// PipeWire with its PulseAudio server (pipewire, wireplumber,
// pipewire-pulse) in a runtime directory of its own, with virtual microphones
// of the given names and a null sink "daemon_speaker", made the defaults.
// kill(), pause() and resume() act on pipewire-pulse, the server that the
// client talks to; the devices it made go with it, so start() makes them
// again. Every process is ended by its id.
class PipeWireServer final : public SoundServer {
public:
    explicit PipeWireServer(QStringList sourceNames) : sources_(std::move(sourceNames)) {}
    ~PipeWireServer() override {
        for (QProcess* p : {&pulse_, &wireplumber_, &pipewire_})
            end(*p);
    }
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    QByteArray server() const override {
        return "unix:" + dir_.filePath(QStringLiteral("pulse/native")).toUtf8();
    }

    bool start() override {
        if (!dir_.isValid()) return false;
        if (pipewire_.state() == QProcess::NotRunning) {
            if (!launch(pipewire_, QStringLiteral("pipewire"))) return false;
            QDeadlineTimer up(5000);
            while (!QFile::exists(dir_.filePath(QStringLiteral("pipewire-0"))) && !up.hasExpired())
                QThread::msleep(20);
            if (!launch(wireplumber_, QStringLiteral("wireplumber"))) return false;
        }
        if (!launch(pulse_, QStringLiteral("pipewire-pulse"))) return false;
        QDeadlineTimer deadline(10000);
        while (!pactl({QStringLiteral("info")}).first) {
            if (deadline.hasExpired() || pulse_.state() != QProcess::Running) return false;
            QThread::msleep(50);
        }
        auto load = [&](const QString& name, bool source) {
            QStringList args{QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                             QStringLiteral("sink_name=") + name};
            if (source) args << QStringLiteral("media.class=Audio/Source/Virtual");
            return pactl(args).first;
        };
        if (!load(QStringLiteral("daemon_speaker"), false)) return false;
        for (const QString& name : sources_)
            if (!load(name, true)) return false;
        // The devices show up once the session manager has linked them.
        while (
            !pactl({QStringLiteral("set-default-sink"), QStringLiteral("daemon_speaker")}).first ||
            (!sources_.isEmpty() && !pactl({QStringLiteral("set-default-source"), sources_.first()}).first)) {
            if (deadline.hasExpired()) return false;
            QThread::msleep(50);
        }
        return true;
    }

    void kill() override {
        if (pulse_.state() == QProcess::NotRunning) return;
        pulse_.kill();
        pulse_.waitForFinished(5000);
    }
    void pause() override { signal(SIGSTOP); }
    void resume() override { signal(SIGCONT); }

    std::pair<bool, QString> pactl(const QStringList& args) const override {
        const ToolRun r = run(QStringLiteral("pactl"),
                              QStringList{QStringLiteral("--server=") + QString::fromUtf8(server())} + args);
        return {r.ok(), r.text()};
    }

private:
    bool launch(QProcess& process, const QString& program) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH"})
            env.remove(QString::fromLatin1(name));
        for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            env.insert(QString::fromLatin1(name), dir_.path());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {});
        return process.waitForStarted(5000);
    }
    void signal(int number) {
        if (pulse_.state() != QProcess::NotRunning) ::kill(pid_t(pulse_.processId()), number);
    }
    static void end(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(process.processId()), SIGCONT);
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QStringList sources_;
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/vorlo-pipewire.XXXXXX")};
    QProcess pipewire_, wireplumber_, pulse_;
};

} // namespace test
