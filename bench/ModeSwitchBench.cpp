// One switch of the presentation mode, on and off, on the Linux backends:
// cover window, hiding of applications, speaker mute, and on the way off the
// unmute of every microphone, with 20 windows in 10 client applications and
// 17 audio devices (one null sink, 16 null sources). Each direction is timed
// on its own as the wall time of execute(); "settled_ms" adds the time until
// the X server shows every window in its new state.
//
// Do Not Disturb is timed apart: in the mode it is off, and BM_DoNotDisturb
// switches GNOME's setting (keyfile GSettings) with the switch-off's 0.4 s
// pause skipped by a clock whose sleep() returns at once.
//
// BM_StartUpUndo times the start of a run that finds the mode left on by an
// earlier one that never switched off: the undo of its record, with backends
// and shared objects made afresh and only the settings file kept.
//
// Everything runs in a private desktop session that this program starts with
// scripts/session (the repository is found through VORLO_SOURCE_DIR or the
// build directory's CMakeCache.txt) and stops by its recorded process ids at
// the end, with every client it started. When the session cannot start, it
// says why and exits 0 without results.
#include "../tests/support/BenchSession.h"
#include "../tests/support/LinuxBackendsEnd.h"
#include "../tests/support/RunRestart.h"
#include "../tests/support/SessionTools.h"
#include "../tests/support/X11Clients.h"
#include "Core/CoreVorlo.h"
#include "Core/DoNotDistrub.h"
#include "Core/HideApps.h"
#include "Core/HideDesktop.h"
#include "TouchBar.h"
#include "platform/LinuxBackends.h"
#include "platform/Service.h"
#include "platform/clock/QtClock.h"
#include "platform/userdefaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kApps = 10;
constexpr int kWindowsPerApp = 2;
constexpr int kExtraSources = 13; // beside the session's three microphones
constexpr int kIterations = 15;

// --- inside the session ------------------------------------------------------

// Wall time and delayed work as usual; the blocking pause is skipped.
class NoPauseClock final : public platform::Clock {
public:
    QDateTime now() const override { return clock.now(); }
    void singleShot(std::chrono::milliseconds delay, std::function<void()> work) override {
        clock.singleShot(delay, std::move(work));
    }
    void sleep(std::chrono::microseconds) override {}

private:
    platform::QtClock clock;
};

struct Desktop {
    test::XServer x;
    test::X11Clients clients{x};
    std::vector<xcb_window_t> frontmost; // windows of the application that stays
    std::vector<xcb_window_t> others;    // windows of the nine that hide

    bool coverShown() {
        for (xcb_window_t w : x.byPid(::getpid()))
            if (x.viewable(w)) return true;
        return false;
    }
    bool settledOn() {
        if (!coverShown()) return false;
        for (xcb_window_t w : others)
            if (!x.iconic(w)) return false;
        return true;
    }
    bool settledOff() {
        if (coverShown()) return false;
        for (xcb_window_t w : others)
            if (!x.viewable(w)) return false;
        return true;
    }
};

Desktop* desktop = nullptr;

bool setUp(const QString& buildDir, std::string& why) {
    for (int i = 1; i <= kExtraSources; ++i)
        if (!test::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                          QStringLiteral("source_name=bench_mic%1").arg(i)})
                 .first) {
            why = "pactl could not load a null source";
            return false;
        }
    if (!test::run(QStringLiteral("hsetroot"), {QStringLiteral("-solid"), QStringLiteral("#3060c0")}).ok()) {
        why = "hsetroot failed (is it installed?)";
        return false;
    }
    const QString helper = test::workspaceWindowPath(buildDir);
    for (int i = 0; i < kApps; ++i) {
        const auto windows = desktop->clients.startHelper(
            helper, {QStringLiteral("--windows"), QString::number(kWindowsPerApp)}, kWindowsPerApp);
        if (windows.size() != std::size_t(kWindowsPerApp)) {
            why = desktop->clients.error.toStdString();
            return false;
        }
        auto& into = i == 0 ? desktop->frontmost : desktop->others;
        into.insert(into.end(), windows.begin(), windows.end());
    }

    // GNOME's setting is the desktop's Do Not Disturb; looked for at first use.
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    QStandardPaths::setTestModeEnabled(true);
    platform::installLinuxBackends();
    platform::Service<platform::Clock>::install(std::make_unique<NoPauseClock>());

    if (!test::run(QStringLiteral("xdotool"),
                   {QStringLiteral("windowactivate"), QString::number(desktop->frontmost[0])})
             .ok() ||
        !test::waitFor([] { return desktop->x.active() == desktop->frontmost[0]; })) {
        why = "xdotool could not activate a window";
        return false;
    }
    lastFrontMostApp() = platform::workspace().frontmostApplication();

    UserSettings::shared().setVorloIsOn(false);
    UserSettings::shared().modifyOptions([](QList<OptionItem>& options) {
        for (OptionItem& o : options)
            o.isOn = o.id == QLatin1String("hideDesktop") || o.id == QLatin1String("hideApps") ||
                     o.id == QLatin1String("muteSpeaker");
    });
    return true;
}

void tearDown() {
    if (platform::Service<platform::UserDefaults>::installed() && UserSettings::shared().vorloIsOn()) {
        CoreVorlo().toogle();
        CoreVorlo().execute();
    }
    desktop->clients.clear();
    HideDesktop::resetSharedForTesting();
    TouchBarController::resetSharedForTesting();
    lastFrontMostApp().reset();
    test::uninstallConnectedBackends();
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Times execute() into the state `on`; the other direction runs untimed
// before it, and each switch waits until the desktop shows its effect.
void modeSwitch(benchmark::State& state, bool on) {
    double settled = 0;
    for (auto _ : state) {
        if (UserSettings::shared().vorloIsOn() == on) {
            CoreVorlo().toogle();
            CoreVorlo().execute();
            if (!test::waitFor([&] { return on ? desktop->settledOff() : desktop->settledOn(); }))
                return state.SkipWithError("the desktop did not settle after the untimed switch");
        }
        CoreVorlo().toogle();
        const auto start = Clock::now();
        CoreVorlo().execute();
        const auto done = Clock::now();
        if (!test::waitFor([&] { return on ? desktop->settledOn() : desktop->settledOff(); }, 10000))
            return state.SkipWithError("the desktop did not show the switch");
        settled += seconds(Clock::now() - start);
        state.SetIterationTime(seconds(done - start));
    }
    state.counters["settled_ms"] = benchmark::Counter(settled * 1000, benchmark::Counter::kAvgIterations);
    state.counters["windows"] = kApps * kWindowsPerApp;
}

void BM_ModeSwitchOn(benchmark::State& state) {
    modeSwitch(state, true);
}
void BM_ModeSwitchOff(benchmark::State& state) {
    modeSwitch(state, false);
}

// The run ends with the mode on; the next one starts on the same settings
// file and undoes what it finds there. Only the undo is timed.
void BM_StartUpUndo(benchmark::State& state) {
    double settled = 0;
    for (auto _ : state) {
        if (!UserSettings::shared().vorloIsOn()) {
            CoreVorlo().toogle();
            CoreVorlo().execute();
        }
        if (!test::waitFor([] { return desktop->settledOn(); }))
            return state.SkipWithError("the desktop did not settle after switching on");
        test::endRunAndStartAnother();
        platform::Service<platform::Clock>::install(std::make_unique<NoPauseClock>());

        const auto start = Clock::now();
        const bool undone = CoreVorlo::undoLeftOverRecord();
        const auto done = Clock::now();
        if (!undone) return state.SkipWithError("no record was left");
        if (!test::waitFor([] { return desktop->settledOff(); }, 10000))
            return state.SkipWithError("the desktop did not show the undo");
        settled += seconds(Clock::now() - start);
        state.SetIterationTime(seconds(done - start));
        lastFrontMostApp() = platform::workspace().frontmostApplication();
    }
    state.counters["settled_ms"] = benchmark::Counter(settled * 1000, benchmark::Counter::kAvgIterations);
}

// Do Not Disturb alone on GNOME's setting; each call runs gsettings.
void BM_DoNotDisturb(benchmark::State& state) {
    const bool on = state.range(0) != 0;
    for (auto _ : state) {
        DoNotDisturb::setIsEnabled(!on);
        const auto start = Clock::now();
        DoNotDisturb::setIsEnabled(on);
        state.SetIterationTime(seconds(Clock::now() - start));
    }
    DoNotDisturb::setIsEnabled(false);
    if (DoNotDisturb::isEnabled()) state.SkipWithError("Do Not Disturb stayed on");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const std::string buildDir = test::executableDir() + "/..";
    const std::string root = test::sourceDir(buildDir);
    std::string why;
    test::Session session;
    if (root.empty()) {
        std::printf("ModeSwitchBench: skipped: repository not found (set VORLO_SOURCE_DIR)\n");
        return 0;
    }
    if (!session.start(root, why)) {
        std::printf("ModeSwitchBench: skipped: %s\n", why.c_str());
        return 0;
    }

    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("VorloMAX-bench"));
        Desktop env;
        desktop = &env;
        if (setUp(QString::fromStdString(buildDir), why)) {
            benchmark::RegisterBenchmark("BM_ModeSwitchOn", BM_ModeSwitchOn)
                ->UseManualTime()
                ->Iterations(kIterations)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_ModeSwitchOff", BM_ModeSwitchOff)
                ->UseManualTime()
                ->Iterations(kIterations)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_StartUpUndo", BM_StartUpUndo)
                ->UseManualTime()
                ->Iterations(kIterations)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_DoNotDisturb", BM_DoNotDisturb)
                ->ArgName("on")
                ->Arg(1)
                ->Arg(0)
                ->UseManualTime()
                ->Iterations(kIterations)
                ->Unit(benchmark::kMillisecond);
            benchmark::RunSpecifiedBenchmarks();
        } else {
            std::printf("ModeSwitchBench: skipped: %s\n", why.c_str());
        }
        tearDown();
        desktop = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
