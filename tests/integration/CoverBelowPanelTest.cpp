// The cover under the window manager of the session, with the tray's panel
// (trayer, a dock): switched on from the icon while no window has the focus,
// the cover must stay below the panel, never become the active window, and a
// real click on the icon must reach it. openbox lifts an undecorated window
// of monitor size above its panels when nothing else is focused.
#include "integration/DesktopWindows.h"
#include "integration/VorloApp.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using app_test::AppHome;
using app_test::clickAt;
using app_test::VorloApp;
using test::waitFor;

const QPoint& kDesktopSpot = app_test::kBareDesktop;

class CoverBelowPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(home.dir.isValid());
        // The cover alone: nothing is hidden, muted or silenced.
        home.setDefaults(QJsonObject{{QStringLiteral("hideDesktop"), true},
                                     {QStringLiteral("disableNotification"), false},
                                     {QStringLiteral("hideApps"), false},
                                     {QStringLiteral("muteSpeaker"), false}});
    }

    // Position of `w` in the window manager's stacking list, bottom first; -1
    // when it is not listed.
    long stackIndex(xcb_window_t w) {
        const auto stack = x.stacking();
        const auto at = std::find(stack.begin(), stack.end(), w);
        return at == stack.end() ? -1 : long(at - stack.begin());
    }

    test::XServer x;
    AppHome home;
};

TEST_F(CoverBelowPanelTest, SwitchedOnWithNothingFocusedTheTrayStaysAboveAndTakesTheClick) {
    const QString wm = qEnvironmentVariable("VORLO_WM", QStringLiteral("openbox"));
    SCOPED_TRACE(wm.toStdString());
    const auto docks = x.byType("_NET_WM_WINDOW_TYPE_DOCK");
    ASSERT_FALSE(docks.empty()) << "no panel in the session";
    const xcb_window_t panel = docks.front();

    VorloApp app(home);
    const auto icon = app.waitForTrayIcon(x);
    ASSERT_TRUE(icon) << "no tray icon; stderr: " << app.errors().toStdString();
    // A click on the bare desktop closes the start-up popover and leaves no
    // window with the focus.
    ASSERT_TRUE(app.closeStartPopover(x)) << "the start-up popover did not open and close";
    ASSERT_TRUE(app.shownClients(x).empty());

    ASSERT_TRUE(app.clickIcon(x, 1, QStringLiteral("ctrl")));
    xcb_window_t cover = XCB_WINDOW_NONE;
    bool coverActive = false;
    const auto watch = [&] {
        coverActive = coverActive || (cover != XCB_WINDOW_NONE && x.active() == cover);
    };
    ASSERT_TRUE(waitFor([&] {
        const auto shown = app.shownClients(x);
        if (shown.size() == 1) cover = shown.front();
        return cover != XCB_WINDOW_NONE;
    })) << "the mode showed no cover; output: "
        << app.output().toStdString();

    EXPECT_TRUE(waitFor([&] {
        watch();
        const long c = stackIndex(cover), p = stackIndex(panel);
        return c >= 0 && p > c;
    })) << "the cover is stacked above the panel: cover at "
        << stackIndex(cover) << ", panel at " << stackIndex(panel);
    cover_test::screenshot(QStringLiteral("cover-below-panel-") + wm + QStringLiteral(".png"));

    // Where the window manager leaves panels their own strip (all but
    // openbox), the cover is kept out of it; under openbox it spans the display.
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    const QRect placed = app_test::rootGeometry(x, cover);
    if (wm == QLatin1String("openbox")) {
        EXPECT_EQ(placed, display);
    }
    EXPECT_TRUE(placed.contains(kDesktopSpot)) << "the cover leaves the desktop bare";

    // A real click on the icon's place reaches the icon: its popover opens,
    // and the cover stays where it was.
    ASSERT_TRUE(app.clickIcon(x));
    EXPECT_TRUE(waitFor([&] {
        watch();
        return app.popover(x).has_value();
    })) << "the click on the tray icon did not reach it";
    EXPECT_EQ(app.shownClients(x).size(), 1u);
    watch();
    EXPECT_GT(stackIndex(panel), stackIndex(cover));
    EXPECT_FALSE(coverActive) << "the cover became the active window";

    // Closed from the icon too: the popover by a click on the desktop, the
    // mode by a Ctrl-click.
    ASSERT_TRUE(clickAt(kDesktopSpot));
    ASSERT_TRUE(waitFor([&] { return !app.popover(x); }));
    ASSERT_TRUE(app.clickIcon(x, 1, QStringLiteral("ctrl")));
    EXPECT_TRUE(waitFor([&] { return app.shownClients(x).empty(); })) << "the mode stayed on";
    EXPECT_TRUE(app.running());
}

} // namespace
