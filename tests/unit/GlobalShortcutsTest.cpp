// The shortcut policy over the fake grabber: which record binds, when, and
// what the recorder's writes leave in the store and on the keyboard.
#include "platform/shortcuts/GlobalShortcuts.h"

#include "platform/Service.h"
#include "platform/shortcuts/FakeKeyGrabber.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;
using Call = FakeKeyGrabber::Call;
using SetResult = GlobalShortcuts::SetResult;

// The shortcut name under test; the first test pins the store key it maps to.
const ShortcutName kName{QStringLiteral("vorloMuteShortcut")};
// The combination that the default record encodes; kCtrlAltK is the one tests switch to, hold
// elsewhere or press without effect.
const KeyCombo kShiftCmdM{46, carbon::shiftKey | carbon::cmdKey};
const KeyCombo kCtrlAltK{40, carbon::controlKey | carbon::optionKey};
// The exact stored text for kShiftCmdM, pinned by the first test in both directions: encoding
// kShiftCmdM yields modifiers 768 and key code 46, and decoding this text gives kShiftCmdM back.
const QString kDefaultRecord = QStringLiteral("{\"carbonModifiers\":768,\"carbonKeyCode\":46}");

// Each test gets a fresh fake store and fake grabber as services, and the shared facility is reset
// around each test so no grab, callback or recording state carries over.
class GlobalShortcutsTest : public ::testing::Test {
protected:
    // The fakes go in before the reset, so whatever the reset and the later registration touch is
    // the fakes of this test.
    void SetUp() override {
        defaults = test::installFake<UserDefaults, FakeUserDefaults>();
        keys = test::installFake<KeyGrabber, FakeKeyGrabber>();
        GlobalShortcuts::resetSharedForTesting();
    }
    void TearDown() override {
        // The reset comes before the grabber is uninstalled, because the reset lets go of grabs
        // and the press callback through the grabber, as the last test checks.
        GlobalShortcuts::resetSharedForTesting();
        Service<KeyGrabber>::uninstall();
    }

    // The store key for kName, for example GlobalShortcut_vorloMuteShortcut as pinned below.
    QString key() const { return GlobalShortcuts::defaultsKey(kName); }
    // Registering is what reads the stored record and grabs it. Each run of the action bumps
    // calls, so calls counts the runs.
    void registerAction() {
        GlobalShortcuts::shared().onKeyDown(kName, [this] { ++calls; });
    }

    // Pointers to the installed fakes, used to preset records, hold combinations elsewhere, press
    // keys and inspect grabs and writes.
    FakeUserDefaults* defaults = nullptr;
    FakeKeyGrabber* keys = nullptr;
    int calls = 0;
};

// Pins the text of a record and the name of its store key, both as a round trip and as literal
// text.
TEST_F(GlobalShortcutsTest, TheDefaultRecordIsExactlyTheGivenText) {
    EXPECT_EQ(encodeShortcutRecord(kShiftCmdM), kDefaultRecord);
    EXPECT_EQ(decodeShortcutRecord(kDefaultRecord), kShiftCmdM);
    EXPECT_EQ(GlobalShortcuts::defaultsKey(kName), QStringLiteral("GlobalShortcut_vorloMuteShortcut"));
}

// Presetting alone binds nothing; the grab happens at registration. Each press of the grabbed
// combination runs the action, and a combination never grabbed reports false and runs nothing.
TEST_F(GlobalShortcutsTest, AStoredRecordIsBoundWhenTheActionIsRegistered) {
    defaults->preset(key(), kDefaultRecord);
    registerAction();
    EXPECT_EQ(keys->grabbed, std::vector<KeyCombo>{kShiftCmdM});
    EXPECT_TRUE(keys->press(kShiftCmdM));
    EXPECT_TRUE(keys->press(kShiftCmdM));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(keys->press(kCtrlAltK));
    EXPECT_EQ(calls, 2);
}

// With no record the grabber sees no call at all, not even an ungrab, nothing is logged and
// shortcut() reports none.
TEST_F(GlobalShortcutsTest, AMissingRecordIsNoShortcutAndNoLogLine) {
    test::LogCapture log("vorlo.shortcuts");
    registerAction();
    EXPECT_TRUE(keys->calls.empty());
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_FALSE(GlobalShortcuts::shared().shortcut(kName));
}

// A stored value that must not bind, with a reason that also names the test case.
struct BadRecord {
    const char* why;
    QVariant stored;
};

class GlobalShortcutsBadRecordTest : public GlobalShortcutsTest,
                                     public ::testing::WithParamInterface<BadRecord> {};

// For each bad value: no grab, exactly one log line, the value left as it was and no write, so
// reading a bad record never rewrites or removes it.
TEST_P(GlobalShortcutsBadRecordTest, IsNoShortcutWithOneLogLineAndStaysInTheStore) {
    defaults->preset(key(), GetParam().stored);
    test::LogCapture log("vorlo.shortcuts");
    registerAction();
    EXPECT_TRUE(keys->grabbed.empty());
    // The captured lines are printed on failure, to show what was logged instead.
    EXPECT_EQ(log.lines.size(), 1) << log.lines.join('\n').toStdString();
    EXPECT_EQ(defaults->objectForKey(key()), GetParam().stored);
    EXPECT_TRUE(defaults->writes.empty());
}

// The values cover text that is not a JSON object, wrong member types, a fraction, a value that is
// not text, a key code the table lacks and a key code the reason names as the Command key itself.
INSTANTIATE_TEST_SUITE_P(
    Records, GlobalShortcutsBadRecordTest,
    ::testing::Values(
        BadRecord{"not JSON", QStringLiteral("Shift-Command-M")}, BadRecord{"empty text", QStringLiteral("")},
        BadRecord{"an array", QStringLiteral("[768,46]")},
        BadRecord{"a member missing", QStringLiteral("{\"carbonKeyCode\":46}")},
        BadRecord{"a member as text", QStringLiteral("{\"carbonModifiers\":\"768\",\"carbonKeyCode\":46}")},
        BadRecord{"a fraction", QStringLiteral("{\"carbonModifiers\":768,\"carbonKeyCode\":46.5}")},
        BadRecord{"not a text", QVariant(46)},
        BadRecord{"a key the table lacks", QStringLiteral("{\"carbonModifiers\":768,\"carbonKeyCode\":200}")},
        BadRecord{"the Command key itself",
                  QStringLiteral("{\"carbonModifiers\":768,\"carbonKeyCode\":55}")}),
    [](const auto& info) {
        // Builds the case name from the reason by keeping only letters and digits, for example "a
        // member as text" becomes amemberastext.
        std::string name;
        // The cast to unsigned char keeps std::isalnum defined for any byte of the reason.
        for (const char c : std::string(info.param.why))
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name;
    });

// After setShortcut returns Stored, the store holds ctrl and option as modifiers 6144 with key
// code 40. After a reset, registration grabs kCtrlAltK alone, so the user's record, not the
// default, is what a start reads.
TEST_F(GlobalShortcutsTest, TheUsersOwnRecordIsKeptAndBoundAtEveryStart) {
    registerAction();
    ASSERT_EQ(GlobalShortcuts::shared().setShortcut(kName, kCtrlAltK), SetResult::Stored);
    EXPECT_EQ(defaults->objectForKey(key()),
              QStringLiteral("{\"carbonModifiers\":6144,\"carbonKeyCode\":40}"));

    // A later start: a fresh facility reads the user's record, not the default.
    GlobalShortcuts::resetSharedForTesting();
    // The list of calls is cleared so only the calls of the second registration are compared.
    keys->calls.clear();
    registerAction();
    EXPECT_EQ(keys->calls, (std::vector<Call>{{Call::Grab, kCtrlAltK}}));
    EXPECT_TRUE(keys->press(kCtrlAltK));
    EXPECT_EQ(calls, 1);
}

// Clearing removes the key from the store, leaves no grab, and the last grabber call lets go of
// kShiftCmdM, so a press no longer runs the action.
TEST_F(GlobalShortcutsTest, ClearedThenTheDefaultStoredAgainBindsAtTheNextRegistration) {
    defaults->preset(key(), kDefaultRecord);
    registerAction();
    ASSERT_EQ(GlobalShortcuts::shared().setShortcut(kName, std::nullopt), SetResult::Cleared);
    EXPECT_FALSE(defaults->objectForKey(key()).isValid());
    EXPECT_TRUE(keys->grabbed.empty());
    EXPECT_EQ(keys->calls.back(), (Call{Call::Ungrab, kShiftCmdM}));
    EXPECT_FALSE(keys->press(kShiftCmdM));

    // The store is not watched: a record written now binds only when an
    // action is registered again, as at the next start.
    defaults->setObject(encodeShortcutRecord(kShiftCmdM), key());
    EXPECT_TRUE(keys->grabbed.empty());
    GlobalShortcuts::resetSharedForTesting();
    registerAction();
    EXPECT_TRUE(keys->press(kShiftCmdM));
    EXPECT_EQ(calls, 1);
}

// The order is pinned as Grab of the new combination, then Ungrab of the old. With it, the old
// combination is still held when the new grab is refused, as the next test shows.
TEST_F(GlobalShortcutsTest, ANewCombinationIsGrabbedBeforeTheOldOneIsLetGo) {
    defaults->preset(key(), kDefaultRecord);
    registerAction();
    keys->calls.clear();
    ASSERT_EQ(GlobalShortcuts::shared().setShortcut(kName, kCtrlAltK), SetResult::Stored);
    EXPECT_EQ(keys->calls, (std::vector<Call>{{Call::Grab, kCtrlAltK}, {Call::Ungrab, kShiftCmdM}}));
    EXPECT_FALSE(keys->press(kShiftCmdM));
    EXPECT_TRUE(keys->press(kCtrlAltK));
    EXPECT_EQ(calls, 1);
}

// holdElsewhere makes the fake refuse kCtrlAltK. The result is HeldByAnotherClient, the store
// keeps the default record and the old combination still runs the action.
TEST_F(GlobalShortcutsTest, ACombinationHeldElsewhereIsRefusedAndChangesNothing) {
    defaults->preset(key(), kDefaultRecord);
    registerAction();
    keys->holdElsewhere(kCtrlAltK);
    EXPECT_EQ(GlobalShortcuts::shared().setShortcut(kName, kCtrlAltK), SetResult::HeldByAnotherClient);
    EXPECT_EQ(defaults->objectForKey(key()), kDefaultRecord);
    EXPECT_TRUE(keys->press(kShiftCmdM));
    EXPECT_EQ(calls, 1);
}

// A stored combination that cannot be grabbed at registration gives one log line. The record stays
// in the store, so a later start can try it again, and the press does nothing.
TEST_F(GlobalShortcutsTest, AStoredCombinationHeldElsewhereIsLoggedAndStaysStored) {
    defaults->preset(key(), kDefaultRecord);
    keys->holdElsewhere(kShiftCmdM);
    test::LogCapture log("vorlo.shortcuts");
    registerAction();
    EXPECT_EQ(log.lines.size(), 1);
    EXPECT_EQ(defaults->objectForKey(key()), kDefaultRecord);
    EXPECT_FALSE(keys->press(kShiftCmdM));
}

// Key code 200 is refused with UnknownKey before anything is stored and before the grabber sees
// any call.
TEST_F(GlobalShortcutsTest, AKeyTheTableLacksIsRefusedByTheRecorderWrite) {
    registerAction();
    EXPECT_EQ(GlobalShortcuts::shared().setShortcut(kName, KeyCombo{200, carbon::cmdKey}),
              SetResult::UnknownKey);
    EXPECT_FALSE(defaults->objectForKey(key()).isValid());
    EXPECT_TRUE(keys->calls.empty());
}

// With the grabber unavailable, setShortcut still returns Stored and the record decodes back to
// kCtrlAltK.
TEST_F(GlobalShortcutsTest, WithoutAWindowSystemTheRecordIsStillKept) {
    keys->unavailable = true;
    registerAction();
    EXPECT_EQ(GlobalShortcuts::shared().setShortcut(kName, kCtrlAltK), SetResult::Stored);
    EXPECT_EQ(decodeShortcutRecord(defaults->objectForKey(key())), kCtrlAltK);
}

// The action rebinds its own shortcut from inside its callback. The first press runs it once
// without trouble, and the new combination runs it afterwards.
TEST_F(GlobalShortcutsTest, AnActionMayChangeItsOwnShortcutWhileItRuns) {
    defaults->preset(key(), kDefaultRecord);
    GlobalShortcuts::shared().onKeyDown(kName, [&] {
        ++calls;
        GlobalShortcuts::shared().setShortcut(kName, kCtrlAltK);
    });
    EXPECT_TRUE(keys->press(kShiftCmdM));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(keys->press(kCtrlAltK));
    EXPECT_EQ(calls, 2);
}

// Presses as the backend reports them, from the grab or from a window of ours
// that holds the keyboard: which ones run the action, and which ones the
// service takes from the window.
struct PressesCase {
    // The case name, the reports in order, whether recording starts before them, the expected
    // number of runs, and the expected result of report() for each entry.
    const char* name;
    std::vector<KeyGrabber::KeyPress> presses;
    bool recording;
    int runs;
    std::vector<bool> taken;
};

class GlobalShortcutsPressesTest : public GlobalShortcutsTest,
                                   public ::testing::WithParamInterface<PressesCase> {};

TEST_P(GlobalShortcutsPressesTest, RunOncePerPhysicalPressExceptWhileRecording) {
    const PressesCase& c = GetParam();
    defaults->preset(key(), kDefaultRecord);
    registerAction();
    // recordingStarted comes after registration, so the binding already exists and only its runs
    // are suppressed.
    if (c.recording) GlobalShortcuts::shared().recordingStarted();
    std::vector<bool> taken;
    for (const auto& press : c.presses)
        taken.push_back(keys->report(press));
    EXPECT_EQ(calls, c.runs);
    EXPECT_EQ(taken, c.taken);
}

// twoPresses differ in the second field and run twice. In heldDown the later reports carry the
// flag and are taken without running again. In bothRoads the same report arrives twice and runs
// once. While recording, the press is neither taken nor run.
INSTANTIATE_TEST_SUITE_P(
    Presses, GlobalShortcutsPressesTest,
    ::testing::Values(
        PressesCase{"twoPresses", {{kShiftCmdM, 10, false}, {kShiftCmdM, 20, false}}, false, 2, {true, true}},
        PressesCase{"heldDown",
                    {{kShiftCmdM, 10, false}, {kShiftCmdM, 670, true}, {kShiftCmdM, 710, true}},
                    false,
                    1,
                    {true, true, true}},
        PressesCase{"bothRoads", {{kShiftCmdM, 10, false}, {kShiftCmdM, 10, false}}, false, 1, {true, true}},
        PressesCase{"recording", {{kShiftCmdM, 10, false}}, true, 0, {false}}),
    [](const auto& info) { return std::string(info.param.name); });

// A second recordingEnded must not count below zero. If it did, the single recordingStarted that
// follows would not suppress the third press, and calls would be 2 instead of 1.
TEST_F(GlobalShortcutsTest, PressesRunAgainOnceTheRecorderStops) {
    defaults->preset(key(), kDefaultRecord);
    registerAction();
    GlobalShortcuts::shared().recordingStarted();
    EXPECT_FALSE(keys->press(kShiftCmdM));
    GlobalShortcuts::shared().recordingEnded();
    GlobalShortcuts::shared().recordingEnded(); // one end too many changes nothing
    EXPECT_TRUE(keys->press(kShiftCmdM));
    GlobalShortcuts::shared().recordingStarted();
    EXPECT_FALSE(keys->press(kShiftCmdM));
    EXPECT_EQ(calls, 1);
}

// The reset lets go of every grab and clears the grabber's onPressed callback, so a press after a
// reset reaches no stale facility.
TEST_F(GlobalShortcutsTest, AResetFacilityLeavesNoGrabAndNoCallbackBehind) {
    defaults->preset(key(), kDefaultRecord);
    registerAction();
    GlobalShortcuts::resetSharedForTesting();
    EXPECT_TRUE(keys->grabbed.empty());
    EXPECT_FALSE(keys->onPressed);
}

} // namespace
