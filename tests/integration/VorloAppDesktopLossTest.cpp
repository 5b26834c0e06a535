// The program when a piece of the desktop under it goes away with the mode
// on: the X server ends, or the window manager dies and comes back after the
// switch-off. Neither is the shared session's to end, so each case starts a
// desktop session of its own (scripts/session), ends the piece by the process
// id that the session recorded, and stops everything it started.
#include "integration/OwnSession.h"
#include "integration/VorloApp.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <xcb/xcb.h>

namespace {

using app_test::AppHome;
using app_test::VorloApp;
using test::serverMute;
using test::waitFor;

const QPoint kDesktopSpot(60, 760); // nothing of ours or of the helpers is there

bool ended(qint64 pid) {
    return ::kill(pid_t(pid), 0) != 0;
}

bool windowManagerRunning(test::XServer& x) {
    const auto owner = test::xcb::reply(
        xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, x.atom("WM_S0")), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

xcb_window_t inputFocus(test::XServer& x) {
    const auto focus = test::xcb::reply(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
    return focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
}

// Whether `upper` is stacked above `lower` among the root's children, as with
// no window manager (where a returning xfwm4 focuses the top one).
bool stackedAbove(test::XServer& x, xcb_window_t upper, xcb_window_t lower) {
    const auto tree = test::xcb::reply(xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const xcb_window_t* end = children + xcb_query_tree_children_length(tree.get());
    const xcb_window_t* u = std::find(children, end, upper);
    return u != end && std::find(children, end, lower) < u;
}

// What a window manager reads of a window when it takes it on.
std::string states(test::XServer& x, xcb_window_t w) {
    const auto state = x.values(w, "WM_STATE");
    return "WM_STATE " + (state.empty() ? std::string("none") : std::to_string(state[0])) +
           (x.hasValue(w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN") ? ", _NET_WM_STATE_HIDDEN" : "");
}

// The program in a session of its own with two user windows, switched on
// with a Ctrl-click on its icon: `front` active and spared, `back` hidden.
// Both are Qt windows that take the focus: KWin does not iconify a window
// that takes none (xclock), and xfwm4 dies of BadGC under Xvfb when it
// starts on a screen that holds Xt windows (xlogo).
class DesktopWithTheModeOn : public ::testing::Test {
protected:
    void switchOn(const QString& wm) {
        ASSERT_TRUE(session.start(wm));
        x.emplace();
        ASSERT_TRUE(x->connected());
        clients.emplace(*x);
        const QString helper =
            test::workspaceWindowPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
        front = clients->startHelper(helper, {}, 1);
        ASSERT_FALSE(front.empty()) << clients->error.toStdString();
        back = clients->startHelper(helper, {}, 1);
        ASSERT_FALSE(back.empty()) << clients->error.toStdString();
        // Every effect of the mode takes part, the speaker's too.
        home.setDefaults(QJsonObject{{QStringLiteral("muteSpeaker"), true}});

        app.emplace(home);
        icon = app->waitForTrayIcon(*x);
        ASSERT_TRUE(icon) << "no tray icon; stderr: " << app->errors().toStdString();
        ASSERT_TRUE(waitFor([&] { return app->popover(*x).has_value(); })) << "start-up opened no popover";
        ASSERT_TRUE(app_test::clickAt(kDesktopSpot));
        ASSERT_TRUE(waitFor([&] { return !app->popover(*x); }));
        ASSERT_TRUE(app_test::xdotool({QStringLiteral("windowactivate"), QString::number(front[0])}));
        ASSERT_TRUE(waitFor([&] { return x->active() == front[0]; }));

        ASSERT_TRUE(app->clickIcon(*x, 1, QStringLiteral("ctrl")));
        ASSERT_TRUE(waitFor([&] {
            return app->shownClients(*x).size() == 1 && x->iconic(back[0]) && home.doNotDisturbOn() &&
                   serverMute(test::kSessionSpeaker, true) == true;
        })) << "the mode did not go on; output: "
            << app->output().toStdString() << app->errors().toStdString();
        ASSERT_TRUE(x->viewable(front[0]));
    }

    // Declared first, ended last: the session outlives everything in it.
    OwnSession session;
    std::optional<test::XServer> x;
    std::optional<test::X11Clients> clients;
    std::vector<xcb_window_t> front, back;
    AppHome home;
    std::optional<VorloApp> app;
    std::optional<QRect> icon;
};

// --- the X server goes away ------------------------------------------------

class XServerEnds : public DesktopWithTheModeOn, public ::testing::WithParamInterface<int> {};

// Qt ends the process from inside its event loop when the X server is gone.
// The program must not crash on the way out (it died of SIGSEGV in the tray
// icon's destructor), and what does not need X is still switched off: the
// speaker it muted, Do Not Disturb, and every microphone (muted here while
// the mode was on), as at any other end of the run.
TEST_P(XServerEnds, TheProgramEndsWithoutACrashAndUndoesWhatNeedsNoX) {
    switchOn(QStringLiteral("openbox"));
    ASSERT_TRUE(
        test::pactl({QStringLiteral("set-source-mute"), test::kSessionMics[0], QStringLiteral("1")}).first);
    const qint64 xvfb = session.recordedPid(QStringLiteral("xvfb"));
    ASSERT_GT(xvfb, 0);

    ASSERT_EQ(::kill(pid_t(xvfb), GetParam()), 0);
    const int status = app->waitForExit(15000);
    EXPECT_EQ(status, 1) << "crashed, hung or ended otherwise; output: " << app->output().toStdString()
                         << app->errors().toStdString();
    EXPECT_TRUE(app->output().contains("Turn Off")) << app->output().toStdString();
    EXPECT_EQ(serverMute(test::kSessionSpeaker, true), false);
    EXPECT_EQ(serverMute(test::kSessionMics[0], false), false);
    EXPECT_FALSE(home.doNotDisturbOn());
    EXPECT_EQ(home.defaults().value(QStringLiteral("vorlo")), QJsonValue(false));
}

INSTANTIATE_TEST_SUITE_P(Signals, XServerEnds, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Kill"; });

// --- the window manager dies while the mode is on --------------------------

// How the mode goes off with the window manager gone: a Ctrl-click on the
// icon, or the end of the session (a logout often ends the window manager
// first), where SIGTERM switches it off.
enum class SwitchOff { Click, Terminate };

struct ReturnCase {
    WindowManager wm;
    SwitchOff off;
};

void PrintTo(const ReturnCase& c, std::ostream* os) {
    *os << c.wm.name << (c.off == SwitchOff::Click ? " click" : " SIGTERM");
}

class WindowManagerReturns : public DesktopWithTheModeOn, public ::testing::WithParamInterface<ReturnCase> {};

// Killed with the mode on, the window manager leaves the hidden window
// Iconic, and the server may stack it on top as it takes it back from the dead
// manager's frame. Switching off maps it back with none around and puts the
// window that was active before back on top with the keyboard focus, as the
// user left it. When the manager starts again it must find the window Normal,
// not iconify it once more, and that window is active again.
TEST_P(WindowManagerReturns, TheHiddenWindowsStayShown) {
    const WindowManager& wm = GetParam().wm;
    switchOn(QString::fromLatin1(wm.name));
    const qint64 killed = session.recordedPid(QStringLiteral("wm"));
    ASSERT_GT(killed, 0);

    ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return ended(killed) && !windowManagerRunning(*x); }));
    if (GetParam().off == SwitchOff::Click) {
        ASSERT_TRUE(app->clickIcon(*x, 1, QStringLiteral("ctrl")));
        ASSERT_TRUE(app->waitForOutput("Turn Off")) << "the icon took no click with the window manager gone";
    } else {
        app->signal(SIGTERM);
        EXPECT_EQ(app->waitForExit(), 0);
        EXPECT_TRUE(app->output().contains("Turn Off"));
    }
    EXPECT_TRUE(waitFor([&] { return x->viewable(back[0]); })) << "not shown with no window manager";
    EXPECT_TRUE(waitFor([&] { return inputFocus(*x) == front[0] && stackedAbove(*x, front[0], back[0]); }))
        << "with no window manager the window that was active is not on top with the focus; focus "
        << inputFocus(*x);

    test::Client manager;
    const auto managesTheWindows = [&] {
        const auto clients = x->clients();
        return windowManagerRunning(*x) &&
               std::find(clients.begin(), clients.end(), back[0]) != clients.end();
    };
    ASSERT_TRUE(startWindowManager(manager, wm, managesTheWindows)) << wm.name << " did not come back";
    // The dead manager's _NET_ACTIVE_WINDOW stays on the root: the keyboard
    // focus tells that the new one has chosen. Some go by that property,
    // xfwm4 by the stacking. A manager iconifies what it takes on as it takes
    // it on, before it lists it.
    EXPECT_TRUE(waitFor([&] { return inputFocus(*x) == front[0] && x->active() == front[0]; }))
        << wm.name << " activated another window: " << x->active() << ", focus " << inputFocus(*x);
    EXPECT_TRUE(x->viewable(back[0])) << wm.name << " iconified the window again: " << states(*x, back[0]);
    EXPECT_TRUE(x->viewable(front[0]));

    if (GetParam().off == SwitchOff::Click) {
        app->signal(SIGTERM);
        EXPECT_EQ(app->waitForExit(), 0);
    }
}

const WindowManager kOpenbox{"openbox",
                             {QStringLiteral("openbox"), QStringLiteral("--sm-disable"),
                              QStringLiteral("--config-file"),
                              OwnSession::sourceDir() + QStringLiteral("/scripts/session.d/openbox-rc.xml")}};
const WindowManager kXfwm4{"xfwm4",
                           {QStringLiteral("xfwm4"), QStringLiteral("--replace"),
                            QStringLiteral("--compositor=off"), QStringLiteral("--sm-client-disable")}};
const WindowManager kKwin{"kwin", {QStringLiteral("kwin_x11"), QStringLiteral("--replace")}};
const WindowManager kMutter{"mutter",
                            {QStringLiteral("mutter"), QStringLiteral("--x11"), QStringLiteral("--replace"),
                             QStringLiteral("--sm-disable")}};

INSTANTIATE_TEST_SUITE_P(
    Managers, WindowManagerReturns,
    ::testing::Values(ReturnCase{kOpenbox, SwitchOff::Click}, ReturnCase{kOpenbox, SwitchOff::Terminate},
                      ReturnCase{kXfwm4, SwitchOff::Click}, ReturnCase{kKwin, SwitchOff::Click},
                      ReturnCase{kKwin, SwitchOff::Terminate}, ReturnCase{kMutter, SwitchOff::Click}),
    [](const auto& info) {
        return std::string(info.param.wm.name) +
               (info.param.off == SwitchOff::Click ? "_Click" : "_Terminate");
    });

} // namespace
