/*
 * Checks the desktop cover from HideDesktop against the real X11 window server, using helper
 * windows. One helper spans the screen as a desktop showing a magenta marker; the other is an
 * ordinary cyan window. Results are judged from screen pixels and window properties. SetUp points
 * HOME at a temporary directory, installs real X11 window services and fake user defaults, and
 * paints a solid blue root; each test then switches the cover on and off through the shared
 * HideDesktop.
 */
#include "Constants.h"
#include "Core/HideDesktop.h"
#include "integration/DesktopWindows.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "platform/windows/Windows.h"
#include "platform/windowserver/WindowServer.h"
#include "platform/x11/X11Connection.h"
#include "support/Fakes.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace cover_test;

// Colours are compared with `near`, so these need only be close to what ends up on screen.
const QColor wallpaperBlue(0x30, 0x60, 0xc0);
const QColor marker(0xff, 0x00, 0xff);
const QColor normalCyan(0x00, 0xff, 0xff);
// A point inside the desktop helper's marker. It reads wallpaperBlue only while the cover hides
// the marker.
const QPoint onMarker(150, 150);
const QRect normalGeometry(700, 400, 300, 200);

// The real window server and window attributes, with a desktop window that
// shows a marker for its icons and an ordinary window over it.
class CoverWindowDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHome = qgetenv("HOME");
        // Redirected so that the Documents location, where the wallpaper test writes, lies inside
        // the temporary home.
        qputenv("HOME", home.path().toUtf8());
        const auto connection = platform::X11Connection::open();
        platform::Service<platform::WindowServer>::install(platform::makeXcbWindowServer(connection));
        platform::Service<platform::Windows>::install(platform::makeX11Windows(connection));
        defaults = test::installFake<platform::UserDefaults, platform::FakeUserDefaults>();
        // Clears any shared instance left by an earlier test so the cover is built with the
        // services installed above.
        HideDesktop::resetSharedForTesting();

        ASSERT_EQ(test::run("hsetroot", {"-solid", wallpaperBlue.name()}).exitCode, 0);
        screen = QGuiApplication::primaryScreen()->geometry();
        desktop = std::make_unique<HelperWindow>("desktop", screen);
        normal = std::make_unique<HelperWindow>("normal", normalGeometry);
        // Both helpers must be painted before a test begins, or a colour check could pass without
        // a cover.
        ASSERT_TRUE(waitForPixel(onMarker, marker));
        ASSERT_TRUE(waitForPixel(normalCentre(), normalCyan));
    }
    // The shared HideDesktop is reset before the helper windows. The test then returns to desktop
    // 0 and restores HOME.
    void TearDown() override {
        HideDesktop::resetSharedForTesting();
        normal.reset();
        desktop.reset();
        test::run("wmctrl", {"-s", "0"});
        qputenv("HOME", savedHome);
    }

    // The normal window's client area lies below openbox's title bar.
    QPoint normalCentre() const { return normalGeometry.center() + QPoint(0, 30); }

    // The cover widget of the current CoverWindow. It changes when the cover is switched on again.
    QWidget* cover() { return HideDesktop::shared().windowHide->window(); }
    bool coverMapped() {
        const xcb_window_t id = xcb_window_t(cover()->winId());
        const auto r = test::xcb::reply(
            xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, id), nullptr));
        // Only the viewable state counts; an unmapped or unviewable window yields false.
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QTemporaryDir home;
    QByteArray savedHome;
    QRect screen;
    test::XServer x;
    platform::FakeUserDefaults* defaults = nullptr;
    std::unique_ptr<HelperWindow> desktop, normal;
};

TEST_F(CoverWindowDesktopTest, CoversTheIconsBelowOrdinaryWindowsAndLetsClicksThrough) {
    screenshot("cover-0-before.png");
    HideDesktop::shared().setIsEnabled(true);

    ASSERT_TRUE(waitForPixel(onMarker, wallpaperBlue)) << "the marker still shows";
    const QImage shot = screenshot("cover-1-on.png");
    EXPECT_TRUE(near(shot.pixelColor(normalCentre()), normalCyan))
        << "the ordinary window went under the cover";
    // A point near the bottom-left corner must show the wallpaper through the cover, not the
    // marker.
    EXPECT_TRUE(near(shot.pixelColor(5, screen.height() - 5), wallpaperBlue));

    // Window manager hints: below ordinary windows, on every desktop, outside
    // taskbars and pagers, and kept when the application hides its windows.
    const xcb_window_t id = xcb_window_t(cover()->winId());
    const auto states = x.values(id, "_NET_WM_STATE");
    for (const char* state :
         {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::find(states.begin(), states.end(), x.atom(state)), states.end()) << state;
    // 0xFFFFFFFF in _NET_WM_DESKTOP puts the window on every desktop.
    EXPECT_EQ(x.values(id, "_NET_WM_DESKTOP"), std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(x.values(id, "_VORLO_CANHIDE"), std::vector<uint32_t>{0u});

    // A click on the covered desktop reaches the desktop window.
    ASSERT_EQ(test::run("xdotool", {"mousemove", "160", "170", "click", "1"}).exitCode, 0);
    // The press must arrive at the desktop helper, so the cover takes no input.
    EXPECT_TRUE(desktop->waitFor("press 160 170")) << desktop->read().toStdString();

    // Still covered on the other desktop, where the ordinary window is not.
    ASSERT_EQ(test::run("wmctrl", {"-s", "1"}).exitCode, 0);
    // The ordinary window lives only on desktop 0, so its area turning blue shows desktop 1 is
    // current.
    ASSERT_TRUE(waitForPixel(normalCentre(), wallpaperBlue)) << "did not reach the second desktop";
    const QImage other = screenshot("cover-2-second-desktop.png");
    EXPECT_TRUE(coverMapped());
    EXPECT_TRUE(near(other.pixelColor(onMarker), wallpaperBlue)) << "the marker shows on the second desktop";
    ASSERT_EQ(test::run("xdotool", {"mousemove", "170", "180", "click", "1"}).exitCode, 0);
    EXPECT_TRUE(desktop->waitFor("press 170 180")) << desktop->read().toStdString();
    ASSERT_EQ(test::run("wmctrl", {"-s", "0"}).exitCode, 0);

    // Off: the icons are back.
    HideDesktop::shared().setIsEnabled(false);
    EXPECT_TRUE(waitForPixel(onMarker, marker)) << "the cover stayed";
    screenshot("cover-3-off.png");
}

TEST_F(CoverWindowDesktopTest, WallpaperOfAnotherShapeFillsTheDisplay) {
    // Tall and narrow, red over green: stretched, every corner shows a colour.
    QImage tall(100, 400, QImage::Format_RGB32);
    tall.fill(Qt::red);
    for (int y = 200; y < 400; ++y)
        for (int x = 0; x < 100; ++x)
            tall.setPixelColor(x, y, Qt::green);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Guards against writing into the real home when HOME was not honoured.
    ASSERT_TRUE(documents.startsWith(home.path()));
    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_TRUE(tall.save(documents + "/wallpaper.png"));
    // Presetting the wallpaper default to true must make the cover use the picture in Documents
    // once changeWallpaper is set.
    defaults->preset(Constants::userDefaultWallpaper(), true);

    auto& hide = HideDesktop::shared();
    hide.setIsEnabled(true); // the desktop picture first
    ASSERT_TRUE(waitForPixel(onMarker, wallpaperBlue));
    // Keeps the first cover so the test can check it is hidden once the second one takes its
    // place.
    const CoverWindow first = *hide.windowHide;

    hide.changeWallpaper = true;
    hide.setIsEnabled(true); // a second switch-on replaces the first cover
    ASSERT_TRUE(waitForPixel(onMarker, Qt::red));
    const QImage shot = screenshot("cover-4-wallpaper.png");
    const int w = screen.width(), h = screen.height();
    // The top rows belong to the tray host's panel.
    for (QPoint p : {QPoint(2, 40), QPoint(w - 3, 40), QPoint(w / 2, 40)})
        EXPECT_TRUE(near(shot.pixelColor(p), Qt::red)) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(2, h - 3), QPoint(w - 3, h - 3), QPoint(w / 4, h - 3)})
        EXPECT_TRUE(near(shot.pixelColor(p), Qt::green)) << p.x() << "," << p.y();

    // The replaced cover must no longer be visible.
    EXPECT_FALSE(first.window()->isVisible());
    hide.setIsEnabled(false);
    EXPECT_TRUE(waitForPixel(onMarker, marker)) << "a cover stayed on screen";
    screenshot("cover-5-off.png");
}

} // namespace
