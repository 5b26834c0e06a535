/*
 * Checks the microphone notice against a real X server and window manager. The fixture installs
 * X11 backends that share one connection, puts a cyan helper window under the notice's frame,
 * activates it and waits until cyan shows there. The fixture's own server connection then checks
 * the notice's geometry, focus hints, state properties, stacking, shape and click-through, once
 * with no compositing manager and once while xcompmgr runs and after it stops. A last test takes
 * screenshots of the popover content in three states with fake settings and clock.
 */
#include "AlertMuteView.h"
#include "Constants.h"
#include "ContentView.h"
#include "Core/HideDesktop.h"
#include "CustomStyles/CustomToogleStyle.h"
#include "VersionUpdate.h"
#include "integration/DesktopWindows.h"
#include "platform/bundle/QtBundle.h"
#include "platform/clock/FakeClock.h"
#include "platform/clock/QtClock.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "platform/windows/Windows.h"
#include "platform/windowserver/WindowServer.h"
#include "platform/workspace/X11Workspace.h"
#include "platform/x11/X11Connection.h"
#include "support/Fakes.h"
#include "support/ImageProbe.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/shape.h>

namespace {

using namespace cover_test;
using test::xcb::reply;

// Cyan is the helper's normal fill; black at 0.6 over it leaves 255 × 0.4 = 102 in green and blue,
// which gives the blended value.
const QColor cyan(0x00, 0xff, 0xff);
// Black at 0.6 over the cyan window below.
const QColor blendedOnCyan(0, 102, 102);

// The notice with the real window attributes over an ordinary window that
// reports the clicks it gets.
class AlertMuteViewDesktopTest : public ::testing::Test {
protected:
    // The clock goes in before anything that unhides, and reset drops a notice left by an earlier
    // test. The window below is the frame grown by 100 on the left, top and right and 60 at the
    // bottom, so it covers the notice with a margin; its pixel at (1, 1) inside the frame must be
    // cyan first, so later checks can tell the notice from what lies under it.
    void SetUp() override {
        // The workspace's unhide runs its steps on the clock.
        platform::Service<platform::Clock>::install(std::make_unique<platform::QtClock>());
        // One X connection for every X11 backend, as the application has.
        connection = platform::X11Connection::open();
        platform::Service<platform::WindowServer>::install(platform::makeXcbWindowServer(connection));
        platform::Service<platform::Windows>::install(platform::makeX11Windows(connection));
        platform::Service<platform::Bundle>::install(std::make_unique<platform::QtBundle>());
        AlertMuteView::resetSharedForTesting();

        screen = QGuiApplication::primaryScreen()->geometry();
        expected = AlertView::frameFor(screen);
        below = std::make_unique<HelperWindow>("normal", expected.adjusted(-100, -100, 100, 60));
        ASSERT_NE(below->id, 0u);
        activate(below->id);
        ASSERT_TRUE(waitForPixel(expected.topLeft() + QPoint(1, 1), cyan)) << "the window below did not show";
    }
    // Switching back to desktop 0 undoes the desktop change made in the first test.
    void TearDown() override {
        AlertMuteView::resetSharedForTesting();
        below.reset();
        test::run("wmctrl", {"-s", "0"});
    }

    // Only EXPECTs the activation, so a slow window manager fails the test without stopping it.
    void activate(xcb_window_t id) {
        test::run("wmctrl", {"-i", "-a", QString::number(id)});
        EXPECT_TRUE(test::waitFor([&] { return x.active() == id; }))
            << "the window manager did not activate it";
    }

    // Shows a notice and waits until it is on screen and painted.
    xcb_window_t showNotice(bool mute, QColor insideColour) {
        // Returns XCB_WINDOW_NONE when no notice window exists. The probe at (100, 4) inside the
        // frame is near the top edge but inside the rounded square, and its colour depends on mute
        // and compositing; a failure prints the colour seen there.
        AlertMuteView::shared().show(mute);
        AlertView* notice = AlertMuteView::shared().alertWindow();
        if (!notice) return XCB_WINDOW_NONE;
        const auto id = xcb_window_t(notice->winId());
        EXPECT_TRUE(test::waitFor([&] { return x.viewable(id); })) << "the notice did not map";
        EXPECT_TRUE(waitForPixel(expected.topLeft() + QPoint(100, 4), insideColour))
            << screenshot().pixelColor(expected.topLeft() + QPoint(100, 4)).name().toStdString();
        return id;
    }

    // get_geometry reports a position relative to the parent, which can be a window manager frame,
    // so the position comes from translating (0, 0) to the root; either reply failing gives an
    // empty rectangle.
    QRect serverGeometry(xcb_window_t id) {
        const auto at = reply(
            xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, id, x.root, 0, 0), nullptr));
        const auto size = reply(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, id), nullptr));
        return at && size ? QRect(at->dst_x, at->dst_y, size->width, size->height) : QRect();
    }

    // The window's shape of one kind as the server holds it, in its own coordinates.
    QRegion shape(xcb_window_t id, xcb_shape_kind_t kind) {
        // A failed reply gives an empty region, the same result as an empty shape.
        const auto r =
            reply(xcb_shape_get_rectangles_reply(x.c, xcb_shape_get_rectangles(x.c, id, kind), nullptr));
        QRegion region;
        if (!r) return region;
        const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r.get());
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r.get()); ++i)
            region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        return region;
    }
    bool boundingShaped(xcb_window_t id) {
        const auto r = reply(xcb_shape_query_extents_reply(x.c, xcb_shape_query_extents(x.c, id), nullptr));
        return r && r->bounding_shaped;
    }

    // A compositing manager for screen 0 holds the _NET_WM_CM_S0 selection, so any owner means one
    // is running.
    bool compositorRunning() {
        const auto owner = reply(xcb_get_selection_owner_reply(
            x.c, xcb_get_selection_owner(x.c, x.atom("_NET_WM_CM_S0")), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    // A click at the notice's centre goes to the window below.
    void expectClickThrough() {
        // The helper prints root coordinates, so the expected line is built from the screen
        // centre: a centre at (640, 557) expects "press 640 557". The notice must still be visible
        // after the click.
        const QPoint centre = expected.center();
        const QByteArray line =
            QByteArray("press ") + QByteArray::number(centre.x()) + ' ' + QByteArray::number(centre.y());
        ASSERT_EQ(test::run("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()),
                                        "click", "1"})
                      .exitCode,
                  0);
        EXPECT_TRUE(below->waitFor(line)) << below->read().toStdString();
        EXPECT_TRUE(AlertMuteView::shared().alertWindow()->isVisible());
    }

    // The test's own connection for queries, apart from the backends' shared connection.
    test::XServer x;
    std::shared_ptr<platform::X11Connection> connection;
    QRect screen, expected;
    std::unique_ptr<HelperWindow> below;
};

TEST_F(AlertMuteViewDesktopTest, PlacedAboveEverythingOnEveryDesktopWithoutFocusOrInput) {
    // Shaping is only checked without a compositing manager, so a session that runs one of its own
    // cannot meet this test.
    ASSERT_FALSE(compositorRunning()) << "the session runs a compositing manager of its own";
    // On a 1280 by 800 screen the frame's top-left is pinned at (540, 517).
    if (screen.size() == QSize(1280, 800)) {
        EXPECT_EQ(expected.topLeft(), QPoint(540, 517));
    }
    const xcb_window_t id = showNotice(true, Qt::black);
    ASSERT_NE(id, XCB_WINDOW_NONE);
    screenshot("notice-muted-plain.png");

    EXPECT_EQ(serverGeometry(id), expected);
    EXPECT_EQ(x.active(), below->id) << "the notice took the focus";
    // The first word holds the flags and the second the input value; the input flag set with value
    // 0 asks the window manager not to give the notice the focus.
    const auto hints = x.values(id, "WM_HINTS");
    ASSERT_GE(hints.size(), 2u);
    EXPECT_TRUE(hints[0] & XCB_ICCCM_WM_HINT_INPUT);
    EXPECT_EQ(hints[1], 0u) << "the notice accepts the focus";

    EXPECT_TRUE(x.hasValue(id, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
    // 0xFFFFFFFF in _NET_WM_DESKTOP puts a window on all desktops.
    EXPECT_EQ(x.values(id, "_NET_WM_DESKTOP"), std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(x.values(id, "_VORLO_CANHIDE"), std::vector<uint32_t>{0u});

    // Raising the window below leaves the notice over it.
    activate(below->id);
    // The notice must come after the window below in the list stacking returns, checked right
    // after raising that window again.
    const auto stack = x.stacking();
    const auto notice = std::find(stack.begin(), stack.end(), id),
               other = std::find(stack.begin(), stack.end(), below->id);
    ASSERT_NE(notice, stack.end());
    EXPECT_GT(notice, other) << "the notice went under an ordinary window";

    // Without a compositing manager the window is cut to the rounded square:
    // the window below shows in the corners.
    EXPECT_TRUE(boundingShaped(id));
    // A corner pixel outside the bounding shape and a top-edge pixel inside it show the rounded
    // cut; the screenshot then shows cyan from below in the corners.
    const QRegion bounding = shape(id, XCB_SHAPE_SK_BOUNDING);
    EXPECT_FALSE(bounding.contains(QPoint(1, 1)));
    EXPECT_TRUE(bounding.contains(QPoint(100, 1)));
    const QImage shot = screenshot();
    EXPECT_TRUE(near(shot.pixelColor(expected.topLeft() + QPoint(1, 1)), cyan));
    EXPECT_TRUE(near(shot.pixelColor(expected.bottomRight() - QPoint(1, 1)), cyan));
    EXPECT_TRUE(near(shot.pixelColor(expected.topLeft() + QPoint(100, 4)), Qt::black));

    // An empty input shape is what lets the click at the centre reach the window below.
    EXPECT_TRUE(shape(id, XCB_SHAPE_SK_INPUT).isEmpty()) << "the notice takes input";
    expectClickThrough();

    // Still there on another desktop.
    ASSERT_EQ(test::run("wmctrl", {"-s", "1"}).exitCode, 0);
    // Wait until the root reports desktop 1 before checking pixels, or the check could pass on the
    // old desktop.
    EXPECT_TRUE(test::waitFor([&] {
        const auto current = x.values(x.root, "_NET_CURRENT_DESKTOP");
        return !current.empty() && current[0] == 1;
    }));
    EXPECT_TRUE(waitForPixel(expected.topLeft() + QPoint(100, 4), Qt::black))
        << "the notice left with desktop 1";
    EXPECT_TRUE(x.viewable(id));
    ASSERT_EQ(test::run("wmctrl", {"-s", "0"}).exitCode, 0);

    // Hiding this application, as the mode does, iconifies its ordinary
    // window and leaves the notice on screen.
    QWidget ordinary;
    // An ordinary window of this process, to show that hiding the application iconifies it while
    // the notice stays viewable.
    ordinary.setGeometry(60, 60, 200, 120);
    ordinary.show();
    const auto ordinaryId = xcb_window_t(ordinary.winId());
    ASSERT_TRUE(test::waitFor([&] { return x.viewable(ordinaryId); }));
    // This process's entry is found by its process id among the running applications.
    const auto workspace = platform::makeX11Workspace(connection);
    platform::RunningApplicationRef self;
    for (const auto& app : workspace->runningApplications())
        if (app->processIdentifier() == QCoreApplication::applicationPid()) self = app;
    ASSERT_TRUE(self) << "the workspace does not list this process";
    EXPECT_TRUE(self->hide());
    EXPECT_TRUE(test::waitFor([&] { return x.iconic(ordinaryId); })) << "the ordinary window was not hidden";
    EXPECT_TRUE(x.viewable(id)) << "the notice was hidden with the application";
    self->unhide();
    EXPECT_TRUE(test::waitFor([&] { return !x.iconic(ordinaryId); })) << "the ordinary window stayed hidden";

    // Closing must restore cyan under the frame and leave no notice window.
    AlertMuteView::shared().close();
    EXPECT_TRUE(waitForPixel(expected.topLeft() + QPoint(100, 4), cyan)) << "the notice stayed on screen";
    EXPECT_EQ(AlertMuteView::shared().alertWindow(), nullptr);
}

// xcompmgr must own the selection before the notice shows, since the test expects an unshaped,
// blended notice while it runs.
TEST_F(AlertMuteViewDesktopTest, CornersShowThroughWhileACompositingManagerRunsAndShapedAfterItGoes) {
    test::Client compositor;
    compositor.process->start("xcompmgr", {});
    ASSERT_TRUE(compositor.process->waitForStarted(5000));
    ASSERT_TRUE(test::waitFor([&] { return compositorRunning(); })) << "xcompmgr did not take the selection";

    xcb_window_t id = showNotice(false, blendedOnCyan);
    ASSERT_NE(id, XCB_WINDOW_NONE);
    screenshot("notice-unmuted-composited.png");
    // With a compositing manager the corners are left to blending, so no bounding shape is set and
    // cyan shows at (1, 1) through the window.
    EXPECT_FALSE(boundingShaped(id)) << "shaped although a compositing manager blends the corners";
    const QImage shot = screenshot();
    EXPECT_TRUE(near(shot.pixelColor(expected.topLeft() + QPoint(1, 1)), cyan));
    EXPECT_TRUE(near(shot.pixelColor(expected.topLeft() + QPoint(100, 4)), blendedOnCyan))
        << shot.pixelColor(expected.topLeft() + QPoint(100, 4)).name().toStdString();
    expectClickThrough();
    AlertMuteView::shared().close();

    // The compositing manager goes: the next notice is shaped again.
    ::kill(pid_t(compositor.pid()), SIGTERM);
    // After the process ends, the selection must be free before the next notice is shown, which is
    // then expected to be shaped again.
    ASSERT_TRUE(compositor.process->waitForFinished(5000));
    ASSERT_TRUE(test::waitFor([&] { return !compositorRunning(); }));
    id = showNotice(true, Qt::black);
    ASSERT_NE(id, XCB_WINDOW_NONE);
    EXPECT_TRUE(boundingShaped(id));
    EXPECT_TRUE(near(screenshot().pixelColor(expected.topLeft() + QPoint(1, 1)), cyan));
    expectClickThrough();
}

// The popover's content as a person sees it in the session.
TEST(PopoverContentDesktopTest, ScreenshotsOfTheThreeStates) {
    // Fake settings and clock, and resets of the shared settings and hide state before and after,
    // keep this test's state from leaking into others.
    test::installFake<platform::UserDefaults, platform::FakeUserDefaults>();
    test::installFake<platform::Clock, platform::FakeClock>();
    platform::Service<platform::Bundle>::install(std::make_unique<platform::QtBundle>());
    platform::Service<platform::WindowServer>::install(platform::makeXcbWindowServer());
    UserSettings::resetSharedForTesting();
    HideDesktop::resetSharedForTesting();
    VersionObserver version;
    ContentView view(UserSettings::shared(), version);
    view.resize(int(Constants::windowSize), 400);
    view.show();
    ASSERT_TRUE(test::waitFor([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));

    const CustomToogleStyle style;
    auto save = [&](const char* name) {
        const QImage image = view.grab().toImage();
        image.save(test::artifactPath(name));
        return image;
    };
    // An image has the banner if any pixel lies within 2 of the alert colour.
    auto hasBanner = [](const QImage& image) {
        return !test::boundingBox(image, image.rect(), [](QColor p) {
                    return test::nearColour(p, InAppAlert::colour(), 2);
                }).isEmpty();
    };
    // Screenshots are taken in order: mode off, mode on, then with loading done so the banner
    // appears.
    const QImage off = save("popover-mode-off.png");
    UserSettings::shared().setVorloIsOn(true);
    const QImage on = save("popover-mode-on.png");
    version.setLoading(false);
    const QImage banner = save("popover-banner.png");

    // The knob leaves the track's leading end when the mode goes on.
    const QRect knobOff = style.knobFrame(view.mainSwitchFrame(), 0).toRect();
    EXPECT_TRUE(test::nearColour(off.pixelColor(knobOff.center()), Qt::white));
    EXPECT_FALSE(test::nearColour(on.pixelColor(knobOff.center()), Qt::white));
    EXPECT_FALSE(hasBanner(off));
    EXPECT_FALSE(hasBanner(on));
    EXPECT_TRUE(hasBanner(banner));
    view.close();
    UserSettings::resetSharedForTesting();
    HideDesktop::resetSharedForTesting();
}

} // namespace
