// From a key press at the X server to the shortcut's action: Super+Shift+M is
// pressed through XTEST on a connection of its own (Super and Shift held), the
// grabber's connection wakes the event loop, and the time runs until the
// registered action has been called. The mute that the action starts is
// measured on its own (MicToggleBench).
//
// Runs in a private desktop session that this program starts with
// scripts/session (the repository is found through VORLO_SOURCE_DIR or the
// build directory's CMakeCache.txt) and stops by its recorded process ids.
// When the session cannot start, it says why and exits 0 without results.
#include "../tests/support/BenchSession.h"
#include "../tests/support/XTestKeys.h"
#include "platform/Service.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/shortcuts/X11KeyGrabber.h"
#include "platform/x11/X11Connection.h"
#include "platform/userdefaults/FakeUserDefaults.h"

#include <QCoreApplication>
#include <QTimer>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;

// --- inside the session -------------------------------------------------------

const ShortcutName kName{QStringLiteral("vorloMuteShortcut")};

void BM_KeyPressToAction(benchmark::State& state) {
    Service<UserDefaults>::install(std::make_unique<FakeUserDefaults>())
        ->preset(GlobalShortcuts::defaultsKey(kName),
                 QStringLiteral("{\"carbonModifiers\":768,\"carbonKeyCode\":46}"));
    Service<KeyGrabber>::install(makeX11KeyGrabber(X11Connection::open()));
    int calls = 0;
    GlobalShortcuts::shared().onKeyDown(kName, [&] { ++calls; });

    xcb_connection_t* keyboard = xcb_connect(nullptr, nullptr);
    {
        test::XTestKeys keys(keyboard);
        const xcb_keycode_t m = keys.keycode(XK_m);
        keys.down(XK_Super_L);
        keys.down(XK_Shift_L);
        QTimer keepAwake; // wakes the loop so that a lost press ends the run
        keepAwake.start(100);
        for (auto _ : state) {
            const int before = calls;
            const auto start = std::chrono::steady_clock::now();
            xcb_test_fake_input(keyboard, XCB_KEY_PRESS, m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(keyboard);
            while (calls == before && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (calls == before) {
                state.SkipWithError("a press did not reach the action within 2 s");
                break;
            }
            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
            keys.fake(XCB_KEY_RELEASE, m);
            // A press in the same server millisecond as the last release is
            // the server's key repeat: leave a physical gap (a busy server may
            // stamp two requests sent 2 ms apart with one time), untimed.
            ::usleep(20000);
        }
        keys.up(XK_Shift_L);
        keys.up(XK_Super_L);
    }
    xcb_disconnect(keyboard);
    if (!state.error_occurred() && calls != int(state.iterations()))
        state.SkipWithError("presses and actions differ");
    GlobalShortcuts::resetSharedForTesting();
    Service<KeyGrabber>::uninstall();
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string root = test::sourceDir(test::executableDir() + "/..");
    if (root.empty()) {
        std::printf("ShortcutBench: skipped: repository not found (set VORLO_SOURCE_DIR)\n");
        return 0;
    }
    std::string why;
    test::Session session;
    if (!session.start(root, why)) {
        std::printf("ShortcutBench: skipped: %s\n", why.c_str());
        return 0;
    }
    {
        QCoreApplication app(argc, argv);
        benchmark::RegisterBenchmark("BM_KeyPressToAction", BM_KeyPressToAction)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(3)
            ->ReportAggregatesOnly(false);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    return 0;
}
