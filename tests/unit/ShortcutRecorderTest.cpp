// The recorder control driven with key events, over the fake grabber: what it
// shows, what it stores, and the alert for a combination held elsewhere.
#include "platform/shortcuts/ShortcutRecorder.h"

#include "platform/Service.h"
#include "platform/shortcuts/FakeKeyGrabber.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "support/Fakes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using namespace platform;

// Name under which GlobalShortcuts keeps the record in the defaults and binds the key-down
// handler.
const ShortcutName kName{QStringLiteral("vorloMuteShortcut")};
// Key code plus carbon modifier mask; the tests expect kShiftCmdM to show as "Shift+Super+M" and
// kCtrlAltK as "Ctrl+Alt+K".
const KeyCombo kShiftCmdM{46, carbon::shiftKey | carbon::cmdKey};
const KeyCombo kCtrlAltK{40, carbon::controlKey | carbon::optionKey};

class ShortcutRecorderTest : public ::testing::Test {
protected:
    // The fakes are installed first, then the shared GlobalShortcuts state is reset so no binding
    // or record from an earlier test carries over.
    void SetUp() override {
        defaults = test::installFake<UserDefaults, FakeUserDefaults>();
        keys = test::installFake<KeyGrabber, FakeKeyGrabber>();
        GlobalShortcuts::resetSharedForTesting();
    }
    // The recorder goes first, so anything its destruction does against the shared shortcuts and
    // the grabber happens before that state is reset and the grabber is uninstalled.
    void TearDown() override {
        recorder.reset();
        GlobalShortcuts::resetSharedForTesting();
        Service<KeyGrabber>::uninstall();
    }

    // A stored combination is preset in the defaults before the recorder is built, so the recorder
    // starts with it. The key-down handler counts presses in calls. The recorder is shown because
    // hiding it ends a recording and because the visibility checks need a shown widget.
    void make(std::optional<KeyCombo> stored = std::nullopt) {
        if (stored) defaults->preset(GlobalShortcuts::defaultsKey(kName), encodeShortcutRecord(*stored));
        GlobalShortcuts::shared().onKeyDown(kName, [this] { ++calls; });
        recorder = std::make_unique<ShortcutRecorder>(kName);
        recorder->show();
    }
    // findChild returns the first child of that type, which these tests take to be the main button
    // and the clear button.
    QPushButton* button() const { return recorder->findChild<QPushButton*>(); }
    QToolButton* clearButton() const { return recorder->findChild<QToolButton*>(); }
    QString text() const { return button()->text(); }
    // sendEvent delivers each event synchronously, so the state can be checked right after; in the
    // alert test this call does not return until the modal alert is closed.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(recorder.get(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QCoreApplication::sendEvent(recorder.get(), &up);
    }
    // Read back through GlobalShortcuts rather than the raw defaults value.
    std::optional<KeyCombo> stored() const { return GlobalShortcuts::shared().shortcut(kName); }

    FakeUserDefaults* defaults = nullptr;
    FakeKeyGrabber* keys = nullptr;
    std::unique_ptr<ShortcutRecorder> recorder;
    int calls = 0;
};

TEST_F(ShortcutRecorderTest, ShowsThePlaceholderOrTheStoredCombination) {
    make();
    EXPECT_EQ(text(), QStringLiteral("Record Shortcut"));
    EXPECT_FALSE(clearButton()->isVisible());
    EXPECT_GE(recorder->minimumWidth(), 130);
    EXPECT_GE(recorder->width(), 130);

    // The first recorder and the shared state are dropped so that the second make starts from the
    // preset record, not from what the first one left.
    recorder.reset();
    GlobalShortcuts::resetSharedForTesting();
    make(kShiftCmdM);
    EXPECT_EQ(text(), QStringLiteral("Shift+Super+M"));
    EXPECT_TRUE(clearButton()->isVisible());
}

TEST_F(ShortcutRecorderTest, AClickRecordsTheNextCombinationAndBindsItAtOnce) {
    make(kShiftCmdM);
    button()->click();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(text(), QStringLiteral("Press Shortcut"));

    // A modifier pressed alone keeps the recording going until a full combination arrives.
    press(Qt::Key_Control, Qt::ControlModifier); // modifiers alone wait on
    EXPECT_TRUE(recorder->isRecording());
    press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(text(), QStringLiteral("Ctrl+Alt+K"));
    // The record is stored as a JSON string, the grabber holds only the new combination in place
    // of the old one, and a press of it runs the handler once.
    EXPECT_EQ(defaults->objectForKey(GlobalShortcuts::defaultsKey(kName)),
              QStringLiteral("{\"carbonModifiers\":6144,\"carbonKeyCode\":40}"));
    EXPECT_EQ(keys->grabbed, std::vector<KeyCombo>{kCtrlAltK});
    EXPECT_TRUE(keys->press(kCtrlAltK));
    EXPECT_EQ(calls, 1);
}

// Each case starts a recording with a click and presses once; the stored combination must equal
// the expected code and mask. The Keypad modifier is expected to leave no trace in the mask, and
// Escape or Backspace with a modifier are recorded, unlike the bare keys, which cancel or clear.
TEST_F(ShortcutRecorderTest, KeysBecomeCodesThroughTheUsLayout) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        KeyCombo combo;
    };
    const Case cases[] = {
        {Qt::Key_Exclam, Qt::ShiftModifier | Qt::MetaModifier, {0x12, carbon::shiftKey | carbon::cmdKey}},
        {Qt::Key_Backtab,
         Qt::ShiftModifier | Qt::ControlModifier,
         {0x30, carbon::shiftKey | carbon::controlKey}},
        {Qt::Key_Tab, Qt::AltModifier, {0x30, carbon::optionKey}},
        {Qt::Key_F5, Qt::NoModifier, {0x60, 0}},
        {Qt::Key_Escape, Qt::MetaModifier, {0x35, carbon::cmdKey}},
        {Qt::Key_Backspace, Qt::ControlModifier, {0x33, carbon::controlKey}},
        {Qt::Key_Left, Qt::MetaModifier | Qt::KeypadModifier, {0x7B, carbon::cmdKey}},
    };
    make();
    for (const Case& c : cases) {
        button()->click();
        press(c.key, c.modifiers);
        EXPECT_FALSE(recorder->isRecording()) << c.key;
        EXPECT_EQ(stored(), c.combo) << c.key;
    }
}

// Every one of these presses, including VolumeUp with Meta, leaves the recording running and the
// stored combination unchanged.
TEST_F(ShortcutRecorderTest, ACombinationWithoutSuperCtrlOrAltIsNotTaken) {
    make(kShiftCmdM);
    button()->click();
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_M, Qt::KeyboardModifiers(Qt::NoModifier)},
          std::pair{Qt::Key_M, Qt::KeyboardModifiers(Qt::ShiftModifier)},
          std::pair{Qt::Key_Space, Qt::KeyboardModifiers(Qt::NoModifier)},
          std::pair{Qt::Key_VolumeUp, Qt::KeyboardModifiers(Qt::MetaModifier)}}) {
        press(key, modifiers);
        EXPECT_TRUE(recorder->isRecording()) << key;
    }
    EXPECT_EQ(stored(), kShiftCmdM);
}

// Escape ends the recording without touching the record, and the old grab still fires the handler.
TEST_F(ShortcutRecorderTest, EscapeCancelsAndLeavesTheShortcut) {
    make(kShiftCmdM);
    button()->click();
    press(Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(text(), QStringLiteral("Shift+Super+M"));
    EXPECT_EQ(stored(), kShiftCmdM);
    EXPECT_TRUE(keys->press(kShiftCmdM));
}

// Both ways of clearing must remove the defaults record (an invalid QVariant) and release the
// grab; each pass drops the recorder and the shared state so the next make starts fresh.
TEST_F(ShortcutRecorderTest, BackspaceOrTheClearButtonRemovesRecordAndGrab) {
    for (const bool viaButton : {false, true}) {
        SCOPED_TRACE(viaButton);
        make(kShiftCmdM);
        ASSERT_TRUE(keys->press(kShiftCmdM));
        if (viaButton) {
            clearButton()->click();
        } else {
            button()->click();
            press(Qt::Key_Backspace);
        }
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(text(), QStringLiteral("Record Shortcut"));
        EXPECT_FALSE(defaults->objectForKey(GlobalShortcuts::defaultsKey(kName)).isValid());
        EXPECT_TRUE(keys->grabbed.empty());
        EXPECT_FALSE(keys->press(kShiftCmdM));
        recorder.reset();
        GlobalShortcuts::resetSharedForTesting();
    }
}

// The alert is modal, so the press below blocks inside its event loop. A timer polls every 10 ms
// for a visible message box, copies its texts and accepts it; without it the test would hang.
TEST_F(ShortcutRecorderTest, ACombinationHeldElsewhereIsRefusedWithTheAlertAndRecordingGoesOn) {
    make(kShiftCmdM);
    keys->holdElsewhere(kCtrlAltK);
    button()->click();

    QString alertText, informativeText;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                alertText = box->text();
                informativeText = box->informativeText();
                box->accept();
            }
    });
    closer.start(10);
    press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier); // returns once the alert is closed
    closer.stop();

    EXPECT_EQ(alertText,
              QStringLiteral(
                  "This keyboard shortcut cannot be used as it's already a system-wide keyboard shortcut."));
    EXPECT_EQ(informativeText,
              QStringLiteral(
                  "Most system-wide keyboard shortcuts can be changed in the desktop's keyboard settings."));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(text(), QStringLiteral("Press Shortcut"));
    EXPECT_EQ(stored(), kShiftCmdM);

    // The next combination is taken.
    press(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    // The first combination that is not held elsewhere is taken, with no second click.
    EXPECT_EQ(stored(), (KeyCombo{0x26, carbon::controlKey | carbon::optionKey}));
}

// While it records, a press of the bound shortcut is the recorder's to
// record, not the action's; however the recording ends, the action is back.
TEST_F(ShortcutRecorderTest, TheBoundShortcutIsTheRecordersWhileItRecords) {
    // While recording, the grabber's press must not reach the action, and after Escape the action
    // fires again (calls becomes 1).
    make(kShiftCmdM);
    button()->click();
    EXPECT_FALSE(keys->press(kShiftCmdM)) << "the service took a key the recorder records";
    press(Qt::Key_Escape);
    EXPECT_TRUE(keys->press(kShiftCmdM));
    EXPECT_EQ(calls, 1);

    button()->click();
    // Destroying the recorder in the middle of a recording must also give the key back to the
    // action.
    recorder.reset(); // the preferences window closes while it records
    EXPECT_TRUE(keys->press(kShiftCmdM));
    EXPECT_EQ(calls, 2);
}

// Hiding ends the recording and keeps the stored combination.
TEST_F(ShortcutRecorderTest, HidingTheControlEndsARecording) {
    make(kShiftCmdM);
    button()->click();
    recorder->hide();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stored(), kShiftCmdM);
}

} // namespace
