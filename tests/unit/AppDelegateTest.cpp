/*
 * Checks AppDelegate against fake platform services that SetUp installs: start-up and the reset of
 * a mode left on, how tray-icon clicks are dispatched, the popover's opening, closing and
 * placement, reuse of the preference window, and switching off at termination. Each test builds
 * the delegate through launch() or directly, then drives it with fake tray clicks, fake clock
 * steps and workspace activations. It reads the results from the mode flag in UserSettings, the
 * images set on the fake tray and the writes recorded by the fake defaults. Shared singletons are
 * cleared before and after each test so no state crosses between tests. Parameterised suites cover
 * clicks, start-up timing, presses on the open popover and the pure popoverPosition function.
 */
#include "AppDelegate.h"

#include "Constants.h"
#include "ContentView.h"
#include "Core/CoreVorlo.h"
#include "Core/HideApps.h"
#include "Core/HideDesktop.h"
#include "Core/ModeRecord.h"
#include "Core/UserSettings.h"
#include "PopoverPlacement.h"
#include "TouchBar.h"
#include "platform/bundle/QtBundle.h"
#include "platform/clock/FakeClock.h"
#include "platform/controlstrip/ControlStrip.h"
#include "platform/distnotify/FakeDistributedNotificationCenter.h"
#include "platform/feed/FakeFeedTransport.h"
#include "platform/launchatlogin/FakeLaunchAtLogin.h"
#include "platform/prefdomains/FakePreferenceDomains.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/tray/FakeTrayIcon.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "platform/windows/FakeWindows.h"
#include "platform/windowserver/FakeWindowServer.h"
#include "platform/workspace/FakeWorkspace.h"
#include "support/FakeAudio.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using namespace platform;
using Button = TrayIcon::Button;

// Loads the image through the installed Bundle service, so expected icons come from the same
// source the delegate loads them from; this only works after SetUp has installed QtBundle.
QImage named(const char* name) {
    return bundle().image(QString::fromLatin1(name));
}

class AppDelegateTest : public test::AudioTest {
protected:
    // Every fake is installed before any delegate exists, so the delegate sees only fakes. Device
    // 10 is the default speaker and 11 the default microphone. Keynote is frontmost, and Chat is a
    // second application that the mode's effects hide, which the tests check through chat->hidden.
    void SetUp() override {
        AudioTest::SetUp();
        hw->addDevice(10, test::speaker("speaker"));
        hw->addDevice(11, test::mic("mic"));
        hw->defaultOutput = 10;
        hw->defaultInput = 11;
        defaults = test::installFake<UserDefaults, FakeUserDefaults>();
        clock = test::installFake<Clock, FakeClock>();
        Service<Bundle>::install(std::make_unique<QtBundle>());
        domains = test::installFake<PreferenceDomains, FakePreferenceDomains>();
        test::installFake<DistributedNotificationCenter, FakeDistributedNotificationCenter>();
        workspace = test::installFake<Workspace, FakeWorkspace>();
        keynote = workspace->addApp(QStringLiteral("Keynote"));
        chat = workspace->addApp(QStringLiteral("Chat"));
        workspace->frontmost = keynote;
        auto* server = test::installFake<WindowServer, FakeWindowServer>();
        // The window list's one entry carries window id 7, which is the key of the 64×40 image
        // stored just below.
        server->windowList = QVariantList{FakeWindowServer::entry("Desktop Picture", 0, 0, 7u)};
        server->images.insert(7, QImage(64, 40, QImage::Format_RGB32));
        test::installFake<Windows, FakeWindows>();
        Service<ControlStrip>::install(std::make_unique<ControlStrip>());
        login = test::installFake<LaunchAtLogin, FakeLaunchAtLogin>();
        tray = test::installFake<TrayIcon, FakeTrayIcon>();
        feed = test::installFake<FeedTransport, FakeFeedTransport>();
        // Clears the singletons only after the fakes are in place, so none of them keeps state
        // from an earlier test.
        resetShared();
    }

    void TearDown() override {
        // The delegate goes first, while the services it used are still installed, and only then
        // are the shared state and the tray and feed services removed.
        delegate.reset();
        resetShared();
        Service<TrayIcon>::uninstall();
        Service<FeedTransport>::uninstall();
        AudioTest::TearDown();
    }

    static void resetShared() {
        GlobalShortcuts::resetSharedForTesting();
        HideDesktop::resetSharedForTesting();
        TouchBarController::resetSharedForTesting();
        UserSettings::resetSharedForTesting();
        lastFrontMostApp().reset();
    }

    // Start-up, and the look after which it takes an embedded icon's place.
    AppDelegate& launch() {
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        // One poll interval on the fake clock runs the first look for the icon's place. With the
        // default tray place this opens the start-up popover, which most tests then expect to be
        // visible.
        clock->advance(AppDelegate::startPopoverPoll);
        return *delegate;
    }

    // The icon occupies x 1000–1021 and y 0–21, and the cursor (1010, 10) lies inside it. The
    // open-popover cases reuse this point and also test 950, which lies outside it.
    static TrayIcon::Click click(Button button, Qt::KeyboardModifiers modifiers = {}) {
        TrayIcon::Click c;
        c.button = button;
        c.modifiers = modifiers;
        c.iconGeometry = QRect(1000, 0, 22, 22);
        c.cursor = QPoint(1010, 10);
        return c;
    }

    // Reads the menu widget's own visibility. Tests compare it with app.menuIsOpen() so that the
    // delegate's record and the real widget must agree.
    bool menuShown() const { return delegate->statusBarMenu->isVisible(); }

    // These point at the fakes SetUp installed. Tests steer the fakes and read what they recorded
    // through them.
    FakeClock* clock = nullptr;
    FakeUserDefaults* defaults = nullptr;
    FakeWorkspace* workspace = nullptr;
    FakeLaunchAtLogin* login = nullptr;
    FakeTrayIcon* tray = nullptr;
    FakeFeedTransport* feed = nullptr;
    std::shared_ptr<FakeRunningApplication> keynote, chat;
    std::unique_ptr<AppDelegate> delegate;
    FakePreferenceDomains* domains = nullptr;
};

TEST_F(AppDelegateTest, StartUpResetsTheModeBuildsEverythingAndOpensThePopoverOnce) {
    defaults->preset(QStringLiteral("vorlo"), true); // a run that quit with the mode on

    AppDelegate& app = launch();

    // The stored flag was true, yet the mode is off after launch.
    EXPECT_FALSE(UserSettings::shared().vorloIsOn());
    ASSERT_FALSE(defaults->writes.empty());
    // The first recorded write must be the flag set to false, so nothing else is written before
    // the reset.
    EXPECT_EQ(defaults->writes.front().key, QStringLiteral("vorlo"))
        << "the reset comes before anything else";
    EXPECT_EQ(defaults->writes.front().value, QVariant(false));

    EXPECT_EQ(ApplicationDelegate::current(), &app);
    EXPECT_TRUE(tray->visible);
    // Exactly one icon was set during start-up, and it is the off image.
    ASSERT_EQ(tray->images.size(), 1u);
    EXPECT_EQ(tray->images.back(), named("menubar-off"));

    ASSERT_TRUE(app.popover);
    EXPECT_TRUE(app.popover->isVisible());
    EXPECT_EQ(app.popover->size(), QSize(340, 400));
    EXPECT_TRUE(app.popover->windowFlags().testFlag(Qt::Popup));
    // With WA_NoMouseReplay, Qt does not pass on to the icon the press that closes this popup. The
    // open-popover click cases rely on this when they check what such a press does.
    EXPECT_TRUE(app.popover->testAttribute(Qt::WA_NoMouseReplay));
    EXPECT_NE(app.popover->findChild<ContentView*>(), nullptr);

    QStringList items;
    for (QAction* a : app.statusBarMenu->actions())
        items << a->text();
    // The menu holds exactly these two actions, in this order, and is built but not shown.
    EXPECT_EQ(items, (QStringList{QStringLiteral("Preferences"), QStringLiteral("Quit")}));
    EXPECT_FALSE(menuShown());

    // registerLaunch() ran: first launch and the default shortcut.
    EXPECT_EQ(login->writes, std::vector<bool>{true});
    // The default mute shortcut was stored under its defaults key.
    EXPECT_TRUE(defaults->values.contains(GlobalShortcuts::defaultsKey(vorloMuteShortcut)));
    // The update check started: one request to the feed.
    ASSERT_EQ(feed->requests.size(), 1u);
    // The update check sends its one request to the feed's version file.
    EXPECT_TRUE(feed->requests.front().url.path().endsWith(QStringLiteral("/releases/version.json")));
}

// One tray click and its expected outcomes: whether it switches the mode, opens the popover or
// opens the menu.
struct ClickCase {
    const char* name;
    Button button;
    Qt::KeyboardModifiers modifiers;
    bool switchesMode, opensPopover, opensMenu;
};

class AppDelegateClickTest : public AppDelegateTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(AppDelegateClickTest, DispatchesByButtonAndModifiers) {
    const ClickCase& c = GetParam();
    AppDelegate& app = launch();
    // Closes the start-up popover and clears the start-up icon so that only this click's effects
    // are measured.
    app.closePopover();
    tray->images.clear();

    tray->click(click(c.button, c.modifiers));

    EXPECT_EQ(UserSettings::shared().vorloIsOn(), c.switchesMode);
    EXPECT_EQ(app.popover->isVisible(), c.opensPopover);
    EXPECT_EQ(menuShown(), c.opensMenu);
    EXPECT_EQ(app.menuIsOpen(), c.opensMenu);
    if (c.switchesMode) {
        // The switch sent "VorloToogle": the icon follows, and the effects ran.
        ASSERT_EQ(tray->images.size(), 1u);
        EXPECT_EQ(tray->images.back(), named("menubar-on"));
        EXPECT_TRUE(chat->hidden);
    } else {
        EXPECT_TRUE(tray->images.empty());
    }
    // Hides any shown menu so that a visible QMenu does not outlast the test.
    app.statusBarMenu->hide();
}

// A plain left click opens the popover, a plain right click opens the menu, and a middle click
// does nothing. Ctrl or Alt with either left or right switches the mode instead. Shift does not
// count, so a Shift-left click acts like a plain left click.
INSTANTIATE_TEST_SUITE_P(
    Clicks, AppDelegateClickTest,
    ::testing::Values(ClickCase{"left", Button::Left, {}, false, true, false},
                      ClickCase{"right", Button::Right, {}, false, false, true},
                      ClickCase{"middle", Button::Middle, {}, false, false, false},
                      ClickCase{"ctrlLeft", Button::Left, Qt::ControlModifier, true, false, false},
                      ClickCase{"altLeft", Button::Left, Qt::AltModifier, true, false, false},
                      ClickCase{"ctrlRight", Button::Right, Qt::ControlModifier, true, false, false},
                      ClickCase{"altRight", Button::Right, Qt::AltModifier, true, false, false},
                      ClickCase{"shiftLeft", Button::Left, Qt::ShiftModifier, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A popover switch-off stores the flag at once and runs 0.23 s later; a
// termination in between finishes it, since the record says the mode's
// effects are still in place.
TEST_F(AppDelegateTest, TerminationFinishesASwitchOffWhoseStepHasNotRun) {
    AppDelegate& app = launch();
    // A Ctrl-left click switches the mode on, and its effects hide Chat.
    tray->click(click(Button::Left, Qt::ControlModifier));
    ASSERT_TRUE(chat->hidden);
    UserSettings::shared().setVorloIsOn(false); // the switch's binding; its step is still to come

    testing::internal::CaptureStdout();
    app.applicationWillTerminate();
    // The turn-off banner is printed once, so termination ran the switch-off itself rather than
    // waiting for the pending step.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Turn Off --------------\n");
    EXPECT_FALSE(chat->hidden);
    EXPECT_FALSE(UserSettings::shared().vorloIsOn());
    // The record of the mode's effects is cleared once they are undone.
    EXPECT_TRUE(ModeRecord::load().empty());
}

// What a run killed with the mode on left is undone at the next start, right
// after the flag is stored off and before anything else; the icon shows off.
TEST_F(AppDelegateTest, StartUpUndoesTheModeThatAKilledRunLeftOn) {
    const QString centre = QStringLiteral("com.apple.notificationcenterui");
    // Sets up the state the record claims the killed run left: Do Not Disturb on and speaker 10's
    // output muted.
    domains->preset(centre, QStringLiteral("doNotDisturb"), true);
    hw->changeMute(10, kAudioObjectPropertyScopeOutput, 1);
    defaults->preset(QStringLiteral("vorlo"), true);
    // The record names four options, one speaker uid and windows 7 and 9.
    defaults->preset(ModeRecord::key(),
                     QVariantMap{{"options", QVariantList{"hideDesktop", "disableNotification", "hideApps",
                                                          "muteSpeaker"}},
                                 {"speakers", QVariantList{"speaker-uid"}},
                                 {"windows", QVariantList{7, 9}}});

    testing::internal::CaptureStdout();
    launch();
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with(
        "Undoing the presentation mode that the previous run left on\n"));
    // Exactly the recorded windows 7 and 9 are shown again, in one call. The fake window server's
    // own list plays no part.
    EXPECT_EQ(workspace->unhiddenWindows, (std::vector<std::vector<std::uint32_t>>{{7, 9}}));
    EXPECT_TRUE(workspace->calls.empty()) << "only the recorded windows are shown";
    EXPECT_FALSE(domains->domains.value(centre).value(QStringLiteral("doNotDisturb")).toBool());
    // The speaker that start-up found muted is unmuted, and Do Not Disturb is turned off.
    EXPECT_EQ(hw->devices[10].outputMute, 0u);
    // The order of writes is the flag's reset at index 0, then the record's removal at index 1.
    ASSERT_GE(defaults->writes.size(), 2u);
    EXPECT_EQ(defaults->writes[0].key, QStringLiteral("vorlo"));
    EXPECT_EQ(defaults->writes[1].key, ModeRecord::key()) << "the record is undone right after the reset";
    EXPECT_FALSE(defaults->values.contains(ModeRecord::key()));
    EXPECT_EQ(tray->images.back(), named("menubar-off"));
}

TEST_F(AppDelegateTest, LeftClicksToggleThePopoverAndTheMenuGivesWayAgainWhenClosed) {
    AppDelegate& app = launch();
    // The popover is already open from start-up, so the first left click closes it.
    tray->click(click(Button::Left));
    EXPECT_FALSE(app.popover->isVisible()) << "the start-up popover stayed open";
    tray->click(click(Button::Left));
    EXPECT_TRUE(app.popover->isVisible());
    // With the icon's place known and no cursor given, the position is the one popoverPosition
    // computes from the icon rect and the screen's available area.
    EXPECT_EQ(app.popover->pos(), popoverPosition({340, 400}, QRect(1000, 0, 22, 22), {},
                                                  app.popover->screen()->availableGeometry()));
    tray->click(click(Button::Left));
    EXPECT_FALSE(app.popover->isVisible());

    // A right click opens the menu. Hiding it must clear menuIsOpen(), or the next left click
    // would not reopen the popover.
    tray->click(click(Button::Right));
    ASSERT_TRUE(app.menuIsOpen());
    app.statusBarMenu->hide();
    EXPECT_FALSE(app.menuIsOpen());
    tray->click(click(Button::Left));
    EXPECT_TRUE(app.popover->isVisible());
    EXPECT_FALSE(menuShown());
}

TEST_F(AppDelegateTest, IconFollowsEverySwitchFromAnywhere) {
    launch();
    tray->images.clear();
    // Three switches made outside the tray, each expected to push the matching icon.
    for (const char* expected : {"menubar-on", "menubar-off", "menubar-on"}) {
        // Each round uses a new CoreVorlo, so the icon follows the shared mode state rather than
        // one object.
        CoreVorlo().toogle();
        CoreVorlo().execute();
        ASSERT_FALSE(tray->images.empty());
        EXPECT_EQ(tray->images.back(), named(expected));
    }
    // Exactly one image per switch, with no extras.
    EXPECT_EQ(tray->images.size(), 3u);
}

TEST_F(AppDelegateTest, AnActivationRecordsTheFrontmostApplicationAndClosesThePopover) {
    AppDelegate& app = launch();
    ASSERT_TRUE(app.popover->isVisible());
    // Activating another application both closes the popover and records that application as the
    // last frontmost one.
    workspace->activate(chat);
    EXPECT_FALSE(app.popover->isVisible());
    EXPECT_TRUE(sameApplication(lastFrontMostApp(), chat));
}

TEST_F(AppDelegateTest, PreferencesAreBroughtForwardWhileOpenAndMadeAfreshOnceClosed) {
    AppDelegate& app = launch();
    app.openPreferenceWindow();
    ASSERT_TRUE(app.preferenceView);
    // A QPointer lets the test tell whether the first window was deleted or replaced.
    const QPointer<QWidget> first = app.preferenceView->window;
    // Opening a new window makes no call to bring it to the front.
    EXPECT_TRUE(workspace->broughtToFront.empty()) << "a new window needs no help to come up";
    app.openPreferenceWindow();
    EXPECT_EQ(app.preferenceView->window, first) << "an open window was replaced";
    // Shown again (also when minimised) and activated through the workspace.
    EXPECT_EQ(workspace->broughtToFront, std::vector<QWidget*>{first.data()});

    // Where the workspace cannot, the toolkit restores a minimised window itself.
    workspace->bringToFrontResult = false;
    // The window is minimised while bringToFront is made to report failure, so the toolkit path
    // must restore it.
    first->setWindowState(Qt::WindowMinimized);
    app.openPreferenceWindow();
    EXPECT_EQ(app.preferenceView->window, first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());

    app.preferenceView->prefsWindowDelegate->windowIsOpen = false; // the user closed it
    app.openPreferenceWindow();
    EXPECT_NE(app.preferenceView->window, first);
    EXPECT_TRUE(app.preferenceView->prefsWindowDelegate->windowIsOpen);
    // The test deletes both windows itself so that neither outlives the fixture.
    delete first.data();
    delete app.preferenceView->window.data();
}

TEST_F(AppDelegateTest, TerminationSwitchesAnActiveModeOffAndLeavesAnInactiveOneAlone) {
    AppDelegate& app = launch();
    tray->images.clear();
    // Terminating while the mode is off sets no icon and makes no workspace call.
    app.applicationWillTerminate();
    EXPECT_TRUE(tray->images.empty()) << "the mode was switched while off";
    EXPECT_TRUE(workspace->calls.empty());

    // Now the mode is switched on, and termination must switch it off, show Chat again and set the
    // off icon.
    tray->click(click(Button::Left, Qt::ControlModifier));
    ASSERT_TRUE(UserSettings::shared().vorloIsOn());
    ASSERT_TRUE(chat->hidden);
    app.applicationWillTerminate();
    EXPECT_FALSE(UserSettings::shared().vorloIsOn());
    EXPECT_FALSE(chat->hidden) << "the hidden application stayed hidden";
    EXPECT_EQ(tray->images.back(), named("menubar-off"));
}

// The start-up popover waits for the tray to embed the icon and for its place
// to settle, at most 2 s, then opens under it, or at the pointer.
struct StartCase {
    const char* name;
    // When false, the fake tray reports no geometry. That case expects the popover to open at
    // once, at the pointer.
    bool hostTellsGeometry;
    std::vector<std::pair<int, std::optional<QRect>>> places; // from ms after start-up on
    int opensAt;                                              // ms after start-up
    std::optional<QRect> under;                               // none: at the pointer
};

class AppDelegateStartTest : public AppDelegateTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(AppDelegateStartTest, OpensUnderTheSettledIconOrAtThePointerWithinTwoSeconds) {
    using namespace std::chrono_literals;
    const StartCase& c = GetParam();
    tray->tellsGeometry = c.hostTellsGeometry;
    // No place is known until the case's first entry is applied.
    tray->place = std::nullopt;
    delegate = std::make_unique<AppDelegate>();
    int now = 0;
    std::size_t next = 0;
    // Applies every entry due by `now` in order, so the last one due wins, and `next` keeps each
    // entry from being applied twice.
    const auto applyPlaces = [&] {
        for (; next < c.places.size() && c.places[next].first <= now; ++next)
            tray->place = c.places[next].second;
    };
    applyPlaces();
    delegate->applicationDidFinishLaunching();
    // Steps the clock 10 ms at a time, stopping at 3 s so that a popover that never opens fails
    // the test instead of looping forever.
    while (!delegate->popover->isVisible() && now < 3000) {
        now += 10;
        applyPlaces(); // before the look due at `now`
        clock->advance(10ms);
    }
    ASSERT_TRUE(delegate->popover->isVisible()) << "no popover 3 s after start-up";
    EXPECT_EQ(now, c.opensAt);
    const QRect screen = delegate->popover->screen()->availableGeometry();
    // When `under` is empty, the expected position is the one popoverPosition gives for the
    // pointer.
    EXPECT_EQ(delegate->popover->pos(), popoverPosition({340, 400}, c.under, QCursor::pos(), screen));
    // Three more seconds pass without the start-up poll toggling the popover closed.
    clock->advance(3000ms);
    EXPECT_TRUE(delegate->popover->isVisible()) << "the start-up popover was toggled again";
}

// The expected times show the icon must be seen in the same place twice. Placed at 700 ms, the
// popover opens at 750 ms. Moved at 40 ms, it opens at 100 ms rather than 50 ms. The bound is 2000
// ms: with no place by then, or one that arrives only at 2500 ms, the popover opens at the
// pointer. A place first seen at 1990 ms is still used at 2000 ms. When the host tells no
// geometry, the popover opens at 0 ms, at the pointer.
INSTANTIATE_TEST_SUITE_P(
    Start, AppDelegateStartTest,
    ::testing::Values(
        StartCase{"embeddedAtOnce", true, {{0, QRect(1000, 0, 22, 22)}}, 50, QRect(1000, 0, 22, 22)},
        StartCase{"trayStartsLater", true, {{700, QRect(1000, 0, 22, 22)}}, 750, QRect(1000, 0, 22, 22)},
        StartCase{"movedWhileLaidOut",
                  true,
                  {{0, QRect(0, 0, 22, 22)}, {40, QRect(1257, 1, 22, 22)}},
                  100,
                  QRect(1257, 1, 22, 22)},
        StartCase{"noTrayWithinTheBound", true, {}, 2000, std::nullopt},
        StartCase{"trayAfterTheBound", true, {{2500, QRect(1000, 0, 22, 22)}}, 2000, std::nullopt},
        StartCase{"embeddedAtTheBound", true, {{1990, QRect(1000, 0, 22, 22)}}, 2000, QRect(1000, 0, 22, 22)},
        StartCase{"statusNotifierHost", false, {}, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDelegateTest, AClickWhileStartUpWaitsForTheIconIsTheUsersAlone) {
    using namespace std::chrono_literals;
    tray->place = std::nullopt;
    delegate = std::make_unique<AppDelegate>();
    delegate->applicationDidFinishLaunching();
    // Half a second into start-up's wait, the icon appears and the user clicks it before any
    // settled look.
    clock->advance(500ms);
    tray->place = QRect(1000, 0, 22, 22);
    tray->click(click(Button::Left));
    ASSERT_TRUE(delegate->popover->isVisible());
    // The user's second click closes the popover, and start-up's pending wait must not reopen it.
    tray->click(click(Button::Left));
    clock->advance(3000ms);
    EXPECT_FALSE(delegate->popover->isVisible()) << "start-up opened the popover the user closed";
}

// With the popover open, a click on the icon lands on the popover (its
// grab), outside it; what the click does is told from where it was.
struct OpenClickCase {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    // The global point of the press. It is mapped to popover coordinates before the press is sent.
    QPoint at;
    bool switchesMode, opensMenu;
};

class AppDelegateOpenClickTest : public AppDelegateTest,
                                 public ::testing::WithParamInterface<OpenClickCase> {};

TEST_P(AppDelegateOpenClickTest, ClicksOnTheIconDoWhatTheyDoWithThePopoverClosed) {
    const OpenClickCase& c = GetParam();
    AppDelegate& app = launch();
    ASSERT_TRUE(app.popover->isVisible());
    // The press is sent straight to the popover, as a popup's grab receives it, with local and
    // global positions both given.
    const QPoint local = app.popover->mapFromGlobal(c.at);
    QMouseEvent press(QEvent::MouseButtonPress, local, c.at, c.button, c.button, c.modifiers);
    QCoreApplication::sendEvent(app.popover.get(), &press);

    // Every press, wherever it lands, closes the popover.
    EXPECT_FALSE(app.popover->isVisible()) << "the popover stayed open";
    EXPECT_EQ(UserSettings::shared().vorloIsOn(), c.switchesMode);
    EXPECT_EQ(menuShown(), c.opensMenu);
    EXPECT_EQ(app.menuIsOpen(), c.opensMenu);
    app.statusBarMenu->hide();
}

// Presses at (1010, 10), on the icon, do what the same click does with the popover closed. At
// (950, 10), outside the icon, even Ctrl-left and right only close the popover.
INSTANTIATE_TEST_SUITE_P(
    OpenClicks, AppDelegateOpenClickTest,
    ::testing::Values(
        OpenClickCase{"left", Qt::LeftButton, {}, {1010, 10}, false, false},
        OpenClickCase{"ctrlLeft", Qt::LeftButton, Qt::ControlModifier, {1010, 10}, true, false},
        OpenClickCase{"altLeft", Qt::LeftButton, Qt::AltModifier, {1010, 10}, true, false},
        OpenClickCase{"ctrlRight", Qt::RightButton, Qt::ControlModifier, {1010, 10}, true, false},
        OpenClickCase{"right", Qt::RightButton, {}, {1010, 10}, false, true},
        OpenClickCase{"middle", Qt::MiddleButton, {}, {1010, 10}, false, false},
        OpenClickCase{"ctrlLeftBesideTheIcon", Qt::LeftButton, Qt::ControlModifier, {950, 10}, false, false},
        OpenClickCase{"rightBesideTheIcon", Qt::RightButton, {}, {950, 10}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlacementCase {
    const char* name;
    std::optional<QRect> icon;
    QPoint cursor;
    QPoint expected;
    // Without an override, the screen's available area is 1280×800.
    QRect screen = QRect(0, 0, 1280, 800); // the available area
};

class PopoverPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PopoverPlacementTest, PlacesThePopoverByTheIconAndKeepsItOnScreen) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(popoverPosition({340, 400}, c.icon, c.cursor, c.screen), c.expected);
}

// The expected values centre the 340-wide popover on the icon's centre. For the icon at x 600–621,
// that gives 610 − 170 = 440, placed at y 22, one below the icon's bottom edge 21. Kept on the
// right, x is 940 = 1280 − 340. At the cursor (500, 10), the position is (330, 11). Near the
// bottom, the popover flips above: 790 − 400 = 390. The same happens for the icon at y 500, which
// gives 500 − 400 = 100. In the last case, y 24 is the top of the available area rather than the
// icon's bottom.
INSTANTIATE_TEST_SUITE_P(
    Places, PopoverPlacementTest,
    ::testing::Values(PlacementCase{"underTheIcon", QRect(600, 0, 22, 22), {}, {440, 22}},
                      PlacementCase{"aboveAtTheBottom", QRect(600, 776, 22, 24), {}, {440, 376}},
                      PlacementCase{"keptOnTheRight", QRect(1257, 1, 22, 22), {}, {940, 23}},
                      PlacementCase{"keptOnTheLeft", QRect(0, 0, 22, 22), {}, {0, 22}},
                      PlacementCase{"atTheCursor", std::nullopt, QPoint(500, 10), {330, 11}},
                      PlacementCase{"atTheCursorNearTheBottom", std::nullopt, QPoint(500, 790), {330, 390}},
                      PlacementCase{"leftPanelLowerHalf", QRect(0, 500, 24, 24), {}, {0, 100}},
                      PlacementCase{"trayColumnOutsideTheAvailableArea",
                                    QRect(1257, 1, 22, 22),
                                    {},
                                    {918, 24},
                                    QRect(0, 24, 1256, 776)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
