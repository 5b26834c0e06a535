// The whole program as a user meets it, beside a bare Qt 6 tray icon program
// (bench/bare-tray) in the same run: start to the icon embedded in trayer,
// click to the popover mapped, resident memory after start-up (with the
// libraries that only VorloMAX maps) and after 500 mode switches and 1,000
// shortcut presses, and CPU used while idle with the mode off and on. Clicks
// and keys go through XTest from here, so no helper process sits in the
// measured path.
//
// Runs in a private desktop session that it starts with scripts/session and
// stops at the end. --short (scripts/test) takes fewer rounds and idles 3 s
// instead of 30 s. Prints figures; judges nothing.
#include "../tests/integration/VorloApp.h"
#include "../tests/support/BenchSession.h"
#include "../tests/support/SessionTools.h"
#include "../tests/support/X11Clients.h"

#include <QApplication>
#include <QElapsedTimer>
#include <X11/keysym.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {

// --- inside the session ------------------------------------------------------

// Resident KiB of each mapped file (anonymous memory under its own name).
std::map<std::string, long> rssByMapping(qint64 pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> rss;
    std::string current;
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind("Rss:", 0) == 0) {
            rss[current] += std::atol(line.c_str() + 4);
            continue;
        }
        // A mapping's first line: range, permissions, offset, device, inode[, name].
        const auto dash = line.find('-');
        if (dash == std::string::npos || dash == 0 || line.find(':') < dash) continue;
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, name);
        current = name.empty() ? "[anonymous]" : std::filesystem::path(name).filename().string();
    }
    return rss;
}

long rssKiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// utime + stime in clock ticks.
long cpuTicks(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(close + 2))
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class Input {
public:
    explicit Input(test::XServer& x) : x(x) {}
    void move(QPoint p) {
        xcb_test_fake_input(x.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root, int16_t(p.x()),
                            int16_t(p.y()), 0);
        x.sync();
    }
    void key(xcb_keycode_t code, bool down) {
        xcb_test_fake_input(x.c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, x.root, 0, 0,
                            0);
    }
    void click(QPoint p) {
        move(p);
        xcb_test_fake_input(x.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, x.root, 0, 0, 0);
        xcb_test_fake_input(x.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, x.root, 0, 0, 0);
        x.sync();
    }
    xcb_keycode_t code(xcb_keysym_t sym) {
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(x.c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
        const xcb_keycode_t found = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(syms);
        return found;
    }

private:
    test::XServer& x;
};

struct Figures {
    double startMs = -1, popoverMs = -1;
    long rssStart = -1, rssAfterFirstSwitches = -1, rssAfterSwitches = -1, rssModeOn = -1, rssAfter = -1;
    std::map<std::string, long> mappings;
    double idleOffPct = -1, idleOnPct = -1;
    bool shortcutBound = false;
};

double idleCpuPercent(qint64 pid, int seconds) {
    const long before = cpuTicks(pid);
    test::settle(seconds * 1000);
    const long after = cpuTicks(pid);
    return 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
}

// Start of `program` to its icon embedded (the tray holds it mapped), in ms;
// none when it never shows. Asked of the server every millisecond, without
// the settling that the tests wait for.
std::optional<double> startToIcon(test::XServer& x, const app_test::AppHome& home,
                                  const QByteArray& program) {
    qputenv("VORLO_APP", program);
    QElapsedTimer t;
    t.start();
    app_test::VorloApp app(home);
    while (!app.trayIcon(x) && t.elapsed() < 10000)
        ::usleep(1000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const bool shown = t.elapsed() < 10000;
    app.waitForTrayIcon(x); // trayer done with it before the next start
    app.signal(SIGTERM);
    app.waitForExit();
    return shown ? std::optional<double>(ms) : std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    bool shortRun = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--short" || std::string(argv[i]).rfind("--benchmark_min_time", 0) == 0)
            shortRun = true;
    const std::string buildDir = test::executableDir() + "/..";
    test::Session session;
    std::string why;
    if (!session.start(test::sourceDir(buildDir), why)) {
        std::printf("AppBench: no private desktop session (%s); no figures\n", why.c_str());
        return 0;
    }
    QApplication qt(argc, argv);
    test::XServer x;
    Input input(x);
    const QString bare = QString::fromStdString(test::executableDir() + "/bare-tray");
    const int rounds = shortRun ? 5 : 15;
    const int idleSeconds = shortRun ? 3 : 30;
    app_test::AppHome home;

    // Start times, the two programs in turn, so that the load of a busy
    // machine falls on both alike.
    Figures b, v;
    const QByteArray vorlomax = QByteArray::fromStdString(buildDir + "/src/vorlomax");
    {
        std::vector<double> bareMs, vorloMs;
        for (int i = 0; i < rounds; ++i) {
            if (const auto ms = startToIcon(x, home, bare.toLocal8Bit())) bareMs.push_back(*ms);
            if (const auto ms = startToIcon(x, home, vorlomax)) vorloMs.push_back(*ms);
        }
        b.startMs = median(bareMs);
        v.startMs = median(vorloMs);
    }

    // Bare tray: memory, idle.
    qputenv("VORLO_APP", bare.toLocal8Bit());
    {
        app_test::VorloApp p(home);
        p.waitForTrayIcon(x);
        test::settle(1000);
        b.rssStart = rssKiB(p.pid());
        b.mappings = rssByMapping(p.pid());
        b.idleOffPct = idleCpuPercent(p.pid(), idleSeconds);
        p.signal(SIGTERM);
        p.waitForExit();
    }

    // VorloMAX.
    qputenv("VORLO_APP", vorlomax);
    app_test::VorloApp app(home);
    const auto icon = app.waitForTrayIcon(x);
    if (!icon) {
        std::printf("AppBench: VorloMAX showed no icon\n");
        return 1;
    }
    test::waitFor([&] { return app.popover(x).has_value(); });
    input.click(QPoint(60, 760));
    test::waitFor([&] { return !app.popover(x); });
    test::settle(1000);
    v.rssStart = rssKiB(app.pid());
    v.mappings = rssByMapping(app.pid());
    v.idleOffPct = idleCpuPercent(app.pid(), idleSeconds);

    std::vector<double> popoverMs;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        input.click(icon->center());
        if (test::waitFor([&] { return app.popover(x).has_value(); }, 5000))
            popoverMs.push_back(double(t.nsecsElapsed()) / 1e6);
        input.click(icon->center());
        test::waitFor([&] { return !app.popover(x); });
        test::settle(500); // no double click
    }
    v.popoverMs = median(popoverMs);

    // 500 switches with Ctrl held (a shell-less XTest click each); each is
    // waited for on the program's own output. The memory after the first 100
    // tells a one-time rise from a steady one.
    const xcb_keycode_t ctrl = input.code(XK_Control_L);
    int switches = 0;
    const int switchCount = shortRun ? 20 : 500, pressCount = shortRun ? 100 : 1000;
    const int firstSwitches = switchCount / 5;
    for (int i = 0; i < switchCount; ++i) {
        if (i == firstSwitches) {
            test::settle(1000);
            v.rssAfterFirstSwitches = rssKiB(app.pid());
        }
        const QByteArray marker = (i % 2 == 0) ? "Turn On" : "Turn Off";
        const int before = int(app.output().count(marker));
        // Held until the switch shows: the program reads the modifiers when
        // the click reaches it, as a user's hand would still hold them.
        input.key(ctrl, true);
        input.click(icon->center());
        if (test::waitFor([&] { return app.output().count(marker) > before; }, 10000)) ++switches;
        input.key(ctrl, false);
        x.sync();
        test::settle(450); // a second press within the double-click time is a double click
    }
    // The mode is off again after an even count.
    test::settle(1000);
    v.rssAfterSwitches = rssKiB(app.pid());
    // On for the idle figure.
    input.key(ctrl, true);
    input.click(icon->center());
    test::waitFor([&] { return app.shownClients(x).size() == 1; }, 10000);
    input.key(ctrl, false);
    x.sync();
    test::settle(1000);
    v.idleOnPct = idleCpuPercent(app.pid(), idleSeconds);
    v.rssModeOn = rssKiB(app.pid());
    input.key(ctrl, true);
    input.click(icon->center());
    test::waitFor([&] { return app.shownClients(x).empty(); }, 10000);
    input.key(ctrl, false);
    x.sync();

    // 1,000 shortcut presses (Super+Shift+M); most fall while the notice is up.
    const xcb_keycode_t super = input.code(XK_Super_L), shift = input.code(XK_Shift_L), m = input.code(XK_m);
    for (int i = 0; i < pressCount; ++i) {
        input.key(super, true);
        input.key(shift, true);
        input.key(m, true);
        input.key(m, false);
        input.key(shift, false);
        input.key(super, false);
        x.sync();
        if (i % 50 == 0) QCoreApplication::processEvents();
    }
    test::settle(1500);
    v.rssAfter = rssKiB(app.pid());
    app.signal(SIGTERM);
    app.waitForExit();

    std::printf("AppBench (%s run, medians of %d)\n", shortRun ? "short" : "full", rounds);
    std::printf("  %-34s %12s %12s\n", "", "VorloMAX", "bare Qt tray");
    std::printf("  %-34s %12.1f %12.1f\n", "start to icon embedded (ms)", v.startMs, b.startMs);
    std::printf("  %-34s %12.1f %12s\n", "click to popover mapped (ms)", v.popoverMs, "-");
    std::printf("  %-34s %12.1f %12.1f\n", "RSS after start-up (MiB)", v.rssStart / 1024.0,
                b.rssStart / 1024.0);
    std::printf("  %-34s %12.1f %12s\n",
                (std::string("RSS after ") + std::to_string(firstSwitches) + " switches, mode off").c_str(),
                v.rssAfterFirstSwitches / 1024.0, "-");
    std::printf("  %-34s %12.1f %12s\n",
                (std::string("RSS after ") + std::to_string(switchCount) + " switches, mode off").c_str(),
                v.rssAfterSwitches / 1024.0, "-");
    std::printf("  %-34s %12.1f %12s\n", "RSS while the mode is on", v.rssModeOn / 1024.0, "-");
    std::printf("  %-34s %12.1f %12s\n", "RSS after the key presses, off", v.rssAfter / 1024.0, "-");
    std::printf("  %-34s %12.2f %12.2f\n", "idle CPU, mode off (%)", v.idleOffPct, b.idleOffPct);
    std::printf("  %-34s %12.2f %12s\n", "idle CPU, mode on (%)", v.idleOnPct, "-");
    std::printf("  mode switches seen: %d of %d; shortcut presses sent: %d; idle spans %d s\n", switches,
                switchCount, pressCount, idleSeconds);
    // Where the difference at start-up lies: files VorloMAX holds resident
    // beyond the bare program's, largest first.
    std::vector<std::pair<long, std::string>> extra;
    for (const auto& [name, kib] : v.mappings) {
        const auto bare = b.mappings.find(name);
        const long more = kib - (bare == b.mappings.end() ? 0 : bare->second);
        if (more >= 64) extra.emplace_back(more, name + (bare == b.mappings.end() ? " (VorloMAX only)" : ""));
    }
    std::sort(extra.rbegin(), extra.rend());
    std::printf("  resident after start-up beyond the bare program (KiB, 64 and more):\n");
    for (const auto& [kib, name] : extra)
        std::printf("    %6ld  %s\n", kib, name.c_str());
    return 0;
}
