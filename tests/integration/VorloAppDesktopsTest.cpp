// The program on other desktops than the shared session's: other window
// managers in place of openbox, and the tray host going away and coming back
// while the program runs. Neither the shared session's window manager nor its
// trayer is this test's to end, so each case starts a desktop session of its
// own (scripts/session), ends the piece it replaces by the process id that the
// session recorded, and stops everything it started.
#include "integration/OwnSession.h"
#include "integration/VorloApp.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using app_test::AppHome;
using app_test::VorloApp;
using test::waitFor;

// Flags for every trayer this file starts itself: a 24-pixel dock along the top edge, aligned
// right, with its dock type and partial strut set, so each replacement tray takes the same place
// and shape.
const QStringList kTrayerArgs{QStringLiteral("--edge"),
                              QStringLiteral("top"),
                              QStringLiteral("--align"),
                              QStringLiteral("right"),
                              QStringLiteral("--widthtype"),
                              QStringLiteral("request"),
                              QStringLiteral("--height"),
                              QStringLiteral("24"),
                              QStringLiteral("--SetDockType"),
                              QStringLiteral("true"),
                              QStringLiteral("--SetPartialStrut"),
                              QStringLiteral("true"),
                              QStringLiteral("--transparent"),
                              QStringLiteral("false"),
                              QStringLiteral("--expand"),
                              QStringLiteral("true")};

// The session's trayer is ended under a running program, then a new trayer is started; the program
// must outlive the loss, lose its icon, and answer clicks on the icon that the new tray embeds.
TEST(VorloAppDesktopsTest, TheIconComesBackWhenTheTrayRestartsAndStillAnswers) {
    OwnSession session;
    ASSERT_TRUE(session.start());
    const qint64 trayer = session.recordedPid(QStringLiteral("trayer"));
    ASSERT_GT(trayer, 0);
    {
        // The inner block ends the program and the X connection before `session` goes out of
        // scope.
        test::XServer x;
        ASSERT_TRUE(x.connected());
        AppHome home;
        VorloApp app(home);
        const auto icon = app.waitForTrayIcon(x);
        ASSERT_TRUE(icon) << app.errors().toStdString();
        // Start-up opens the popover; the click on the desktop spot closes it, so the later clicks
        // begin with nothing open.
        ASSERT_TRUE(waitFor([&] { return app.popover(x).has_value(); }));
        ASSERT_TRUE(app_test::clickAt(QPoint(60, 760)));
        ASSERT_TRUE(waitFor([&] { return !app.popover(x); }));

        // kill returns 0 only when the signal was sent; the pid is the one the session recorded
        // for its trayer.
        ASSERT_EQ(::kill(pid_t(trayer), SIGTERM), 0);
        EXPECT_TRUE(waitFor([&] { return !app.trayIcon(x); })) << "the icon outlived its tray";
        // The pause lets an exit that the tray's end would cause happen before `running()` is
        // asked.
        test::settle(300);
        ASSERT_TRUE(app.running()) << "the tray's end ended the program";

        // Nothing restarts the session's trayer, so the test starts one of its own with the same
        // flags.
        test::Client tray;
        tray.process->start(QStringLiteral("trayer"), kTrayerArgs);
        ASSERT_TRUE(tray.process->waitForStarted(5000));
        const auto again = app.waitForTrayIcon(x);
        ASSERT_TRUE(again) << "no icon in the new tray";
        // The first click opens the popover and the second closes it, so both directions are
        // checked on the new icon.
        ASSERT_TRUE(app.clickIcon(x));
        EXPECT_TRUE(waitFor([&] { return app.popover(x).has_value(); })) << "the new icon does not answer";
        ASSERT_TRUE(app.clickIcon(x));
        EXPECT_TRUE(waitFor([&] { return !app.popover(x); }));

        // A plain SIGTERM with the mode off must still give exit status 0.
        app.signal(SIGTERM);
        EXPECT_EQ(app.waitForExit(), 0);
    }
}

// Login order: the program starts before the tray. Start-up waits for the
// tray to embed the icon (at most 2 s) and opens the popover under it.
class VorloAppTrayLaterTest : public ::testing::TestWithParam<const char*> {};

// The parameter is the window manager name handed to `session.start`, so each run has the tray
// ended under a different manager.
TEST_P(VorloAppTrayLaterTest, TheStartUpPopoverOpensUnderTheIconOnceTheTrayEmbedsIt) {
    OwnSession session;
    ASSERT_TRUE(session.start(QString::fromLatin1(GetParam())));
    const qint64 trayer = session.recordedPid(QStringLiteral("trayer"));
    ASSERT_GT(trayer, 0);
    test::XServer x;
    ASSERT_TRUE(x.connected());
    ASSERT_EQ(::kill(pid_t(trayer), SIGTERM), 0);
    // kill with signal 0 sends nothing and fails once the process is gone, so this waits until no
    // tray is left before the program starts.
    ASSERT_TRUE(waitFor([&] { return ::kill(pid_t(trayer), 0) != 0; })) << "the session's trayer stayed";

    AppHome home;
    // The logging rule turns on the program's tray debug category, which prints the waiting line
    // looked for next.
    VorloApp app(home, {QStringLiteral("QT_LOGGING_RULES=vorlo.tray.debug=true")});
    // Seeing this line proves the program reached its wait for embedding while no tray existed.
    ASSERT_TRUE(waitFor([&] { return app.errors().contains("waiting for the tray to embed the icon"); }))
        << app.errors().toStdString();
    EXPECT_FALSE(app.popover(x)) << "the popover opened before the tray was there";
    // Started just before trayer, so `mappedAfter` is the time from trayer's start to the popover
    // being mapped.
    QElapsedTimer sinceTray;
    sinceTray.start();
    test::Client tray;
    tray.process->start(QStringLiteral("trayer"), kTrayerArgs);
    ASSERT_TRUE(tray.process->waitForStarted(5000));

    std::optional<QRect> popover;
    // The assignment inside the check keeps the rectangle that was last found, for the position
    // test below.
    ASSERT_TRUE(waitFor([&] { return (popover = app.popover(x)).has_value(); })) << "no start-up popover";
    const qint64 mappedAfter = sinceTray.elapsed();
    const auto icon = app.waitForTrayIcon(x);
    ASSERT_TRUE(icon) << app.errors().toStdString();
    // The screen's geometry goes to `underIcon` with both rectangles; on failure both positions
    // and the program's stderr are printed.
    EXPECT_TRUE(app_test::underIcon(*popover, *icon, app_test::rootGeometry(x, x.root)))
        << "popover " << popover->x() << "," << popover->y() << "; icon " << icon->x() << "," << icon->y()
        << " " << icon->width() << "x" << icon->height() << "; " << app.errors().toStdString();
    std::printf("%s: trayer started to popover mapped: %lld ms\n", GetParam(),
                static_cast<long long>(mappedAfter));

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(), 0);
}

// The name generator turns each parameter into the test's suffix, for example
// Managers/VorloAppTrayLaterTest.TheStartUpPopoverOpensUnderTheIconOnceTheTrayEmbedsIt/kwin.
INSTANTIATE_TEST_SUITE_P(Managers, VorloAppTrayLaterTest,
                         ::testing::Values("openbox", "xfwm4", "kwin", "mutter"),
                         [](const auto& info) { return std::string(info.param); });

class VorloAppWindowManagerTest : public ::testing::TestWithParam<WindowManager> {};

// Clicks and the mode's switch under another window manager: the popover
// opens and closes from the icon, the closing click does not reopen it, and
// Ctrl-clicks switch the mode on (the cover is shown) and off again.
TEST_P(VorloAppWindowManagerTest, ClicksAndTheModeWork) {
    const WindowManager& wm = GetParam();
    OwnSession session;
    ASSERT_TRUE(session.start());
    // The session records its window manager, openbox, under the key "wm".
    const qint64 openbox = session.recordedPid(QStringLiteral("wm"));
    ASSERT_GT(openbox, 0);
    test::XServer x;
    ASSERT_TRUE(x.connected());
    ASSERT_EQ(::kill(pid_t(openbox), SIGTERM), 0);
    // Gone before its successor starts, so the new one need not fight it.
    ASSERT_TRUE(waitFor([&] { return ::kill(pid_t(openbox), 0) != 0; }));
    test::Client manager;
    // True once the root's _NET_SUPPORTING_WM_CHECK names a window whose _NET_WM_NAME is set and
    // does not contain "Openbox", that is, once some other manager has announced itself.
    const auto tookOver = [&] {
        const auto check = x.values(x.root, "_NET_SUPPORTING_WM_CHECK");
        return !check.empty() && !x.text(check[0], x.atom("_NET_WM_NAME")).empty() &&
               x.text(check[0], x.atom("_NET_WM_NAME")).find("Openbox") == std::string::npos;
    };
    // The check is passed to `startWindowManager`; on failure the manager's name is printed.
    ASSERT_TRUE(startWindowManager(manager, wm, tookOver)) << wm.name << " did not take over the screen";

    AppHome home;
    VorloApp app(home);
    const auto icon = app.waitForTrayIcon(x);
    ASSERT_TRUE(icon) << app.errors().toStdString();
    ASSERT_TRUE(waitFor([&] { return app.popover(x).has_value(); }));
    ASSERT_TRUE(app.clickIcon(x));
    ASSERT_TRUE(waitFor([&] { return !app.popover(x); })) << "the click on the icon left the popover open";
    // A closing click that also reached the icon would reopen the popover a moment later, so it is
    // checked again after 300 ms.
    test::settle(300);
    EXPECT_FALSE(app.popover(x)) << "the closing click reopened the popover";
    test::settle(300); // apart from a double click
    ASSERT_TRUE(app.clickIcon(x));
    ASSERT_TRUE(waitFor([&] { return app.popover(x).has_value(); }))
        << "the icon did not open the popover again; running " << app.running() << ", icon now "
        << (app.trayIcon(x) ? "mapped" : "gone") << "; output: " << app.output().toStdString()
        << app.errors().toStdString();
    // The desktop spot closes the popover, leaving the icon free for the Ctrl-clicks.
    ASSERT_TRUE(app_test::clickAt(QPoint(60, 760)));
    ASSERT_TRUE(waitFor([&] { return !app.popover(x); }));

    ASSERT_TRUE(app.clickIcon(x, 1, QStringLiteral("ctrl")));
    // With the mode on, the cover is the program's only shown client.
    EXPECT_TRUE(waitFor([&] { return app.shownClients(x).size() == 1; })) << "no cover";
    EXPECT_TRUE(app.waitForOutput("Turn On"));
    // A pause before the second Ctrl-click, as between the plain clicks above.
    test::settle(500);
    ASSERT_TRUE(app.clickIcon(x, 1, QStringLiteral("ctrl")));
    EXPECT_TRUE(app.waitForOutput("Turn Off"))
        << "the icon did not take the second click; is the cover over the tray?";
    EXPECT_TRUE(waitFor([&] { return app.shownClients(x).empty(); }));

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(), 0);
}

// Each manager is given with its name and command line; every command carries --replace, and
// mutter also --x11 and --sm-disable.
INSTANTIATE_TEST_SUITE_P(
    Managers, VorloAppWindowManagerTest,
    ::testing::Values(WindowManager{"xfwm4", {QStringLiteral("xfwm4"), QStringLiteral("--replace")}},
                      WindowManager{"mutter",
                                    {QStringLiteral("mutter"), QStringLiteral("--x11"),
                                     QStringLiteral("--replace"), QStringLiteral("--sm-disable")}},
                      WindowManager{"kwin", {QStringLiteral("kwin_x11"), QStringLiteral("--replace")}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
