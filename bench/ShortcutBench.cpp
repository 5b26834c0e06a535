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

// --- the private session (as in ModeSwitchBench) ------------------------------

std::pair<int, std::string> runProgram(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) return {-1, {}};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string sourceDir() {
    if (const char* dir = std::getenv("VORLO_SOURCE_DIR"); dir && *dir) return dir;
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, std::size_t(n));
    std::ifstream cache(exe.substr(0, exe.rfind('/')) + "/../CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

class Session {
public:
    bool start(const std::string& root, std::string& why) {
        script = root + "/scripts/session";
        if (::access(script.c_str(), X_OK) != 0) return fail(why, "no session script at " + script);
        char pattern[] = "/tmp/vorlo-bench.XXXXXX";
        if (!::mkdtemp(pattern)) return fail(why, "cannot make a temporary folder");
        dir = pattern;
        if (runProgram({script, "start", dir}).first != 0)
            return fail(why, "the desktop session did not start (see " + dir + "/logs)");
        started = true;
        const auto [code, env] = runProgram({script, "exec", dir, "--", "/usr/bin/env", "-0"});
        if (code != 0) return fail(why, "cannot read the session's environment");
        ::clearenv();
        for (std::size_t at = 0; at < env.size();) {
            const std::size_t end = env.find('\0', at);
            const std::string entry = env.substr(at, end - at);
            if (const std::size_t eq = entry.find('='); eq != std::string::npos)
                ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return true;
    }
    ~Session() {
        if (started && runProgram({script, "stop", dir}).first != 0)
            std::fprintf(stderr, "ShortcutBench: the session in %s did not stop cleanly\n", dir.c_str());
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }

private:
    static bool fail(std::string& why, const std::string& reason) {
        why = reason;
        return false;
    }
    std::string script, dir;
    bool started = false;
};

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
            // the server's key repeat: leave a physical gap, untimed.
            ::usleep(2000);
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
    const std::string root = sourceDir();
    if (root.empty()) {
        std::printf("ShortcutBench: skipped: repository not found (set VORLO_SOURCE_DIR)\n");
        return 0;
    }
    std::string why;
    Session session;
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
