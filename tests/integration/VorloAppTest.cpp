// The real program end to end in the private session, under trayer (XEmbed):
// clicks on the icon's real place, keys through XTest, and every effect read
// back from the server that holds it.
#include "integration/VorloApp.h"

#include "integration/DesktopWindows.h"
#include "support/ImageProbe.h"
#include "support/PulseDaemon.h"
#include "support/SessionTools.h"
#include "support/X11Clients.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <X11/keysym.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcb_keysyms.h>

namespace {

using app_test::AppHome;
using app_test::clickAt;
using app_test::VorloApp;
using test::serverMute;
using test::waitFor;

const QStringList& kMics = test::kSessionMics;
const QString& kSpeaker = test::kSessionSpeaker;
const QPoint kDesktopSpot(60, 760); // nothing of ours or of the helpers is there

void setMics(bool muted) {
    for (const QString& mic : kMics)
        test::pactl(
            {QStringLiteral("set-source-mute"), mic, muted ? QStringLiteral("1") : QStringLiteral("0")});
}
bool allMics(bool muted) {
    for (const QString& mic : kMics)
        if (serverMute(mic, false) != muted) return false;
    return true;
}

// Whether some client other than the caller holds Super+Shift+M on the root:
// the program's shortcut is grabbed. Asked by grabbing it ourselves.
bool shortcutHeldByAnother(test::XServer& x) {
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(x.c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, XK_m);
    const xcb_keycode_t keycode = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(syms);
    if (keycode == 0) return false;
    const uint16_t mods = XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT;
    auto* error = xcb_request_check(
        x.c, xcb_grab_key_checked(x.c, 0, x.root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool held = error && error->error_code == XCB_ACCESS;
    std::free(error);
    if (!held) xcb_ungrab_key(x.c, keycode, x.root, mods);
    x.sync();
    return held;
}

bool pressShortcut() {
    return app_test::xdotool({QStringLiteral("key"), QStringLiteral("super+shift+m")});
}

class VorloAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        ASSERT_TRUE(home.dir.isValid());
        // Every effect of the mode takes part, the speaker's too.
        home.setDefaults(QJsonObject{{QStringLiteral("muteSpeaker"), true}});
        setMics(false);
        test::pactl({QStringLiteral("set-sink-mute"), kSpeaker, QStringLiteral("0")});
        ASSERT_EQ(test::run(QStringLiteral("hsetroot"), {QStringLiteral("-solid"), QStringLiteral("#3060c0")})
                      .exitCode,
                  0);
        logo = clients.startXt(QStringLiteral("xlogo"), QStringLiteral("vorlo-app-logo"));
        ASSERT_FALSE(logo.empty()) << clients.error.toStdString();
        clock = clients.startXt(QStringLiteral("xclock"), QStringLiteral("vorlo-app-clock"));
        ASSERT_FALSE(clock.empty()) << clients.error.toStdString();
    }

    void TearDown() override {
        apps.clear();
        clients.clear();
        setMics(false);
        test::pactl({QStringLiteral("set-sink-mute"), kSpeaker, QStringLiteral("0")});
    }

    // Starts the program and waits for its icon in the tray and the popover
    // that start-up opens.
    VorloApp& start(const QStringList& env = {}) {
        VorloApp& app = *apps.emplace_back(std::make_unique<VorloApp>(home, env));
        icon = app.waitForTrayIcon(x);
        EXPECT_TRUE(icon) << "no tray icon; stderr: " << app.errors().toStdString();
        EXPECT_TRUE(waitFor([&] { return app.popover(x).has_value(); })) << "start-up opened no popover";
        return app;
    }

    // The user's window in front, as the program hears of it; xclock takes no
    // focus, so xlogo is that window and xclock the one the mode hides.
    void activateLogo() {
        ASSERT_TRUE(app_test::xdotool({QStringLiteral("windowactivate"), QString::number(logo[0])}));
        ASSERT_TRUE(waitFor([&] { return x.active() == logo[0]; }));
    }

    void closeStartPopover(VorloApp& app) {
        ASSERT_TRUE(clickAt(kDesktopSpot));
        ASSERT_TRUE(waitFor([&] { return !app.popover(x); })) << "an outside click left the popover open";
    }

    QImage iconPixels() { return app_test::grab(*icon); }

    // The default shortcut stored before the first start, so that this start
    // binds it.
    void storeShortcut() {
        QJsonObject values = home.defaults();
        values.insert(QStringLiteral("GlobalShortcut_vorloMuteShortcut"),
                      QStringLiteral("{\"carbonModifiers\":768,\"carbonKeyCode\":46}"));
        home.setDefaults(values);
    }

    // The window manager stacks the cover; a click meant for the icon must not
    // land on it.
    bool trayAboveCover(VorloApp& app) {
        const auto cover = app.shownClients(x);
        const auto docks = x.byType("_NET_WM_WINDOW_TYPE_DOCK");
        if (cover.size() != 1 || docks.empty()) return false;
        const auto stack = x.stacking();
        const auto at = [&](xcb_window_t w) {
            return std::find(stack.begin(), stack.end(), w) - stack.begin();
        };
        return at(docks[0]) > at(cover[0]);
    }

    // Every effect of the mode, read from the X server, GSettings and PulseAudio.
    bool modeOnEverywhere(VorloApp& app) {
        return app.shownClients(x).size() == 1 && x.iconic(clock[0]) && home.doNotDisturbOn() &&
               serverMute(kSpeaker, true) == true;
    }
    bool modeOffEverywhere(VorloApp& app) {
        return app.shownClients(x).empty() && x.viewable(clock[0]) && !home.doNotDisturbOn() &&
               serverMute(kSpeaker, true) == false;
    }

    test::XServer x;
    test::X11Clients clients{x};
    std::vector<xcb_window_t> logo, clock;
    AppHome home;
    std::vector<std::unique_ptr<VorloApp>> apps;
    std::optional<QRect> icon;
};

// Start-up opens the popover under the icon, as a click would, with the tray
// running before the program (trayer started after it: VorloAppDesktopsTest).
TEST_F(VorloAppTest, TheStartUpPopoverOpensUnderTheIcon) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    VorloApp& app = *apps.emplace_back(std::make_unique<VorloApp>(home));
    std::optional<QRect> popover;
    ASSERT_TRUE(waitFor([&] { return (popover = app.popover(x)).has_value(); })) << "no start-up popover";
    const qint64 mappedAfter = sinceStart.elapsed();
    icon = app.waitForTrayIcon(x);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(app_test::underIcon(*popover, *icon, app_test::rootGeometry(x, x.root)))
        << "popover " << popover->x() << "," << popover->y() << " " << popover->width() << "x"
        << popover->height() << "; icon " << icon->x() << "," << icon->y() << " " << icon->width() << "x"
        << icon->height();
    std::printf("start-up to popover mapped: %lld ms\n", static_cast<long long>(mappedAfter));
    // The README's picture: the popover, the icon and a margin of desktop.
    const QRect screen = app_test::rootGeometry(x, x.root);
    const QImage shot = cover_test::screenshot(QStringLiteral("app-start-popover.png"));
    QRect area = popover->united(*icon).adjusted(-140, 0, 0, 36);
    area.setTop(screen.top());
    shot.copy(area.intersected(screen)).save(test::artifactPath(QStringLiteral("readme-popover.png")));
}

TEST_F(VorloAppTest, LeftClicksOpenAndCloseThePopoverUnderTheIcon) {
    VorloApp& app = start();
    ASSERT_TRUE(icon);

    // A click on the icon while the popover is open only closes it.
    ASSERT_TRUE(clickAt(icon->center()));
    ASSERT_TRUE(waitFor([&] { return !app.popover(x); })) << "the click on the icon left the popover open";
    test::settle(300);
    EXPECT_FALSE(app.popover(x)) << "the closing click reached the icon and reopened the popover";

    ASSERT_TRUE(clickAt(icon->center()));
    std::optional<QRect> popover;
    ASSERT_TRUE(waitFor([&] { return (popover = app.popover(x)).has_value(); }));
    // Under the icon of a tray at the top, kept on the 1280-wide screen.
    // Right under the icon, or under the panel's reserved strip when that is taller.
    EXPECT_GT(popover->top(), icon->bottom());
    EXPECT_LE(popover->top(), icon->bottom() + 8);
    EXPECT_LE(popover->right(), 1279);
    EXPECT_LE(popover->left(), icon->center().x());
    EXPECT_GE(popover->right(), std::min(icon->center().x() + 170, 1279));
    cover_test::screenshot(QStringLiteral("app-popover-open.png"));

    ASSERT_TRUE(clickAt(icon->center()));
    EXPECT_TRUE(waitFor([&] { return !app.popover(x); }));
    test::settle(300);
    EXPECT_FALSE(app.popover(x));
}

TEST_F(VorloAppTest, RightClickOpensTheMenuThenLeftClickOpensThePopoverAgain) {
    VorloApp& app = start();
    ASSERT_TRUE(icon);
    closeStartPopover(app);

    ASSERT_TRUE(clickAt(icon->center(), 3));
    std::optional<QRect> menu;
    ASSERT_TRUE(waitFor([&] { return (menu = app.menu(x)).has_value(); })) << "no menu";
    EXPECT_FALSE(app.popover(x));
    cover_test::screenshot(QStringLiteral("app-menu-open.png"));
    ASSERT_TRUE(app_test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(waitFor([&] { return !app.menu(x); }));

    ASSERT_TRUE(clickAt(icon->center()));
    EXPECT_TRUE(waitFor([&] { return app.popover(x).has_value(); }))
        << "the left click did not open the popover";
    EXPECT_FALSE(app.menu(x));
}

// The microphone shortcut while a window of ours has the keyboard. The grab
// of the popover or the menu keeps the shortcut's passive grab from firing,
// so each press reaches the program only through the popup; the preferences
// window, focused, takes no grab. Each case mutes every microphone, then
// unmutes them all, with the window open each time.
enum class Holder { StartPopover, ClickedPopover, Menu, Preferences };

struct HolderCase {
    const char* name;
    Holder holder;
};

class VorloAppShortcutTest : public VorloAppTest, public ::testing::WithParamInterface<HolderCase> {
protected:
    // Opens the holder unless it is open; true once it is.
    bool open(VorloApp*& app, Holder holder, bool first) {
        switch (holder) {
        case Holder::StartPopover:
            if (!first) {
                app->signal(SIGTERM);
                if (app->waitForExit() != 0) return false;
                app = &start();
            }
            return app->popover(x).has_value();
        case Holder::ClickedPopover:
        case Holder::Menu:
            if (app->popover(x)) closeStartPopover(*app);
            if (!app->clickIcon(x, holder == Holder::Menu ? 3 : 1)) return false;
            return waitFor(
                [&] { return (holder == Holder::Menu ? app->menu(x) : app->popover(x)).has_value(); });
        case Holder::Preferences: {
            if (!first) return app->shownClients(x).size() == 1;
            if (app->popover(x)) closeStartPopover(*app);
            std::optional<QRect> menu;
            if (!app->clickIcon(x, 3) || !waitFor([&] { return (menu = app->menu(x)).has_value(); }) ||
                !app_test::clickMenuRow(*menu, 0))
                return false;
            std::vector<xcb_window_t> windows;
            return waitFor(
                [&] { return (windows = app->shownClients(x)).size() == 1 && x.active() == windows[0]; });
        }
        }
        return false;
    }
};

TEST_P(VorloAppShortcutTest, MutesAndUnmutesEveryMicrophoneWhileOurWindowHasTheKeyboard) {
    const Holder holder = GetParam().holder;
    storeShortcut();
    VorloApp* app = &start();
    ASSERT_TRUE(icon);
    const std::size_t windows = holder == Holder::Preferences ? 1 : 0; // besides the notice
    for (const bool mute : {true, false}) {
        SCOPED_TRACE(mute ? "mute" : "unmute");
        ASSERT_TRUE(open(app, holder, mute)) << "the window is not open";
        ASSERT_TRUE(allMics(!mute));

        ASSERT_TRUE(pressShortcut());
        EXPECT_TRUE(waitFor([&] { return allMics(mute); })) << "the press did not reach the program";
        // The notice's second passes before the next press counts.
        EXPECT_TRUE(waitFor([&] { return app->shownClients(x).size() == windows; })) << "the notice stayed";
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, VorloAppShortcutTest,
                         ::testing::Values(HolderCase{"startPopover", Holder::StartPopover},
                                           HolderCase{"clickedPopover", Holder::ClickedPopover},
                                           HolderCase{"menu", Holder::Menu},
                                           HolderCase{"preferences", Holder::Preferences}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the popover open, a Ctrl-click or a right click on the icon does what
// it does with the popover closed. The popover's grab makes it a click on the
// popover, outside it; the program tells from the place that it was the icon.
struct OpenClickCase {
    const char* name;
    int button;
    const char* modifier;
    bool switchesMode;
};

class VorloAppOpenClickTest : public VorloAppTest, public ::testing::WithParamInterface<OpenClickCase> {};

TEST_P(VorloAppOpenClickTest, AClickOnTheIconWhileThePopoverIsOpen) {
    const OpenClickCase& c = GetParam();
    VorloApp& app = start();
    ASSERT_TRUE(icon);
    ASSERT_TRUE(app.popover(x));

    ASSERT_TRUE(clickAt(icon->center(), c.button, QString::fromLatin1(c.modifier)));
    if (c.switchesMode) {
        EXPECT_TRUE(waitFor([&] { return app.shownClients(x).size() == 1; })) << "no cover";
        EXPECT_TRUE(app.waitForOutput("Turn On")) << app.output().toStdString();
        EXPECT_FALSE(app.menu(x));
    } else {
        EXPECT_TRUE(waitFor([&] { return app.menu(x).has_value(); })) << "no menu";
        EXPECT_FALSE(app.output().contains("Turn On"));
        ASSERT_TRUE(app_test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    }
    EXPECT_FALSE(app.popover(x)) << "the popover stayed open";
}

INSTANTIATE_TEST_SUITE_P(OpenClicks, VorloAppOpenClickTest,
                         ::testing::Values(OpenClickCase{"ctrlClick", 1, "ctrl", true},
                                           OpenClickCase{"rightClick", 3, "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Preferences" opens the window, and again brings the same one forward; the
// program says "resign active" when another window takes the focus from it.
TEST_F(VorloAppTest, PreferencesFromTheMenuAndResignActive) {
    VorloApp& app = start();
    ASSERT_TRUE(icon);
    closeStartPopover(app);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(clickAt(icon->center(), 3));
        std::optional<QRect> menu;
        ASSERT_TRUE(waitFor([&] { return (menu = app.menu(x)).has_value(); }));
        ASSERT_TRUE(app_test::clickMenuRow(*menu, 0));
        std::vector<xcb_window_t> windows;
        ASSERT_TRUE(waitFor([&] { return (windows = app.shownClients(x)).size() == 1; }))
            << windows.size() << " windows";
        EXPECT_TRUE(waitFor([&] { return x.active() == windows[0]; })) << "the window did not come forward";
        activateLogo();
        EXPECT_TRUE(app.waitForOutput(round == 0 ? "resign active" : "resign active\nresign active"));
    }
}

// openbox activates nothing while the popover holds its pointer and keyboard
// grab; other window managers do. The test announces the activation as they
// would, on the root window's _NET_ACTIVE_WINDOW.
TEST_F(VorloAppTest, AnotherApplicationBecomingActiveClosesThePopover) {
    VorloApp& app = start();
    ASSERT_TRUE(app.popover(x));
    const xcb_window_t active = x.active() == clock[0] ? logo[0] : clock[0];
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, x.root, x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32,
                        1, &active);
    x.sync();
    EXPECT_TRUE(waitFor([&] { return !app.popover(x); })) << "the popover stayed over the active application";
}

// Ctrl-click on, Alt-click off: every effect, and the icon's pixels follow.
// "Quit" in the menu leaves the mode on; the next start begins with it off.
TEST_F(VorloAppTest, ModifierClicksSwitchTheModeQuitKeepsItAndTheNextStartIsOff) {
    VorloApp& first = start();
    ASSERT_TRUE(icon);
    closeStartPopover(first);
    activateLogo();
    const QImage off = iconPixels();

    ASSERT_TRUE(clickAt(icon->center(), 1, QStringLiteral("ctrl")));
    EXPECT_TRUE(waitFor([&] { return modeOnEverywhere(first); }))
        << "cover " << first.shownClients(x).size() << ", xclock iconic " << x.iconic(clock[0]) << ", DND "
        << home.doNotDisturbOn();
    EXPECT_FALSE(first.popover(x));
    EXPECT_FALSE(first.menu(x));
    EXPECT_TRUE(waitFor([&] { return iconPixels() != off; })) << "the icon did not change";
    const QImage on = iconPixels();
    cover_test::screenshot(QStringLiteral("app-mode-on.png"));

    // Quit through the menu: at once, status 0, nothing undone.
    ASSERT_TRUE(clickAt(icon->center(), 3));
    std::optional<QRect> menu;
    ASSERT_TRUE(waitFor([&] { return (menu = first.menu(x)).has_value(); }));
    ASSERT_TRUE(app_test::clickMenuRow(*menu, 1)); // "Quit"
    EXPECT_EQ(first.waitForExit(), 0) << first.errors().toStdString();
    EXPECT_FALSE(first.output().contains("Turn Off")) << "Quit switched the mode off";
    EXPECT_TRUE(x.iconic(clock[0]));
    EXPECT_TRUE(home.doNotDisturbOn());
    EXPECT_EQ(serverMute(kSpeaker, true), true);

    VorloApp& second = start({QStringLiteral("QT_LOGGING_RULES=vorlo.tray.debug=true")});
    ASSERT_TRUE(icon);
    closeStartPopover(second);
    activateLogo();
    EXPECT_EQ(iconPixels(), off) << "the second start does not show the mode off";
    EXPECT_EQ(home.defaults().value(QStringLiteral("vorlo")), QJsonValue(false));

    // On and off again, the second time with Alt: the switch off undoes all.
    ASSERT_TRUE(clickAt(icon->center(), 1, QStringLiteral("ctrl")));
    ASSERT_TRUE(waitFor([&] { return modeOnEverywhere(second) && iconPixels() == on; }));
    ASSERT_TRUE(waitFor([&] { return trayAboveCover(second); })) << "the cover hides the tray";
    ASSERT_TRUE(clickAt(icon->center(), 1, QStringLiteral("alt")));
    EXPECT_TRUE(waitFor([&] { return modeOffEverywhere(second); }))
        << "cover " << second.shownClients(x).size() << ", xclock viewable " << x.viewable(clock[0])
        << ", DND " << home.doNotDisturbOn() << "; output: " << second.output().toStdString()
        << second.errors().toStdString();
    cover_test::screenshot(QStringLiteral("app-after-alt-click.png"));
    EXPECT_TRUE(waitFor([&] { return iconPixels() == off; }));
    EXPECT_FALSE(second.popover(x));
    EXPECT_FALSE(second.menu(x));
}

TEST_F(VorloAppTest, TerminationSignalsSwitchAnActiveModeOff) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        VorloApp& app = start();
        ASSERT_TRUE(icon);
        closeStartPopover(app);
        activateLogo();
        ASSERT_TRUE(clickAt(icon->center(), 1, QStringLiteral("ctrl")));
        ASSERT_TRUE(waitFor([&] { return modeOnEverywhere(app); }));

        app.signal(number);
        EXPECT_EQ(app.waitForExit(), 0);
        EXPECT_TRUE(app.output().contains("Turn Off"));
        EXPECT_TRUE(waitFor([&] { return x.viewable(clock[0]); }));
        EXPECT_FALSE(home.doNotDisturbOn());
        EXPECT_EQ(serverMute(kSpeaker, true), false);
        apps.clear();
    }
}

// Told that it runs in a Wayland session while Qt still runs on this X server,
// as it would on XWayland: the mode mutes the speaker and switches Do Not
// Disturb, but iconifies nothing and maps no cover, and says once what it
// leaves out.
TEST_F(VorloAppTest, InAWaylandSessionTheModeHidesAndCoversNothing) {
    VorloApp& app =
        start({QStringLiteral("WAYLAND_DISPLAY=wayland-vorlo-test"),
               QStringLiteral("XDG_SESSION_TYPE=wayland"), QStringLiteral("QT_QPA_PLATFORM=xcb")});
    ASSERT_TRUE(icon);
    closeStartPopover(app);
    activateLogo(); // on X11 the mode would now iconify xclock
    const auto normal = [&](xcb_window_t w) {
        const auto state = x.values(w, "WM_STATE");
        return !state.empty() && state[0] == XCB_ICCCM_WM_STATE_NORMAL && x.viewable(w);
    };
    // A mapped window of the program at the whole display's size, managed or not.
    const auto coverMapped = [&] {
        const QSize display = app_test::rootGeometry(x, x.root).size();
        bool found = !app.shownClients(x).empty();
        app_test::walk(x, x.root, [&](xcb_window_t w, xcb_window_t) {
            found = found || (app_test::ownedBy(x, w, app.pid()) && app_test::mapped(x, w) &&
                              app_test::rootGeometry(x, w).size() == display);
        });
        return found;
    };

    ASSERT_TRUE(app.clickIcon(x, 1, QStringLiteral("ctrl")));
    ASSERT_TRUE(app.waitForOutput("Turn On")) << app.errors().toStdString();
    EXPECT_TRUE(waitFor([&] { return serverMute(kSpeaker, true) == true; })) << "the speaker is not muted";
    EXPECT_TRUE(waitFor([&] { return home.doNotDisturbOn(); })) << "Do Not Disturb is off";
    // Watched for a while: nothing shows up late either.
    EXPECT_FALSE(waitFor([&] { return coverMapped() || !normal(clock[0]) || !normal(logo[0]); }, 1500))
        << "cover " << coverMapped() << ", xclock normal " << normal(clock[0]) << ", xlogo normal "
        << normal(logo[0]);

    ASSERT_TRUE(app.clickIcon(x, 1, QStringLiteral("alt")));
    ASSERT_TRUE(app.waitForOutput("Turn Off")) << app.errors().toStdString();
    EXPECT_TRUE(waitFor([&] { return serverMute(kSpeaker, true) == false; })) << "the speaker stayed muted";
    EXPECT_TRUE(waitFor([&] { return !home.doNotDisturbOn(); })) << "Do Not Disturb stayed on";
    EXPECT_TRUE(normal(clock[0]));
    EXPECT_FALSE(coverMapped());

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(), 0);
    EXPECT_EQ(app.errors().count("Not on X11: a Wayland session"), 1) << app.errors().toStdString();
    EXPECT_EQ(app.errors().count("Not on X11"), 1) << app.errors().toStdString();
}

TEST_F(VorloAppTest, SecondStartLeavesOneIconAndTheShortcutWorksFromIt) {
    VorloApp& first = start();
    ASSERT_TRUE(icon);
    // The settings file is written at the end of an event-loop turn, which may
    // come after the icon and the popover are on screen.
    QString record;
    EXPECT_TRUE(waitFor([&] {
        record = home.defaults().value(QStringLiteral("GlobalShortcut_vorloMuteShortcut")).toString();
        return !record.isEmpty();
    })) << "no shortcut record stored";
    EXPECT_EQ(record, QStringLiteral("{\"carbonModifiers\":768,\"carbonKeyCode\":46}"));

    VorloApp twin(home);
    EXPECT_EQ(twin.waitForExit(), 0);
    EXPECT_TRUE(twin.errors().contains("already runs")) << twin.errors().toStdString();
    EXPECT_EQ(twin.errors().count('\n'), 1) << "one line";
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(first.trayIcon(x)) << "the first icon went away";

    // The record stored at the first start is bound from the next one.
    first.signal(SIGTERM);
    ASSERT_EQ(first.waitForExit(), 0);
    VorloApp& again = start();
    closeStartPopover(again);
    activateLogo();
    ASSERT_TRUE(waitFor([&] { return shortcutHeldByAnother(x); })) << "the stored shortcut is not bound";
    ASSERT_TRUE(allMics(false));
    ASSERT_TRUE(pressShortcut());
    EXPECT_TRUE(waitFor([] { return allMics(true); }));
    ASSERT_TRUE(again.running());
}

// The session's sound server is left alone: the program talks to one of the
// test's own, killed and restarted under it.
TEST_F(VorloAppTest, SurvivesTheSoundServerRestartingAndTheShortcutStillWorks) {
    const QStringList mics{QStringLiteral("restart_mic1"), QStringLiteral("restart_mic2")};
    test::PulseDaemon daemon(mics);
    ASSERT_TRUE(daemon.start());
    const auto micsMuted = [&](bool muted) {
        for (const QString& mic : mics) {
            const auto [ok, out] = daemon.pactl({QStringLiteral("get-source-mute"), mic});
            if (!ok || out.endsWith(QStringLiteral("yes")) != muted) return false;
        }
        return true;
    };
    // A first start stores the shortcut; it is bound from the second.
    {
        VorloApp first(home, {QStringLiteral("PULSE_SERVER=") + QString::fromUtf8(daemon.server())});
        ASSERT_TRUE(first.waitForTrayIcon(x));
        first.signal(SIGTERM);
        ASSERT_EQ(first.waitForExit(), 0);
    }
    VorloApp& app = start({QStringLiteral("PULSE_SERVER=") + QString::fromUtf8(daemon.server())});
    closeStartPopover(app);

    daemon.kill();
    test::settle(500);
    ASSERT_TRUE(app.running()) << app.errors().toStdString();
    ASSERT_TRUE(daemon.start());
    test::settle(500);
    ASSERT_TRUE(app.running()) << app.errors().toStdString();

    ASSERT_TRUE(waitFor([&] { return shortcutHeldByAnother(x); })) << "the stored shortcut is not bound";
    ASSERT_TRUE(micsMuted(false));
    ASSERT_TRUE(pressShortcut());
    EXPECT_TRUE(waitFor([&] { return micsMuted(true); }, 8000)) << "the press after the restart did nothing";
    EXPECT_TRUE(app.running());
}

// A click on the "Presentation mode" switch in the popover's real content.
TEST_F(VorloAppTest, ThePopoverSwitchSwitchesTheMode) {
    VorloApp& app = start();
    ASSERT_TRUE(icon);
    closeStartPopover(app);
    activateLogo();
    ASSERT_TRUE(clickAt(icon->center()));
    std::optional<QRect> popover;
    ASSERT_TRUE(waitFor([&] { return (popover = app.popover(x)).has_value(); }));
    std::optional<QPoint> spot;
    ASSERT_TRUE(waitFor([&] { return (spot = app_test::mainSwitchSpot(*popover)).has_value(); }))
        << "no switch above a divider in the popover";

    ASSERT_TRUE(clickAt(*spot));
    EXPECT_TRUE(waitFor([&] { return modeOnEverywhere(app); }));
    EXPECT_FALSE(app.popover(x)) << "the switch left the popover open";
}

} // namespace
