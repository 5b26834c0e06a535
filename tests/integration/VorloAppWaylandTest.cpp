// The real program told that it runs in a Wayland session (WAYLAND_DISPLAY and
// XDG_SESSION_TYPE set) while Qt runs on the private session's X server, as
// it would on XWayland: the mode still mutes the speaker and switches Do Not
// Disturb, but hides and covers nothing. Every effect is read back from the
// server that holds it.
#include "integration/VorloApp.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <gtest/gtest.h>
#include <xcb/xcb_icccm.h>

namespace {

using app_test::AppHome;
using app_test::clickAt;
using app_test::VorloApp;
using test::serverMute;
using test::waitFor;

const QString& kSpeaker = test::kSessionSpeaker;
const QPoint kDesktopSpot(60, 760); // nothing of ours or of the helpers is there

class VorloAppWaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(home.dir.isValid());
        home.setDefaults(QJsonObject{{QStringLiteral("muteSpeaker"), true}});
        test::pactl({QStringLiteral("set-sink-mute"), kSpeaker, QStringLiteral("0")});
        logo = clients.startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-wayland-logo"));
        ASSERT_FALSE(logo.empty()) << clients.error.toStdString();
        clock = clients.startXt(QStringLiteral("xclock"), QStringLiteral("vorlo-wayland-clock"));
        ASSERT_FALSE(clock.empty()) << clients.error.toStdString();
    }
    void TearDown() override {
        app.reset();
        clients.clear();
        test::pactl({QStringLiteral("set-sink-mute"), kSpeaker, QStringLiteral("0")});
    }

    bool normal(xcb_window_t w) {
        const auto state = x.values(w, "WM_STATE");
        return !state.empty() && state[0] == XCB_ICCCM_WM_STATE_NORMAL && x.viewable(w);
    }

    // A mapped window of the program at the size of the whole display,
    // managed or not: a cover.
    bool coverMapped() {
        const QSize display = app_test::rootGeometry(x, x.root).size();
        bool found = false;
        app_test::walk(x, x.root, [&](xcb_window_t w, xcb_window_t) {
            if (!found && app_test::ownedBy(x, w, app->pid()) && app_test::mapped(x, w) &&
                app_test::rootGeometry(x, w).size() == display)
                found = true;
        });
        return found || !app->shownClients(x).empty();
    }

    test::XServer x;
    test::X11Clients clients{x};
    std::vector<xcb_window_t> logo, clock;
    AppHome home;
    std::unique_ptr<VorloApp> app;
};

TEST_F(VorloAppWaylandTest, TheModeSwitchesAudioAndDoNotDisturbButHidesAndCoversNothing) {
    app = std::make_unique<VorloApp>(home, QStringList{QStringLiteral("WAYLAND_DISPLAY=wayland-vorlo-test"),
                                                       QStringLiteral("XDG_SESSION_TYPE=wayland"),
                                                       QStringLiteral("QT_QPA_PLATFORM=xcb")});
    const auto icon = app->waitForTrayIcon(x);
    ASSERT_TRUE(icon) << "no tray icon; stderr: " << app->errors().toStdString();
    ASSERT_TRUE(waitFor([&] { return app->popover(x).has_value(); })) << "start-up opened no popover";
    ASSERT_TRUE(clickAt(kDesktopSpot));
    ASSERT_TRUE(waitFor([&] { return !app->popover(x); }));
    // xlogo in front: on X11 the mode would now iconify xclock.
    ASSERT_TRUE(app_test::xdotool({QStringLiteral("windowactivate"), QString::number(logo[0])}));
    ASSERT_TRUE(waitFor([&] { return x.active() == logo[0]; }));

    ASSERT_TRUE(app->clickIcon(x, 1, QStringLiteral("ctrl")));
    ASSERT_TRUE(app->waitForOutput("Turn On")) << app->errors().toStdString();
    EXPECT_TRUE(waitFor([&] { return serverMute(kSpeaker, true) == true; })) << "the speaker is not muted";
    EXPECT_TRUE(waitFor([&] { return home.doNotDisturbOn(); })) << "Do Not Disturb is off";
    // Nothing shows up later either: watched for a while after the switch.
    EXPECT_FALSE(waitFor([&] { return coverMapped() || !normal(clock[0]) || !normal(logo[0]); }, 1500))
        << "cover " << coverMapped() << ", xclock normal " << normal(clock[0]) << ", xlogo normal "
        << normal(logo[0]);

    ASSERT_TRUE(app->clickIcon(x, 1, QStringLiteral("alt")));
    ASSERT_TRUE(app->waitForOutput("Turn Off")) << app->errors().toStdString();
    EXPECT_TRUE(waitFor([&] { return serverMute(kSpeaker, true) == false; })) << "the speaker stayed muted";
    EXPECT_TRUE(waitFor([&] { return !home.doNotDisturbOn(); })) << "Do Not Disturb stayed on";
    EXPECT_TRUE(normal(clock[0]));
    EXPECT_FALSE(coverMapped());

    // What is left out is said once, at the start.
    app->signal(SIGTERM);
    EXPECT_EQ(app->waitForExit(), 0);
    const QByteArray errors = app->errors();
    EXPECT_EQ(errors.count("Not on X11: a Wayland session"), 1) << errors.toStdString();
    EXPECT_EQ(errors.count("Not on X11"), 1) << errors.toStdString();
}

} // namespace
