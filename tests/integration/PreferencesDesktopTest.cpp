#include "AppDelegate.h"
#include "GeneralPreferencesView.h"
#include "PrefrenceView.h"
#include "platform/clock/QtClock.h"
#include "platform/launchatlogin/FakeLaunchAtLogin.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "platform/workspace/X11Workspace.h"
#include "support/Fakes.h"
#include "support/PrivateSessionBus.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>
#include <optional>
#include <xcb/xcb_icccm.h>

namespace {

// The preferences window under openbox, opened while another client's window
// is active, read back from the X server and the window manager.
class PreferencesDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        test::installFake<platform::UserDefaults, platform::FakeUserDefaults>();
        test::installFake<platform::LaunchAtLogin, platform::FakeLaunchAtLogin>();

        other = clients.startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-prefs-other"));
        ASSERT_FALSE(other.empty()) << clients.error.toStdString();
        ASSERT_TRUE(test::run(QStringLiteral("xdotool"),
                              {QStringLiteral("windowactivate"), QString::number(other[0])})
                        .ok());
        ASSERT_TRUE(test::waitFor([&] { return x.active() == other[0]; }))
            << "the other window is not active";
    }
    void TearDown() override {
        view.reset();
        platform::Service<platform::Workspace>::uninstall();
        platform::Service<platform::Clock>::uninstall();
        clients.clear();
        qputenv("HOME", savedHome);
    }

    xcb_window_t ours() const { return xcb_window_t(view->window->winId()); }

    // Shown, active, and with the toolkit done with it: Qt asks for the
    // activation of a new window only once it is mapped, and that late
    // request would undo a minimise that came first.
    bool cameUp(QWidget* window) {
        const auto id = xcb_window_t(window->winId());
        return test::waitFor(
            [&] {
                return x.viewable(id) && x.active() == id && window->windowHandle()->isExposed() &&
                       QApplication::activeWindow() == window;
            },
            10000);
    }

    QRect rootGeometry(xcb_window_t w) {
        const auto g = test::xcb::reply(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr));
        const auto t = test::xcb::reply(
            xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, w, x.root, 0, 0), nullptr));
        if (!g || !t) return {};
        return {t->dst_x, t->dst_y, g->width, g->height};
    }

    bool iconic(xcb_window_t w) {
        const auto state = x.values(w, "WM_STATE");
        return !state.empty() && state[0] == XCB_ICCCM_WM_STATE_ICONIC;
    }

    test::XServer x;
    test::X11Clients clients{x};
    std::vector<xcb_window_t> other;
    QTemporaryDir home;
    QByteArray savedHome;
    std::optional<PreferenceView> view;
};

TEST_F(PreferencesDesktopTest, ComesUpCentredInFrontAndFocusedOverAnotherApplication) {
    view.emplace(0);
    ASSERT_TRUE(test::waitFor([&] { return x.viewable(ours()); })) << "never shown";
    EXPECT_TRUE(test::waitFor([&] { return x.active() == ours(); })) << "not made the active window";
    // Above the other application's window (docks such as the tray stay above both).
    EXPECT_TRUE(test::waitFor([&] {
        const auto stack = x.stacking();
        const auto mine = std::find(stack.begin(), stack.end(), ours());
        const auto theirs = std::find(stack.begin(), stack.end(), other[0]);
        return mine != stack.end() && theirs != stack.end() && mine > theirs;
    })) << "not in front of the other window";
    EXPECT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == view->window; }));

    // Not resizable: the size hints pin it, and openbox offers neither
    // maximising nor resizing; closing and minimising stay.
    xcb_size_hints_t hints{};
    ASSERT_TRUE(xcb_icccm_get_wm_normal_hints_reply(x.c, xcb_icccm_get_wm_normal_hints(x.c, ours()), &hints,
                                                    nullptr));
    EXPECT_EQ(QSize(hints.min_width, hints.min_height), QSize(400, 360));
    EXPECT_EQ(QSize(hints.max_width, hints.max_height), QSize(400, 360));
    for (const char* action :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        EXPECT_FALSE(x.hasValue(ours(), "_NET_WM_ALLOWED_ACTIONS", action)) << action;
    for (const char* action : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE"})
        EXPECT_TRUE(x.hasValue(ours(), "_NET_WM_ALLOWED_ACTIONS", action)) << action;

    // What we ask of any window manager (Motif hints: flags, functions,
    // decorations): close and minimise, no maximise. openbox draws its
    // maximise button regardless; it is the allowed actions above that count.
    const auto motif = x.values(ours(), "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[1] & (1u << 4), 0u) << "maximise function";
    EXPECT_EQ(motif[2] & (1u << 6), 0u) << "maximise button";
    EXPECT_EQ(motif[1] & ((1u << 5) | (1u << 3)), (1u << 5) | (1u << 3)) << "close or minimise function";

    // The content, 400 x 360, centred on the screen.
    const QRect content = rootGeometry(ours());
    EXPECT_EQ(content.size(), QSize(400, 360));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((content.center() - centre).manhattanLength(), 40)
        << content.center().x() << "," << content.center().y();

    // The window's own title is empty; Qt never leaves an X11 title empty and
    // sends the application's name in its place.
    EXPECT_EQ(view->window->windowTitle(), QString());
    EXPECT_EQ(x.title(ours()), QCoreApplication::applicationName().toStdString());
    ASSERT_TRUE(
        test::waitFor([&] { return view->window->findChild<GeneralPreferencesView*>()->isVisible(); }));
    test::settle(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        test::artifactPath(QStringLiteral("preferences-window.png")));
}

TEST_F(PreferencesDesktopTest, MinimisedStaysOpenClosedByTheWindowManagerDoesNot) {
    view.emplace(0);
    const xcb_window_t id = ours();
    // Up as the user sees it: exposed and made active. Qt asks the window
    // manager to activate the window only once it has read the window's map
    // notice (it is exposed from then on), which may come after the window
    // manager has shown it; an activation after the minimise below restores
    // the window.
    ASSERT_TRUE(test::waitFor([&] {
        return view->window->windowHandle()->isExposed() && x.viewable(id) && x.active() == id;
    })) << "never shown and active";

    ASSERT_TRUE(
        test::run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(id)}).ok());
    ASSERT_TRUE(test::waitFor([&] { return iconic(id); })) << "not minimised";
    test::settle(200);
    EXPECT_TRUE(view->prefsWindowDelegate->windowIsOpen);

    // The close button: the window manager asks the client to close.
    ASSERT_TRUE(test::run(QStringLiteral("wmctrl"),
                          {QStringLiteral("-i"), QStringLiteral("-c"), QStringLiteral("0x%1").arg(id, 0, 16)})
                    .ok());
    EXPECT_TRUE(test::waitFor([&] { return !view->prefsWindowDelegate->windowIsOpen; })) << "still open";
    QPointer<QWidget> window = view->window;
    EXPECT_TRUE(test::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    })) << "the closed window lingers";
    EXPECT_TRUE(test::waitFor([&] {
        const auto list = x.clients();
        return std::find(list.begin(), list.end(), id) == list.end();
    })) << "still managed by the window manager";
}

// "Preferences" (and "Change Wallpaper" with no wallpaper) on a minimised
// window: no new window is made, so that one must come back, shown and
// active, over the application that was active meanwhile. Run under each of
// the window managers of tests/CMakeLists.txt, which differ in what shows an
// iconic window again.
TEST_F(PreferencesDesktopTest, PreferencesRestoresAMinimisedWindowToNormalAndActive) {
    platform::Service<platform::Clock>::install(std::make_unique<platform::QtClock>());
    platform::Service<platform::Workspace>::install(platform::makeX11Workspace());
    AppDelegate app;
    app.openPreferenceWindow();
    ASSERT_TRUE(app.preferenceView);
    const QPointer<QWidget> window = app.preferenceView->window;
    const auto id = xcb_window_t(window->winId());
    ASSERT_TRUE(cameUp(window)) << "the new window did not come up active";

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(
            test::run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(id)})
                .ok());
        ASSERT_TRUE(test::waitFor([&] { return x.iconic(id); }, 10000)) << "not minimised";
        ASSERT_TRUE(test::run(QStringLiteral("xdotool"),
                              {QStringLiteral("windowactivate"), QString::number(other[0])})
                        .ok());
        ASSERT_TRUE(test::waitFor([&] { return x.active() == other[0]; }, 10000));

        app.openPreferenceWindow();
        EXPECT_EQ(app.preferenceView->window, window) << "a second window was made";
        EXPECT_TRUE(test::waitFor(
            [&] { return x.viewable(id) && !x.hasValue(id, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"); },
            10000))
            << "still iconic";
        EXPECT_TRUE(test::waitFor([&] { return x.active() == id; }, 10000)) << "not made active";
        EXPECT_TRUE(test::waitFor([&] {
            const auto stack = x.stacking();
            const auto mine = std::find(stack.begin(), stack.end(), id);
            const auto theirs = std::find(stack.begin(), stack.end(), other[0]);
            return mine != stack.end() && theirs != stack.end() && mine > theirs;
        })) << "not in front of the other window";
        // And it stays so once the workspace has finished its steps.
        EXPECT_TRUE(platform::workspace().finishRequests(std::chrono::seconds(10)));
        EXPECT_EQ(x.active(), id);
        EXPECT_TRUE(test::waitFor([&] { return !window->isMinimized() && window->isActiveWindow(); }))
            << "the toolkit still takes the window for minimised or inactive";
    }
}

// The same while the mode is being switched off: applications are shown
// again in the same steps, and the preferences window still ends up active.
TEST_F(PreferencesDesktopTest, PreferencesRestoresAMinimisedWindowWhileApplicationsAreUnhidden) {
    platform::Service<platform::Clock>::install(std::make_unique<platform::QtClock>());
    platform::Service<platform::Workspace>::install(platform::makeX11Workspace());
    AppDelegate app;
    app.openPreferenceWindow();
    const auto id = xcb_window_t(app.preferenceView->window->winId());
    ASSERT_TRUE(cameUp(app.preferenceView->window));

    platform::RunningApplicationRef logo;
    for (const auto& running : platform::workspace().runningApplications())
        if (running->processIdentifier() == clients.pid(0)) logo = running;
    ASSERT_TRUE(logo) << "the other application is not listed";
    ASSERT_TRUE(logo->hide());
    ASSERT_TRUE(
        test::run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(id)}).ok());
    ASSERT_TRUE(test::waitFor([&] { return x.iconic(id) && x.iconic(other[0]); }, 10000));
    // Meanwhile the user works in a third window: the one an unhide alone
    // would give the focus back to.
    const std::vector<xcb_window_t> third =
        clients.startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-prefs-third"));
    ASSERT_FALSE(third.empty()) << clients.error.toStdString();
    ASSERT_TRUE(
        test::run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(third[0])})
            .ok());
    ASSERT_TRUE(test::waitFor([&] { return x.active() == third[0]; }, 10000));

    logo->unhide();
    app.openPreferenceWindow();
    EXPECT_TRUE(test::waitFor([&] { return x.viewable(id) && x.viewable(other[0]); }, 10000))
        << "not both shown again";
    EXPECT_TRUE(platform::workspace().finishRequests(std::chrono::seconds(10)));
    EXPECT_EQ(x.active(), id) << "the focus went elsewhere (the other window " << other[0] << ", the third "
                              << third[0] << ")";
    const auto stack = x.stacking();
    const auto mine = std::find(stack.begin(), stack.end(), id);
    EXPECT_GT(mine, std::find(stack.begin(), stack.end(), other[0])) << "not in front of the other window";
    EXPECT_GT(mine, std::find(stack.begin(), stack.end(), third[0])) << "not in front of the third window";
}

// --- other window managers ------------------------------------------------
//
// Whether a new window comes up in front of the active one is the window
// manager's decision (focus-stealing rules differ). The check runs again in a
// child of this program on an X server of its own with another window manager.

// The child's half: run only when the parent sets VORLO_PREFS_CHILD.
TEST_F(PreferencesDesktopTest, ChildComesUpInFront) {
    if (qEnvironmentVariableIsEmpty("VORLO_PREFS_CHILD")) GTEST_SKIP() << "run by OtherWindowManagers";
    view.emplace(0);
    ASSERT_TRUE(test::waitFor([&] { return x.viewable(ours()); }, 10000)) << "never shown";
    EXPECT_TRUE(test::waitFor([&] { return x.active() == ours(); }, 10000)) << "not made the active window";
    EXPECT_TRUE(test::waitFor([&] {
        const auto stack = x.stacking();
        const auto mine = std::find(stack.begin(), stack.end(), ours());
        const auto theirs = std::find(stack.begin(), stack.end(), other[0]);
        return mine != stack.end() && theirs != stack.end() && mine > theirs;
    })) << "not in front of the other window";
    EXPECT_FALSE(x.hasValue(ours(), "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(x.hasValue(ours(), "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE"));
}

class OtherWindowManagers : public ::testing::TestWithParam<const char*> {};

TEST_P(OtherWindowManagers, PreferencesComeUpInFront) {
    const QString wm = QString::fromLatin1(GetParam());
    // scripts/deps lists every one of them: a missing one is a broken set-up.
    ASSERT_EQ(test::run(QStringLiteral("which"), {wm}).exitCode, 0)
        << wm.toStdString() << " is not installed (scripts/install-deps)";

    // An X server of our own; it prints the display it chose.
    test::Client server;
    server.process->start(QStringLiteral("Xvfb"),
                          {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    ASSERT_TRUE(server.process->waitForStarted(5000));
    QByteArray number;
    ASSERT_TRUE(test::waitFor(
        [&] {
            number += server.process->readAllStandardOutput();
            return number.contains('\n');
        },
        15000))
        << "Xvfb did not choose a display";
    const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start()) << "no session bus of its own";
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);

    test::Client manager;
    manager.process->setProcessEnvironment(env);
    const QStringList args = wm == QLatin1String("mutter")
                                 ? QStringList{QStringLiteral("--x11"), QStringLiteral("--replace"),
                                               QStringLiteral("--sm-disable")}
                             : wm == QLatin1String("kwin_x11") ? QStringList{QStringLiteral("--replace")}
                                                               : QStringList{};
    manager.process->start(wm, args);
    ASSERT_TRUE(manager.process->waitForStarted(5000));
    auto onDisplay = [&](const QString& program, const QStringList& a) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, a);
        return p.waitForFinished(10000) && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
    };
    ASSERT_TRUE(test::waitFor(
        [&] {
            return onDisplay(QStringLiteral("xprop"),
                             {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains("window id");
        },
        30000))
        << wm.toStdString() << " did not manage the screen";

    // The child opens the window over its own other client (it starts one in SetUp).
    test::Client child;
    QProcessEnvironment childEnv = env;
    childEnv.insert(QStringLiteral("VORLO_PREFS_CHILD"), QStringLiteral("1"));
    child.process->setProcessEnvironment(childEnv);
    child.process->setProcessChannelMode(QProcess::MergedChannels);
    child.process->start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--gtest_filter=PreferencesDesktopTest.ChildComesUpInFront")});
    ASSERT_TRUE(child.process->waitForFinished(60000)) << "the child did not finish";
    const QByteArray output = child.process->readAll();
    EXPECT_EQ(child.process->exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, OtherWindowManagers,
                         ::testing::Values("xfwm4", "mutter", "kwin_x11"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
