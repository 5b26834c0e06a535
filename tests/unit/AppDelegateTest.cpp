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
#include <QMenu>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using namespace platform;
using Button = TrayIcon::Button;

QImage named(const char* name) {
    return bundle().image(QString::fromLatin1(name));
}

class AppDelegateTest : public test::AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        hw->addDevice(10, test::speaker("speaker"));
        hw->addDevice(11, test::mic("mic"));
        hw->defaultOutput = 10;
        hw->defaultInput = 11;
        defaults = test::installFake<UserDefaults, FakeUserDefaults>();
        test::installFake<Clock, FakeClock>();
        Service<Bundle>::install(std::make_unique<QtBundle>());
        domains = test::installFake<PreferenceDomains, FakePreferenceDomains>();
        test::installFake<DistributedNotificationCenter, FakeDistributedNotificationCenter>();
        workspace = test::installFake<Workspace, FakeWorkspace>();
        keynote = workspace->addApp(QStringLiteral("Keynote"));
        chat = workspace->addApp(QStringLiteral("Chat"));
        workspace->frontmost = keynote;
        auto* server = test::installFake<WindowServer, FakeWindowServer>();
        server->windowList = QVariantList{FakeWindowServer::entry("Desktop Picture", 0, 0, 7u)};
        server->images.insert(7, QImage(64, 40, QImage::Format_RGB32));
        test::installFake<Windows, FakeWindows>();
        Service<ControlStrip>::install(std::make_unique<ControlStrip>());
        login = test::installFake<LaunchAtLogin, FakeLaunchAtLogin>();
        tray = test::installFake<TrayIcon, FakeTrayIcon>();
        feed = test::installFake<FeedTransport, FakeFeedTransport>();
        resetShared();
    }

    void TearDown() override {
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

    AppDelegate& launch() {
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    static TrayIcon::Click click(Button button, Qt::KeyboardModifiers modifiers = {}) {
        TrayIcon::Click c;
        c.button = button;
        c.modifiers = modifiers;
        c.iconGeometry = QRect(1000, 0, 22, 22);
        c.cursor = QPoint(1010, 10);
        return c;
    }

    bool menuShown() const { return delegate->statusBarMenu->isVisible(); }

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

    EXPECT_FALSE(UserSettings::shared().vorloIsOn());
    ASSERT_FALSE(defaults->writes.empty());
    EXPECT_EQ(defaults->writes.front().key, QStringLiteral("vorlo"))
        << "the reset comes before anything else";
    EXPECT_EQ(defaults->writes.front().value, QVariant(false));

    EXPECT_EQ(ApplicationDelegate::current(), &app);
    EXPECT_TRUE(tray->visible);
    ASSERT_EQ(tray->images.size(), 1u);
    EXPECT_EQ(tray->images.back(), named("menubar-off"));

    ASSERT_TRUE(app.popover);
    EXPECT_TRUE(app.popover->isVisible());
    EXPECT_EQ(app.popover->size(), QSize(340, 400));
    EXPECT_TRUE(app.popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_TRUE(app.popover->testAttribute(Qt::WA_NoMouseReplay));
    EXPECT_NE(app.popover->findChild<ContentView*>(), nullptr);

    QStringList items;
    for (QAction* a : app.statusBarMenu->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Preferences"), QStringLiteral("Quit")}));
    EXPECT_FALSE(menuShown());

    // registerLaunch() ran: first launch and the default shortcut.
    EXPECT_EQ(login->writes, std::vector<bool>{true});
    EXPECT_TRUE(defaults->values.contains(GlobalShortcuts::defaultsKey(vorloMuteShortcut)));
    // The update check started: one request to the feed.
    ASSERT_EQ(feed->requests.size(), 1u);
    EXPECT_TRUE(feed->requests.front().url.path().endsWith(QStringLiteral("/releases/version.json")));
}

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
    app.statusBarMenu->hide();
}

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
    tray->click(click(Button::Left, Qt::ControlModifier));
    ASSERT_TRUE(chat->hidden);
    UserSettings::shared().setVorloIsOn(false); // the switch's binding; its step is still to come

    testing::internal::CaptureStdout();
    app.applicationWillTerminate();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Turn Off --------------\n");
    EXPECT_FALSE(chat->hidden);
    EXPECT_FALSE(UserSettings::shared().vorloIsOn());
    EXPECT_TRUE(ModeRecord::load().empty());
}

// What a run killed with the mode on left is undone at the next start, right
// after the flag is stored off and before anything else; the icon shows off.
TEST_F(AppDelegateTest, StartUpUndoesTheModeThatAKilledRunLeftOn) {
    const QString centre = QStringLiteral("com.apple.notificationcenterui");
    domains->preset(centre, QStringLiteral("doNotDisturb"), true);
    hw->changeMute(10, kAudioObjectPropertyScopeOutput, 1);
    defaults->preset(QStringLiteral("vorlo"), true);
    defaults->preset(ModeRecord::key(),
                     QVariantMap{{"options", QVariantList{"hideDesktop", "disableNotification", "hideApps",
                                                          "muteSpeaker"}},
                                 {"speakers", QVariantList{"speaker-uid"}},
                                 {"windows", QVariantList{7, 9}}});

    testing::internal::CaptureStdout();
    launch();
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with(
        "Undoing the presentation mode that the previous run left on\n"));
    EXPECT_EQ(workspace->unhiddenWindows, (std::vector<std::vector<std::uint32_t>>{{7, 9}}));
    EXPECT_TRUE(workspace->calls.empty()) << "only the recorded windows are shown";
    EXPECT_FALSE(domains->domains.value(centre).value(QStringLiteral("doNotDisturb")).toBool());
    EXPECT_EQ(hw->devices[10].outputMute, 0u);
    ASSERT_GE(defaults->writes.size(), 2u);
    EXPECT_EQ(defaults->writes[0].key, QStringLiteral("vorlo"));
    EXPECT_EQ(defaults->writes[1].key, ModeRecord::key()) << "the record is undone right after the reset";
    EXPECT_FALSE(defaults->values.contains(ModeRecord::key()));
    EXPECT_EQ(tray->images.back(), named("menubar-off"));
}

TEST_F(AppDelegateTest, LeftClicksToggleThePopoverAndTheMenuGivesWayAgainWhenClosed) {
    AppDelegate& app = launch();
    tray->click(click(Button::Left));
    EXPECT_FALSE(app.popover->isVisible()) << "the start-up popover stayed open";
    tray->click(click(Button::Left));
    EXPECT_TRUE(app.popover->isVisible());
    EXPECT_EQ(app.popover->pos(), popoverPosition({340, 400}, QRect(1000, 0, 22, 22), {},
                                                  app.popover->screen()->availableGeometry()));
    tray->click(click(Button::Left));
    EXPECT_FALSE(app.popover->isVisible());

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
    for (const char* expected : {"menubar-on", "menubar-off", "menubar-on"}) {
        CoreVorlo().toogle();
        CoreVorlo().execute();
        ASSERT_FALSE(tray->images.empty());
        EXPECT_EQ(tray->images.back(), named(expected));
    }
    EXPECT_EQ(tray->images.size(), 3u);
}

TEST_F(AppDelegateTest, AnActivationRecordsTheFrontmostApplicationAndClosesThePopover) {
    AppDelegate& app = launch();
    ASSERT_TRUE(app.popover->isVisible());
    workspace->activate(chat);
    EXPECT_FALSE(app.popover->isVisible());
    EXPECT_TRUE(sameApplication(lastFrontMostApp(), chat));
}

TEST_F(AppDelegateTest, PreferencesAreBroughtForwardWhileOpenAndMadeAfreshOnceClosed) {
    AppDelegate& app = launch();
    app.openPreferenceWindow();
    ASSERT_TRUE(app.preferenceView);
    const QPointer<QWidget> first = app.preferenceView->window;
    app.openPreferenceWindow();
    EXPECT_EQ(app.preferenceView->window, first) << "an open window was replaced";

    app.preferenceView->prefsWindowDelegate->windowIsOpen = false; // the user closed it
    app.openPreferenceWindow();
    EXPECT_NE(app.preferenceView->window, first);
    EXPECT_TRUE(app.preferenceView->prefsWindowDelegate->windowIsOpen);
    delete first.data();
    delete app.preferenceView->window.data();
}

TEST_F(AppDelegateTest, TerminationSwitchesAnActiveModeOffAndLeavesAnInactiveOneAlone) {
    AppDelegate& app = launch();
    tray->images.clear();
    app.applicationWillTerminate();
    EXPECT_TRUE(tray->images.empty()) << "the mode was switched while off";
    EXPECT_TRUE(workspace->calls.empty());

    tray->click(click(Button::Left, Qt::ControlModifier));
    ASSERT_TRUE(UserSettings::shared().vorloIsOn());
    ASSERT_TRUE(chat->hidden);
    app.applicationWillTerminate();
    EXPECT_FALSE(UserSettings::shared().vorloIsOn());
    EXPECT_FALSE(chat->hidden) << "the hidden application stayed hidden";
    EXPECT_EQ(tray->images.back(), named("menubar-off"));
}

struct PlacementCase {
    const char* name;
    std::optional<QRect> icon;
    QPoint cursor;
    QPoint expected;
};

class PopoverPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PopoverPlacementTest, PlacesThePopoverByTheIconAndKeepsItOnScreen) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(popoverPosition({340, 400}, c.icon, c.cursor, QRect(0, 0, 1280, 800)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PopoverPlacementTest,
    ::testing::Values(PlacementCase{"underTheIcon", QRect(600, 0, 22, 22), {}, {440, 22}},
                      PlacementCase{"aboveAtTheBottom", QRect(600, 776, 22, 24), {}, {440, 376}},
                      PlacementCase{"keptOnTheRight", QRect(1257, 1, 22, 22), {}, {940, 23}},
                      PlacementCase{"keptOnTheLeft", QRect(0, 0, 22, 22), {}, {0, 22}},
                      PlacementCase{"atTheCursor", std::nullopt, QPoint(500, 10), {330, 11}},
                      PlacementCase{"atTheCursorNearTheBottom", std::nullopt, QPoint(500, 790), {330, 390}},
                      PlacementCase{"leftPanelLowerHalf", QRect(0, 500, 24, 24), {}, {0, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
