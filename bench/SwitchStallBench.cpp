// The worst stall of one switch of the mode when a service it talks to hangs:
// - Do Not Disturb switched off (and on) while dunst is stopped (SIGSTOP);
//   the switch-off's own 0.4 s pause is part of the time and is taken off in
//   "beyond_pause_ms";
// - the audio of a switch off (the speaker, then every microphone once per
//   option, as the mode controller does) while the sound server is stopped.
// Each iteration lets the service answer again first, so that every
// iteration meets a fresh stall rather than the fast failures that follow one.
//
// Runs in a private desktop session (dunst needs an X server) that this
// program starts with scripts/session and stops by its recorded process ids;
// the sound server is one of its own. When the session cannot start, it says
// why and exits 0 without results.
#include "../tests/support/BenchSession.h"
#include "../tests/support/PulseDaemon.h"
#include "../tests/support/Wait.h"
#include "Core/DoNotDistrub.h"
#include "Core/MuteMic.h"
#include "Core/MuteSpeaker.h"
#include "Libraries/AudioDeviceRetry.h"
#include "platform/Service.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/clock/QtClock.h"
#include "platform/distnotify/DBusDistributedNotificationCenter.h"
#include "platform/prefdomains/FilePreferenceDomains.h"
#include "platform/workspace/FakeWorkspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIterations = 5;
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// --- outside the session -----------------------------------------------------

int runAndWait(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a session, runs this program again inside it, stops the session.
int runInSession(int argc, char** argv) {
    const std::string binDir = test::executableDir();
    if (binDir.empty()) return 0;
    const std::string self = binDir + "/SwitchStallBench";
    const std::string root = test::sourceDir(binDir + "/..");
    char pattern[] = "/tmp/vorlo-stallbench.XXXXXX";
    if (root.empty() || !::mkdtemp(pattern)) {
        std::printf("SwitchStallBench: skipped: repository or temporary folder not found\n");
        return 0;
    }
    const std::string script = root + "/scripts/session";
    const std::string dir = pattern;
    if (runAndWait({script, "start", dir}) != 0) {
        std::printf("SwitchStallBench: skipped: the desktop session did not start (see %s/logs)\n",
                    dir.c_str());
        runAndWait({script, "stop", dir});
        return 0;
    }
    std::vector<std::string> inner{script, "exec", dir, "--", "env", "VORLO_STALL_BENCH_INNER=1", self};
    for (int i = 1; i < argc; ++i)
        inner.push_back(argv[i]);
    const int code = runAndWait(inner);
    if (runAndWait({script, "stop", dir}) != 0)
        std::fprintf(stderr, "SwitchStallBench: the session in %s did not stop cleanly\n", dir.c_str());
    else
        runAndWait({"rm", "-rf", "--", dir});
    return code;
}

// --- inside the session ------------------------------------------------------

// Standard output goes nowhere while it lives: the lines a failed switch prints.
class Quiet {
public:
    Quiet() : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

void BM_DoNotDisturbHungDaemon(benchmark::State& state) {
    const bool on = state.range(0) != 0;
    QTemporaryDir domains;
    QProcess dunst;
    dunst.start(QStringLiteral("dunst"), {});
    auto* bus = QDBusConnection::sessionBus().interface();
    if (!dunst.waitForStarted(5000) ||
        !test::waitFor([&] { return bus->servicePid(kNotifications).value() == uint(dunst.processId()); },
                       10000)) {
        state.SkipWithError("dunst did not come up");
        return;
    }
    const pid_t pid = pid_t(dunst.processId());
    using namespace platform;
    Service<PreferenceDomains>::install(std::make_unique<FilePreferenceDomains>(domains.path()));
    Service<DistributedNotificationCenter>::install(makeLinuxDistributedNotificationCenter());
    Service<platform::Clock>::install(std::make_unique<QtClock>());
    Service<Workspace>::install(std::make_unique<FakeWorkspace>());
    const auto readable = [] {
        return preferenceDomains().readBoolean(QStringLiteral("doNotDisturb"),
                                               QStringLiteral("com.apple.notificationcenterui"));
    };

    double worst = 0;
    for (auto _ : state) {
        ::kill(pid, SIGCONT);
        // Answering again, and holding what the last switch asked for.
        test::waitFor([&] { return readable() == !on; }, 10000);
        DoNotDisturb::setIsEnabled(!on);
        ::kill(pid, SIGSTOP);
        const auto start = Clock::now();
        DoNotDisturb::setIsEnabled(on);
        const double took = ms(Clock::now() - start);
        state.SetIterationTime(took / 1000.0);
        worst = std::max(worst, took);
    }
    ::kill(pid, SIGCONT);
    state.counters["worst_ms"] = worst;
    if (!on) state.counters["worst_beyond_pause_ms"] = worst - 400.0;
    Service<PreferenceDomains>::uninstall();
    Service<DistributedNotificationCenter>::uninstall();
    Service<platform::Clock>::uninstall();
    Service<Workspace>::uninstall();
    dunst.terminate();
    if (!dunst.waitForFinished(5000)) dunst.kill();
    dunst.waitForFinished(5000);
}

void BM_AudioSwitchOffStalledServer(benchmark::State& state) {
    test::PulseDaemon daemon(
        {QStringLiteral("stall_mic1"), QStringLiteral("stall_mic2"), QStringLiteral("stall_mic3")});
    if (!daemon.start()) {
        state.SkipWithError("pulseaudio did not start");
        return;
    }
    daemon.pactl({QStringLiteral("set-default-sink"), QStringLiteral("daemon_speaker")});
    using namespace platform;
    Service<AudioHardware>::install(std::make_unique<PulseAudioHardware>(daemon.server()));
    const auto answers = [] {
        std::uint32_t size = 0;
        return audioHardware().getPropertyDataSize(
                   kAudioObjectSystemObject,
                   {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0}, &size) == 0;
    };

    double worst = 0;
    for (auto _ : state) {
        daemon.resume();
        test::waitFor([&] { return answers() && !AudioDeviceRetry::isPending("microphones"); }, 10000);
        {
            Quiet quiet;
            MuteSpeaker::setIsEnabled(true);
            MuteMic::setIsEnabled(true);
        }
        daemon.pause();
        const auto start = Clock::now();
        {
            Quiet quiet;
            MuteSpeaker::setIsEnabled(false);
            for (int option = 0; option < 5; ++option)
                MuteMic::setIsEnabled(false);
        }
        const double took = ms(Clock::now() - start);
        state.SetIterationTime(took / 1000.0);
        worst = std::max(worst, took);
    }
    daemon.resume();
    state.counters["worst_ms"] = worst;
    Service<AudioHardware>::uninstall();
    AudioDeviceRetry::reset();
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("VORLO_STALL_BENCH_INNER")) return runInSession(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VorloMAX-bench"));
    benchmark::RegisterBenchmark("BM_DoNotDisturbHungDaemon", BM_DoNotDisturbHungDaemon)
        ->ArgName("on")
        ->Arg(0)
        ->Arg(1)
        ->UseManualTime()
        ->Iterations(kIterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AudioSwitchOffStalledServer", BM_AudioSwitchOffStalledServer)
        ->UseManualTime()
        ->Iterations(kIterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
