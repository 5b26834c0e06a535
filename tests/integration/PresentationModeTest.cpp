// The presentation mode end to end on the Linux backends, inside the private
// session: real client windows under openbox, GNOME's notification setting in
// the keyfile GSettings backend, and the session's PulseAudio devices. Every
// effect is read back from the server that holds it, never from the backend
// that wrote it.
#include "Core/CoreVorlo.h"
#include "Core/HideApps.h"
#include "Core/HideDesktop.h"
#include "Core/MuteMic.h"
#include "TouchBar.h"
#include "integration/DesktopWindows.h"
#include "platform/LinuxBackends.h"
#include "platform/Service.h"
#include "platform/controlstrip/ControlStrip.h"
#include "platform/workspace/X11Workspace.h"
#include "support/LinuxBackendsEnd.h"
#include "support/RunRestart.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using test::serverMute;
using test::waitFor;

const QStringList& kMics = test::kSessionMics;
const QString& kSpeaker = test::kSessionSpeaker;
const QString kGnomeSchema = QStringLiteral("org.gnome.desktop.notifications");

bool gnomeDoNotDisturbOn() {
    const auto banners = test::run(QStringLiteral("gsettings"),
                                   {QStringLiteral("get"), kGnomeSchema, QStringLiteral("show-banners")});
    return banners.ok() && banners.text() == QLatin1String("false");
}

void setAllMics(bool muted) {
    for (const QString& mic : kMics)
        test::pactl(
            {QStringLiteral("set-source-mute"), mic, muted ? QStringLiteral("1") : QStringLiteral("0")});
}

bool unhideInProgress() {
    auto* x11 = dynamic_cast<platform::X11Workspace*>(&platform::workspace());
    return x11 && x11->unhideInProgress();
}

class PresentationModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No notification daemon runs in the session: GNOME's setting is the
        // switch, looked for at the first use of Do Not Disturb.
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        ASSERT_TRUE(test::run(QStringLiteral("gsettings"),
                              {QStringLiteral("reset"), kGnomeSchema, QStringLiteral("show-banners")})
                        .ok());
        ASSERT_FALSE(gnomeDoNotDisturbOn());

        platform::installLinuxBackends();
        UserSettings::resetSharedForTesting();
        HideDesktop::resetSharedForTesting();
        TouchBarController::resetSharedForTesting();
        lastFrontMostApp().reset();
        UserSettings::shared().setVorloIsOn(false);
        UserSettings::shared().modifyOptions([](QList<OptionItem>& options) {
            for (OptionItem& o : options)
                o.isOn = o.id != QLatin1String("changeWallpaper");
        });

        ASSERT_EQ(test::run(QStringLiteral("hsetroot"), {QStringLiteral("-solid"), QStringLiteral("#3060c0")})
                      .exitCode,
                  0);
        logo = clients.startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-logo"));
        ASSERT_FALSE(logo.empty()) << clients.error.toStdString();
        clock = clients.startXt(QStringLiteral("xclock"), QStringLiteral("vorlo-clock"));
        ASSERT_FALSE(clock.empty()) << clients.error.toStdString();
        helper = clients.startHelper(
            test::workspaceWindowPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")),
            {QStringLiteral("--windows"), QStringLiteral("2")}, 2);
        ASSERT_EQ(helper.size(), 2u) << clients.error.toStdString();

        // The helper is frontmost, as the delegate records on its activation notice.
        ASSERT_EQ(test::run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowactivate"), QString::number(helper[1])})
                      .exitCode,
                  0);
        ASSERT_TRUE(waitFor([&] { return x.active() == helper[1]; }));
        lastFrontMostApp() = platform::workspace().frontmostApplication();
        ASSERT_TRUE(lastFrontMostApp());
        ASSERT_EQ(lastFrontMostApp()->processIdentifier(), clients.pid(2));

        // Muted by the user a moment ago; the backend has heard of it.
        setAllMics(true);
        test::pactl({QStringLiteral("set-sink-mute"), kSpeaker, QStringLiteral("0")});
        ASSERT_TRUE(waitFor([] { return MuteMic::isEnabled(); }));
    }

    void TearDown() override {
        if (UserSettings::shared().vorloIsOn()) switchMode();
        clients.clear();
        HideDesktop::resetSharedForTesting();
        TouchBarController::resetSharedForTesting();
        UserSettings::resetSharedForTesting();
        lastFrontMostApp().reset();
        test::run(QStringLiteral("gsettings"),
                  {QStringLiteral("reset"), kGnomeSchema, QStringLiteral("show-banners")});
        setAllMics(false);
        test::pactl({QStringLiteral("set-sink-mute"), kSpeaker, QStringLiteral("0")});
        qunsetenv("XDG_CURRENT_DESKTOP");
        test::uninstallConnectedBackends();
    }

    static void switchMode() {
        CoreVorlo().toogle();
        CoreVorlo().execute();
    }

    // Viewable client windows of this process: only the cover has any.
    std::vector<xcb_window_t> ownWindows() {
        std::vector<xcb_window_t> found;
        for (xcb_window_t w : x.byPid(::getpid()))
            if (x.viewable(w)) found.push_back(w);
        return found;
    }

    QRect rootGeometry(xcb_window_t w) {
        const auto g = test::xcb::reply(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr));
        const auto t = test::xcb::reply(
            xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, w, x.root, 0, 0), nullptr));
        return g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
    }

    test::XServer x;
    test::X11Clients clients{x};
    std::vector<xcb_window_t> logo, clock, helper;
};

TEST_F(PresentationModeTest, SwitchesEveryEffectOnAndBackOff) {
    cover_test::screenshot(QStringLiteral("presentation-0-before.png"));
    ASSERT_TRUE(ownWindows().empty());

    switchMode();
    ASSERT_TRUE(UserSettings::shared().vorloIsOn());

    // The cover: one window of this process over the whole display, below
    // ordinary windows and on every desktop.
    std::vector<xcb_window_t> cover;
    ASSERT_TRUE(waitFor([&] { return (cover = ownWindows()).size() == 1; })) << cover.size() << " windows";
    // openbox first moves it out of the panel's strip; it puts itself back.
    EXPECT_TRUE(waitFor([&] { return rootGeometry(cover[0]) == QRect(0, 0, 1280, 800); }))
        << "the cover lies at " << rootGeometry(cover[0]).y();
    EXPECT_TRUE(x.hasValue(cover[0], "_NET_WM_STATE", "_NET_WM_STATE_BELOW"));
    EXPECT_EQ(x.values(cover[0], "_NET_WM_DESKTOP"), std::vector<uint32_t>{0xFFFFFFFFu});

    // Every other application hidden, the frontmost one untouched and still active.
    EXPECT_TRUE(waitFor([&] { return x.iconic(logo[0]) && x.iconicUnlessRefused(clock[0]); }))
        << "xlogo iconic: " << x.iconic(logo[0]) << ", xclock iconic: " << x.iconicUnlessRefused(clock[0]);
    for (xcb_window_t w : helper)
        EXPECT_TRUE(x.viewable(w)) << "a window of the frontmost application was hidden";
    EXPECT_EQ(x.active(), helper[1]) << "the cover or the hiding took the activation";

    EXPECT_TRUE(gnomeDoNotDisturbOn());
    EXPECT_EQ(serverMute(kSpeaker, true), true);
    for (const QString& mic : kMics)
        EXPECT_EQ(serverMute(mic, false), true) << "switching on leaves the microphones alone";

    // The microphone button follows the server through the mute listener.
    auto& strip = platform::Service<platform::ControlStrip>::get();
    ASSERT_EQ(strip.visibleItems().size(), 1u);
    auto& touchBar = TouchBarController::shared();
    EXPECT_EQ(touchBar.touchButton->bezelColor, TouchBarController::mutedColor);
    setAllMics(false);
    EXPECT_TRUE(waitFor([&] { return touchBar.touchButton->bezelColor == TouchBarController::unmutedColor; }))
        << "the listener did not report the server's change";
    setAllMics(true);
    ASSERT_TRUE(waitFor([&] { return touchBar.touchButton->imageName == QLatin1String("mic-off"); }));
    EXPECT_EQ(touchBar.touchButton->bezelColor, TouchBarController::mutedColor);
    cover_test::screenshot(QStringLiteral("presentation-1-on.png"));

    switchMode();
    ASSERT_FALSE(UserSettings::shared().vorloIsOn());
    EXPECT_TRUE(waitFor([&] { return ownWindows().empty(); })) << "the cover stayed";
    EXPECT_TRUE(waitFor([&] { return x.viewable(logo[0]) && x.viewable(clock[0]); }))
        << "an application stayed hidden";
    for (xcb_window_t w : helper)
        EXPECT_TRUE(x.viewable(w));
    EXPECT_FALSE(gnomeDoNotDisturbOn());
    EXPECT_EQ(serverMute(kSpeaker, true), false);
    for (const QString& mic : kMics)
        EXPECT_EQ(serverMute(mic, false), false) << mic.toStdString() << " muted before the mode stays muted";
    EXPECT_TRUE(strip.visibleItems().empty());
    cover_test::screenshot(QStringLiteral("presentation-2-off.png"));

    // The listener is gone: a change on the server, seen by the process, that
    // a listener still there would show on the button leaves it as it is.
    const QString imageAfterOff = touchBar.touchButton->imageName;
    const QColor colourAfterOff = touchBar.touchButton->bezelColor;
    setAllMics(true);
    ASSERT_TRUE(waitFor([] { return MuteMic::isEnabled(); })) << "the change never reached the process";
    if (colourAfterOff == TouchBarController::mutedColor) { // end on the state the button does not show
        setAllMics(false);
        ASSERT_TRUE(waitFor([] { return !MuteMic::isEnabled(); })) << "the change never reached the process";
    }
    test::settle(300); // room for a listener that is still there to fire
    EXPECT_EQ(touchBar.touchButton->imageName, imageAfterOff);
    EXPECT_EQ(touchBar.touchButton->bezelColor, colourAfterOff);
}

// A second round after the first: a fresh cover, the hidden applications
// hidden again, and nothing of the first round left behind.
TEST_F(PresentationModeTest, SecondRoundWorksLikeTheFirst) {
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        switchMode();
        ASSERT_TRUE(waitFor([&] { return ownWindows().size() == 1; })) << ownWindows().size() << " windows";
        EXPECT_TRUE(waitFor([&] { return x.iconic(logo[0]) && x.iconicUnlessRefused(clock[0]); }));
        EXPECT_TRUE(x.viewable(helper[0]) && x.viewable(helper[1]));
        EXPECT_TRUE(gnomeDoNotDisturbOn());
        EXPECT_EQ(serverMute(kSpeaker, true), true);

        switchMode();
        EXPECT_TRUE(waitFor([&] { return ownWindows().empty(); }));
        EXPECT_TRUE(waitFor([&] { return x.viewable(logo[0]) && x.viewable(clock[0]); }));
        EXPECT_TRUE(waitFor([] { return !unhideInProgress(); })) << "the unhide never finished";
        EXPECT_EQ(x.active(), helper[1]) << "the unhide changed the active window";
        EXPECT_FALSE(gnomeDoNotDisturbOn());
        EXPECT_EQ(serverMute(kSpeaker, true), false);
        for (const QString& mic : kMics)
            EXPECT_EQ(serverMute(mic, false), false);
        setAllMics(true);
    }
}

// A run that ends with the mode on and never switches it off (SIGKILL, a
// crash): the next start, with backends and shared objects of its own and
// only the settings file in common, shows the hidden windows again under this
// window manager, and switches Do Not Disturb and the speaker back.
TEST_F(PresentationModeTest, ModeLeftOnByAnEndedRunIsUndoneByTheNextStart) {
    switchMode();
    ASSERT_TRUE(waitFor([&] { return x.iconic(logo[0]) && x.iconicUnlessRefused(clock[0]); }));
    ASSERT_TRUE(gnomeDoNotDisturbOn());
    ASSERT_EQ(serverMute(kSpeaker, true), true);

    test::endRunAndStartAnother();

    EXPECT_TRUE(CoreVorlo::undoLeftOverRecord());
    EXPECT_TRUE(waitFor([&] { return x.viewable(logo[0]) && x.viewable(clock[0]); }))
        << "xlogo viewable " << x.viewable(logo[0]) << ", xclock viewable " << x.viewable(clock[0]);
    EXPECT_TRUE(waitFor([] { return !unhideInProgress(); })) << "the unhide never finished";
    for (xcb_window_t w : helper)
        EXPECT_TRUE(x.viewable(w));
    EXPECT_EQ(x.active(), helper[1]) << "the unhide changed the active window";
    EXPECT_FALSE(gnomeDoNotDisturbOn());
    EXPECT_EQ(serverMute(kSpeaker, true), false);
    EXPECT_FALSE(CoreVorlo::undoLeftOverRecord()) << "undone once, nothing is left";
}

} // namespace
