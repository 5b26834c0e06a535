// Hiding and unhiding 60 applications (60 xlogo clients) on the X11 workspace:
// the wall time of HideApps::setIsEnabled(true) and (false), each pass asking
// for the frontmost application once per application; "scans" counts the
// client scans of the last pass. Runs in a private desktop session that it
// starts and stops (the window manager as VORLO_WM says); when the session
// cannot start, it says why and exits 0 without results.
#include "../tests/support/BenchSession.h"
#include "../tests/support/SessionTools.h"
#include "../tests/support/X11Clients.h"
#include "Core/HideApps.h"
#include "platform/Service.h"
#include "platform/clock/QtClock.h"
#include "platform/workspace/X11Workspace.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kApps = 60;

struct Desktop {
    test::XServer x;
    test::X11Clients clients{x};
    std::vector<xcb_window_t> windows;
    platform::X11Workspace* ws = nullptr;
};
Desktop* desktop = nullptr;

bool allIconicExceptFirst(bool iconic) {
    for (std::size_t i = 1; i < desktop->windows.size(); ++i)
        if ((iconic ? desktop->x.iconic(desktop->windows[i]) : desktop->x.viewable(desktop->windows[i])) ==
            false)
            return false;
    return true;
}

void timedPass(benchmark::State& state, bool hide) {
    for (auto _ : state) {
        const int scansBefore = desktop->ws->scanCount();
        const auto start = std::chrono::steady_clock::now();
        HideApps::setIsEnabled(hide);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["scans"] = desktop->ws->scanCount() - scansBefore;
        // Not timed: the window manager carries it out, and the next pass starts from the other side.
        state.PauseTiming();
        test::waitFor([&] { return allIconicExceptFirst(hide); }, 20000);
        test::waitFor([&] { return !desktop->ws->unhideInProgress(); }, 20000);
        HideApps::setIsEnabled(!hide);
        test::waitFor([&] { return allIconicExceptFirst(!hide); }, 20000);
        test::waitFor([&] { return !desktop->ws->unhideInProgress(); }, 20000);
        state.ResumeTiming();
    }
}

void BM_HideApps(benchmark::State& state) {
    timedPass(state, true);
}
void BM_UnhideApps(benchmark::State& state) {
    // Start hidden: the pass before leaves them shown.
    HideApps::setIsEnabled(true);
    test::waitFor([&] { return allIconicExceptFirst(true); }, 20000);
    timedPass(state, false);
    HideApps::setIsEnabled(false);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::string root = test::sourceDir(test::executableDir() + "/..");
    std::string why;
    test::Session session;
    if (root.empty() || !session.start(root, why)) {
        std::printf("HideAppsBench: skipped: %s\n",
                    root.empty() ? "repository not found (set VORLO_SOURCE_DIR)" : why.c_str());
        return 0;
    }
    QApplication app(argc, argv);
    platform::Service<platform::Clock>::install(std::make_unique<platform::QtClock>());
    {
        Desktop env;
        desktop = &env;
        env.ws = platform::Service<platform::Workspace>::install(
            std::make_unique<platform::X11Workspace>(platform::X11Connection::open()));
        for (int i = 0; i < kApps; ++i) {
            const auto w =
                env.clients.startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-bench-%1").arg(i));
            if (w.empty()) {
                std::printf("HideAppsBench: skipped: %s\n", qPrintable(env.clients.error));
                return 0;
            }
            env.windows.push_back(w[0]);
        }
        // The first one is frontmost and stays.
        test::run(QStringLiteral("xdotool"),
                  {QStringLiteral("windowactivate"), QString::number(env.windows[0])});
        test::waitFor([&] { return env.x.active() == env.windows[0]; });
        lastFrontMostApp() = env.ws->frontmostApplication();

        benchmark::RegisterBenchmark("BM_HideApps", BM_HideApps)
            ->UseManualTime()
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_UnhideApps", BM_UnhideApps)
            ->UseManualTime()
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
        lastFrontMostApp().reset();
        platform::Service<platform::Workspace>::uninstall();
        env.clients.clear();
    }
    platform::Service<platform::Clock>::uninstall();
    benchmark::Shutdown();
    return 0;
}
