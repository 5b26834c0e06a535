/*
 * Runs the notice helper under a window manager started on a private Xvfb display with its own
 * session bus, once per parameter case. It checks where the notice is placed, its EWMH state flags
 * and stacking, that the focus stays elsewhere, and that clicks pass through it. PrivateDisplay
 * starts the server, then the bus, then the window manager, and hands every child process the same
 * DISPLAY and bus address. The case's composited flag decides whether the notice must carry a
 * bounding shape.
 */
#include "AlertMuteView.h"
#include "support/PrivateSessionBus.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <xcb/shape.h>

namespace {

using test::xcb::reply;

// A display of its own with one window manager, and the clients the test
// starts on it; every process ends with this object, by its id.
class PrivateDisplay {
public:
    // Returns false with `error` set at the first step that fails. Later steps need the display
    // number read from Xvfb, so the order matters.
    bool start(const QString& wm, const QStringList& wmArgs) {
        Client& xvfb = add();
        // `-displayfd 1` makes Xvfb pick a free display and write its number to its standard
        // output, which is read below.
        xvfb.process->start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (!xvfb.process->waitForStarted(5000) ||
            !test::waitFor([&] { return xvfb.process->canReadLine(); }, 10000))
            return fail("Xvfb did not start");
        display = ":" + QString::fromLatin1(xvfb.process->readLine()).trimmed();
        x = std::make_unique<test::XServer>(display.toLatin1().constData());
        if (!x->connected()) return fail("cannot connect to " + display);
        if (!bus.start()) return fail("no session bus of its own");

        Client& manager = add();
        manager.process->setProcessEnvironment(environment());
        manager.process->start(wm, wmArgs);
        if (!manager.process->waitForStarted(5000)) return fail(wm + " did not start");
        // The window manager is taken as running once it sets _NET_SUPPORTING_WM_CHECK on the root
        // window. Merely starting its process is not enough.
        if (!test::waitFor([&] { return !x->values(x->root, "_NET_SUPPORTING_WM_CHECK").empty(); }, 15000))
            return fail(wm + " did not manage the screen");
        return true;
    }

    // Starts a helper that prints "ready 0x<id>"; gives its window.
    xcb_window_t startHelper(const QString& program, const QStringList& args, QProcess** process = nullptr) {
        Client& client = add();
        client.process->setProcessEnvironment(environment());
        client.process->start(program, args);
        QByteArray out;
        if (!test::waitFor(
                [&] {
                    out += client.process->readAllStandardOutput();
                    return out.contains('\n');
                },
                10000)) {
            fail(program + " did not get ready");
            return XCB_WINDOW_NONE;
        }
        if (process) *process = client.process.get();
        const int at = out.indexOf("ready 0x");
        return at < 0 ? xcb_window_t(XCB_WINDOW_NONE)
                      : out.mid(at + 8, out.indexOf('\n', at) - at - 8).toUInt(nullptr, 16);
    }

    // Runs a tool to completion against this display. exitCode is set only on a normal exit within
    // ten seconds; otherwise it keeps ToolRun's default.
    test::ToolRun run(const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        test::ToolRun result;
        if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit)
            result.exitCode = p.exitCode();
        result.output = p.readAllStandardOutput();
        return result;
    }

    QString display, error;
    std::unique_ptr<test::XServer> x;

private:
    using Client = test::Client;
    // Every child talks to this Xvfb and this bus. XAUTHORITY is dropped so that the session's
    // authority file is not used against the private server.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
        env.remove("XAUTHORITY");
        return env;
    }
    // Clients are appended in start order, so Xvfb is always first and the window manager second.
    Client& add() { return *clients.emplace_back(std::make_unique<Client>()); }
    bool fail(const QString& why) {
        error = why;
        return false;
    }
    // Ended last to first: the clients, the window manager, the server.
    struct Reversed {
        std::vector<std::unique_ptr<Client>> list;
        // Pops from the back so the most recently started client is ended first.
        ~Reversed() {
            while (!list.empty())
                list.pop_back();
        }
    };
    // Declared before `ordered`, so it is destroyed after every client.
    test::PrivateSessionBus bus; // ends after everything that uses it
    Reversed ordered;
    std::vector<std::unique_ptr<Client>>& clients = ordered.list;
};

struct WindowManagerCase {
    const char* name;
    const char* program;
    QStringList args;
    // This flag must agree with whether _NET_WM_CM_S0 has an owner; the test asserts that below.
    bool composited; // the window manager composites the screen itself
};

class AlertMuteViewWindowManagersTest : public ::testing::TestWithParam<WindowManagerCase> {};

// The same notice under another window manager: placed, above an ordinary
// window, on every desktop, without the focus, and clicks pass through.
TEST_P(AlertMuteViewWindowManagersTest, FloatsEverywhereWithoutFocusAndLetsClicksThrough) {
    const WindowManagerCase& wm = GetParam();
    PrivateDisplay d;
    ASSERT_TRUE(d.start(wm.program, wm.args)) << d.error.toStdString();
    test::XServer& x = *d.x;
    const QString helpers = QCoreApplication::applicationDirPath() + "/helpers/";

    QProcess* belowProcess = nullptr;
    const xcb_window_t below = d.startHelper(helpers + "desktop-window/desktop-window",
                                             {"normal", "440", "400", "400", "380"}, &belowProcess);
    ASSERT_NE(below, XCB_WINDOW_NONE) << d.error.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return x.viewable(below); }));
    // `-i -a` activates the window by numeric id, giving the ordinary window the focus before the
    // notice appears.
    d.run("wmctrl", {"-i", "-a", QString::number(below)});
    ASSERT_TRUE(test::waitFor([&] { return x.active() == below; }))
        << "the window manager did not activate it";

    const xcb_window_t notice = d.startHelper(helpers + "notice-window/notice-window", {"muted"});
    ASSERT_NE(notice, XCB_WINDOW_NONE) << d.error.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return x.viewable(notice); })) << "the notice did not map";

    const auto at = reply(
        xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, notice, x.root, 0, 0), nullptr));
    ASSERT_TRUE(at);
    // The notice's top-left corner in root coordinates, as placed under each window manager.
    EXPECT_EQ(QPoint(at->dst_x, at->dst_y), QPoint(540, 517));
    EXPECT_TRUE(x.hasValue(notice, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
    const auto desktop = x.values(notice, "_NET_WM_DESKTOP");
    // Either state counts, because a window manager may mark an all-desktops window as sticky or
    // set _NET_WM_DESKTOP to 0xFFFFFFFF.
    EXPECT_TRUE(x.hasValue(notice, "_NET_WM_STATE", "_NET_WM_STATE_STICKY") ||
                (!desktop.empty() && desktop[0] == 0xFFFFFFFFu))
        << "not on every desktop";
    EXPECT_EQ(x.active(), below) << "the notice took the focus";

    // Shaped to the rounded square only where nothing blends the corners.
    const auto cm = reply(
        xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, x.atom("_NET_WM_CM_S0")), nullptr));
    ASSERT_TRUE(cm);
    // The owner of the _NET_WM_CM_S0 selection is the compositing manager for screen 0. This
    // catches a case whose compositor setting did not take effect.
    ASSERT_EQ(cm->owner != XCB_WINDOW_NONE, wm.composited);
    const auto extents =
        reply(xcb_shape_query_extents_reply(x.c, xcb_shape_query_extents(x.c, notice), nullptr));
    ASSERT_TRUE(extents);
    // The bounding shape is expected exactly when there is no compositor.
    EXPECT_EQ(bool(extents->bounding_shaped), !wm.composited);

    // Raising the ordinary window leaves the notice over it.
    d.run("wmctrl", {"-i", "-a", QString::number(below)});
    // The result is not asserted here; the stacking check below decides the outcome.
    test::waitFor([&] { return x.active() == below; });
    const auto stack = x.stacking();
    const auto n = std::find(stack.begin(), stack.end(), notice),
               b = std::find(stack.begin(), stack.end(), below);
    ASSERT_NE(n, stack.end());
    // The stacking list is bottom first, so a later iterator means the notice is higher.
    EXPECT_GT(n, b) << "the notice went under an ordinary window";

    // A click at the notice's centre reaches the window below.
    const auto input = reply(xcb_shape_get_rectangles_reply(
        x.c, xcb_shape_get_rectangles(x.c, notice, XCB_SHAPE_SK_INPUT), nullptr));
    ASSERT_TRUE(input);
    // An empty input shape means the notice receives no pointer input.
    EXPECT_EQ(input->rectangles_len, 0) << "the notice takes input";
    // The click point is 100 pixels right of and below the expected top-left corner (540, 517).
    ASSERT_TRUE(d.run("xdotool", {"mousemove", "640", "617", "click", "1"}).ok());
    QByteArray presses;
    EXPECT_TRUE(test::waitFor([&] {
        presses += belowProcess->readAllStandardOutput();
        // The desktop-window helper prints each button press with its coordinates on standard
        // output.
        return presses.contains("press 640 617");
    })) << presses.toStdString();

    // Still shown on the next desktop, where there is one.
    const auto count = x.values(x.root, "_NET_NUMBER_OF_DESKTOPS");
    // Skipped when the window manager reports one desktop or none.
    if (!count.empty() && count[0] > 1) {
        ASSERT_TRUE(d.run("wmctrl", {"-s", "1"}).ok());
        EXPECT_TRUE(test::waitFor([&] {
            const auto current = x.values(x.root, "_NET_CURRENT_DESKTOP");
            return !current.empty() && current[0] == 1;
        }));
        // The ordinary window unmapping shows that the switch actually happened.
        EXPECT_TRUE(test::waitFor([&] { return !x.viewable(below); })) << "the desktop did not change";
        EXPECT_TRUE(x.viewable(notice)) << "the notice stayed on the first desktop";
    }
}

// Both cases run xfwm4, with its compositor off and on. The case name becomes the test name
// suffix.
INSTANTIATE_TEST_SUITE_P(OtherWindowManagers, AlertMuteViewWindowManagersTest,
                         ::testing::Values(WindowManagerCase{"xfwm4", "xfwm4", {"--compositor=off"}, false},
                                           WindowManagerCase{"xfwm4_composited",
                                                             "xfwm4",
                                                             {"--compositor=on", "--vblank=off"},
                                                             true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
