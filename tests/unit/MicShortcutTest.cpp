#include "MicShortcut.h"

#include "AlertMuteView.h"
#include "Constants.h"
#include "Core/MuteMic.h"
#include "platform/clock/FakeClock.h"
#include "platform/launchatlogin/FakeLaunchAtLogin.h"
#include "platform/shortcuts/FakeKeyGrabber.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "platform/windows/FakeWindows.h"
#include "platform/windowserver/FakeWindowServer.h"
#include "support/FakeAudio.h"

#include <QApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

using namespace platform;
using namespace std::chrono_literals;

const QString kRecordKey = QStringLiteral("GlobalShortcut_vorloMuteShortcut");
const QString kDefaultRecord = QStringLiteral("{\"carbonModifiers\":768,\"carbonKeyCode\":46}");

// Notes, at the moment a notice window is shown, whether mic1 is muted then.
class NoticeWatcher final : public QObject {
public:
    explicit NoticeWatcher(FakeAudioHardware& hw) : hw(hw) { qApp->installEventFilter(this); }
    ~NoticeWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<AlertView*>(object))
            shownWhileMic1Muted.push_back(hw.devices[11].inputMute.value_or(0) != 0);
        return false;
    }
    FakeAudioHardware& hw;
    std::vector<bool> shownWhileMic1Muted;
};

class MicShortcutTest : public test::AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        hw->addDevice(11, test::mic("mic1"));
        hw->addDevice(12, test::mic("mic2"));
        hw->defaultInput = 11;
        clock = test::installFake<Clock, FakeClock>();
        defaults = test::installFake<UserDefaults, FakeUserDefaults>();
        // The notice places itself on the main display and sets its window behaviour.
        test::installFake<WindowServer, FakeWindowServer>();
        test::installFake<Windows, FakeWindows>();
        AlertMuteView::resetSharedForTesting();
    }
    void TearDown() override {
        AlertMuteView::resetSharedForTesting();
        AudioTest::TearDown();
    }
    void setMics(std::uint32_t mic1, std::uint32_t mic2) {
        hw->devices[11].inputMute = mic1;
        hw->devices[12].inputMute = mic2;
    }
    std::pair<std::uint32_t, std::uint32_t> mics() {
        return {hw->devices[11].inputMute.value_or(9), hw->devices[12].inputMute.value_or(9)};
    }

    FakeClock* clock = nullptr;
    FakeUserDefaults* defaults = nullptr;
};

struct PressCase {
    const char* name;
    std::uint32_t mic1, mic2;
    bool noticeMute;     // the notice's state: the new state
    std::uint32_t after; // both microphones afterwards
};

class MicShortcutPressTest : public MicShortcutTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(MicShortcutPressTest, ShowsTheNewStateFirstThenSwitchesEveryMicrophone) {
    const PressCase& c = GetParam();
    setMics(c.mic1, c.mic2);
    NoticeWatcher watcher(*hw);

    micShortcutPressed();

    AlertView* notice = AlertMuteView::shared().alertWindow();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->mutestate, c.noticeMute);
    EXPECT_EQ(mics(), std::make_pair(c.after, c.after));
    // The notice was on screen while the devices still had their old state.
    ASSERT_EQ(watcher.shownWhileMic1Muted.size(), 1u);
    EXPECT_EQ(watcher.shownWhileMic1Muted[0], c.mic1 != 0);
}

INSTANTIATE_TEST_SUITE_P(States, MicShortcutPressTest,
                         ::testing::Values(PressCase{"allMuted", 1, 1, false, 0},
                                           PressCase{"someUnmuted", 1, 0, true, 1},
                                           PressCase{"noneMuted", 0, 0, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MicShortcutTest, PressesWhileTheNoticeIsUpAreDroppedForOneSecond) {
    setMics(0, 0);
    micShortcutPressed();
    ASSERT_EQ(mics(), std::make_pair(1u, 1u));

    clock->advance(500ms);
    micShortcutPressed(); // 0.5 s later: dropped
    EXPECT_EQ(mics(), std::make_pair(1u, 1u));
    clock->advance(499ms);
    EXPECT_NE(AlertMuteView::shared().alertWindow(), nullptr) << "closed before 1.0 s";
    micShortcutPressed();
    EXPECT_EQ(mics(), std::make_pair(1u, 1u));

    clock->advance(1ms); // 1.0 s after the accepted press
    EXPECT_EQ(AlertMuteView::shared().alertWindow(), nullptr);
    EXPECT_EQ(clock->pending(), 0u) << "a dropped press scheduled a close of its own";

    micShortcutPressed(); // 1.5 s after the first: accepted
    EXPECT_EQ(mics(), std::make_pair(0u, 0u));
    EXPECT_FALSE(AlertMuteView::shared().alertWindow()->mutestate);
}

// The action reaches the shortcut through the shortcut service, bound to the
// record that registerLaunch() stored at an earlier start.
TEST_F(MicShortcutTest, TheDefaultStoredAtOneStartIsBoundAtTheNext) {
    auto* keys = test::installFake<KeyGrabber, FakeKeyGrabber>();
    test::installFake<LaunchAtLogin, FakeLaunchAtLogin>();
    setMics(0, 0);

    GlobalShortcuts::resetSharedForTesting();
    GlobalShortcuts::shared().onKeyDown(vorloMuteShortcut, [] { micShortcutPressed(); });
    registerLaunch();
    EXPECT_TRUE(keys->grabbed.empty()) << "bound at the start that stored it";

    GlobalShortcuts::resetSharedForTesting(); // the next start
    GlobalShortcuts::shared().onKeyDown(vorloMuteShortcut, [] { micShortcutPressed(); });
    registerLaunch();
    ASSERT_EQ(keys->grabbed, (std::vector<KeyCombo>{{46, 768}}));
    keys->press({46, 768});
    EXPECT_EQ(mics(), std::make_pair(1u, 1u));
    GlobalShortcuts::resetSharedForTesting();
    Service<KeyGrabber>::uninstall();
}

// The action as the shortcut service runs it: one run per physical press,
// whether the press came through the grab or through a popup of ours that
// held the keyboard (or both), and the notice's second still drops presses.
TEST_F(MicShortcutTest, OnePressOneSwitchFromEitherRoadAndTheSecondRuleStays) {
    auto* keys = test::installFake<KeyGrabber, FakeKeyGrabber>();
    defaults->preset(kRecordKey, kDefaultRecord);
    GlobalShortcuts::resetSharedForTesting();
    GlobalShortcuts::shared().onKeyDown(vorloMuteShortcut, [] { micShortcutPressed(); });
    const KeyCombo combo{46, 768};
    setMics(0, 0);

    EXPECT_TRUE(keys->report({combo, 100, false})); // through a window of ours
    EXPECT_TRUE(keys->report({combo, 100, false})); // the same press through the grab
    EXPECT_TRUE(keys->report({combo, 140, true}));  // the key held down
    EXPECT_EQ(mics(), std::make_pair(1u, 1u));
    clock->advance(1000ms);
    EXPECT_EQ(AlertMuteView::shared().alertWindow(), nullptr);
    EXPECT_EQ(mics(), std::make_pair(1u, 1u)) << "a repeat or the second road switched back";

    EXPECT_TRUE(keys->report({combo, 1200, false}));
    EXPECT_EQ(mics(), std::make_pair(0u, 0u));
    clock->advance(500ms);
    EXPECT_TRUE(keys->report({combo, 1700, false})); // a new press within the second: taken, dropped
    EXPECT_EQ(mics(), std::make_pair(0u, 0u));
    clock->advance(500ms);
    EXPECT_TRUE(keys->report({combo, 2300, false}));
    EXPECT_EQ(mics(), std::make_pair(1u, 1u));

    GlobalShortcuts::resetSharedForTesting();
    Service<KeyGrabber>::uninstall();
}

class RegisterLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = test::installFake<UserDefaults, FakeUserDefaults>();
        login = test::installFake<LaunchAtLogin, FakeLaunchAtLogin>();
    }
    FakeUserDefaults* defaults = nullptr;
    FakeLaunchAtLogin* login = nullptr;
};

TEST_F(RegisterLaunchTest, FirstLaunchSwitchesLaunchAtLoginOnOnceAndStoresTheDefault) {
    registerLaunch();
    EXPECT_EQ(login->writes, std::vector<bool>{true});
    EXPECT_EQ(defaults->values.value(kRecordKey), QVariant(kDefaultRecord));
    EXPECT_EQ(defaults->values.value(kRecordKey).typeId(), QMetaType::QString);

    // The user switches it off; later starts leave it off.
    login->setEnabled(false);
    login->writes.clear();
    registerLaunch();
    registerLaunch();
    EXPECT_TRUE(login->writes.empty());
    EXPECT_FALSE(login->enabled);
}

TEST_F(RegisterLaunchTest, AnExistingRecordIsLeftAloneWhateverItHolds) {
    for (const QVariant& stored : {QVariant(QStringLiteral("{\"carbonModifiers\":4352,\"carbonKeyCode\":0}")),
                                   QVariant(QStringLiteral("not json")), QVariant(42)}) {
        defaults->values.clear();
        defaults->preset(kRecordKey, stored);
        defaults->writes.clear();
        registerLaunch();
        EXPECT_EQ(defaults->values.value(kRecordKey), stored);
        for (const auto& w : defaults->writes)
            EXPECT_NE(w.key, kRecordKey);
    }
}

TEST_F(RegisterLaunchTest, AClearedShortcutGetsTheDefaultAgainAtTheNextStart) {
    registerLaunch();
    defaults->removeObjectForKey(kRecordKey); // the user cleared it in the recorder
    registerLaunch();
    EXPECT_EQ(defaults->values.value(kRecordKey), QVariant(kDefaultRecord));
}

// Without a launch-at-login service the first launch is not marked done, so
// a later start with one still switches it on.
TEST_F(RegisterLaunchTest, FirstLaunchWaitsWhileLaunchAtLoginIsUnavailable) {
    Service<LaunchAtLogin>::uninstall();
    registerLaunch();
    EXPECT_FALSE(defaults->boolForKey(firstLaunchDoneKey));
    EXPECT_EQ(defaults->values.value(kRecordKey), QVariant(kDefaultRecord));

    login = test::installFake<LaunchAtLogin, FakeLaunchAtLogin>();
    registerLaunch();
    EXPECT_EQ(login->writes, std::vector<bool>{true});
    EXPECT_TRUE(defaults->boolForKey(firstLaunchDoneKey));
}

} // namespace
