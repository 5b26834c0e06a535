// Global shortcuts on the real X server of the private session: key presses
// come from XTEST as from a keyboard, and a second X client competes for the
// same combination.
#include "platform/shortcuts/X11KeyGrabber.h"
#include "platform/x11/X11Connection.h"

#include "platform/Service.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/shortcuts/KeyTable.h"
#include "platform/shortcuts/ShortcutRecorder.h"
#include "platform/userdefaults/FakeUserDefaults.h"
#include "support/Fakes.h"
#include "support/Wait.h"
#include "support/X11Clients.h"
#include "support/XTestKeys.h"

#include <QPushButton>
#include <QWindow>
#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {

using namespace platform;
using GrabResult = KeyGrabber::GrabResult;

const ShortcutName kName{QStringLiteral("vorloMuteShortcut")};
const KeyCombo kShiftCmdM{46, carbon::shiftKey | carbon::cmdKey};
const QString kDefaultRecord = QStringLiteral("{\"carbonModifiers\":768,\"carbonKeyCode\":46}");

// A grabber on a connection of the test's own, whose events the test pumps
// itself so that it sees every raw press the server sends.
struct PumpedGrabber {
    PumpedGrabber() : c(xcb_connect(nullptr, nullptr)) {
        grabber = std::make_unique<X11KeyGrabber>(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
        grabber->onPressed = [this](const KeyCombo& combo) { actions.push_back(combo); };
    }
    ~PumpedGrabber() {
        grabber.reset();
        xcb_disconnect(c);
    }
    void pump() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const int type = event->response_type & ~0x80;
            if (type == XCB_KEY_PRESS) ++rawPresses;
            if (type == XCB_KEY_RELEASE) ++rawReleases;
            if (type == XCB_MAPPING_NOTIFY) ++mappingNotices;
            grabber->handleEvent(*event);
            std::free(event);
        }
    }
    bool waitFor(const std::function<bool()>& done) {
        return test::waitFor([&] {
            pump();
            return done();
        });
    }

    xcb_connection_t* c;
    std::unique_ptr<X11KeyGrabber> grabber;
    std::vector<KeyCombo> actions;
    int rawPresses = 0, rawReleases = 0, mappingNotices = 0;
};

class X11KeyGrabberTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        defaults = test::installFake<UserDefaults, FakeUserDefaults>();
        GlobalShortcuts::resetSharedForTesting();
    }
    void TearDown() override {
        GlobalShortcuts::resetSharedForTesting();
        Service<KeyGrabber>::uninstall();
        for (xcb_keysym_t k : {XK_m, XK_Shift_L, XK_Super_L})
            keys.up(k);
        setLocks(0);
    }

    // Toggles Num Lock and Caps Lock until the server's state has exactly `locks`.
    void setLocks(std::uint16_t locks) {
        const std::uint16_t numLock = XCB_MOD_MASK_2; // the session's keymap
        const std::pair<std::uint16_t, xcb_keysym_t> lockKeys[] = {{numLock, XK_Num_Lock},
                                                                   {XCB_MOD_MASK_LOCK, XK_Caps_Lock}};
        for (const auto& [mask, keysym] : lockKeys)
            if ((keys.modifierState() & mask) != (locks & mask)) keys.chord({keysym});
        ASSERT_EQ(keys.modifierState() & (numLock | XCB_MOD_MASK_LOCK), locks);
    }

    test::XServer x;
    test::XTestKeys keys{x.c};
    FakeUserDefaults* defaults = nullptr;
};

TEST_F(X11KeyGrabberTest, SuperShiftMReachesTheActionWhateverTheLocks) {
    Service<KeyGrabber>::install(makeX11KeyGrabber(X11Connection::open()));
    defaults->preset(GlobalShortcuts::defaultsKey(kName), kDefaultRecord);
    int calls = 0;
    GlobalShortcuts::shared().onKeyDown(kName, [&] { ++calls; });

    const std::uint16_t locks[] = {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
    for (std::uint16_t lock : locks) {
        SCOPED_TRACE(lock);
        setLocks(lock);
        const int before = calls;
        keys.chord({XK_Super_L, XK_Shift_L, XK_m});
        EXPECT_TRUE(test::waitFor([&] { return calls == before + 1; }));
    }
    setLocks(0);

    // The modifiers must match: Super+M and Shift+M are not the shortcut.
    keys.chord({XK_Super_L, XK_m});
    keys.chord({XK_Shift_L, XK_m});
    test::settle(300);
    EXPECT_EQ(calls, 4);
}

TEST_F(X11KeyGrabberTest, AHeldKeyGivesOneActionPerPhysicalPress) {
    PumpedGrabber p;
    ASSERT_EQ(p.grabber->grab(kShiftCmdM), GrabResult::Grabbed);

    keys.down(XK_Super_L);
    keys.down(XK_Shift_L);
    keys.down(XK_m);
    // The server's auto-repeat runs (660 ms delay, 25 per second here).
    EXPECT_TRUE(p.waitFor([&] { return p.rawPresses >= 4; })) << p.rawPresses;
    keys.up(XK_m);
    EXPECT_TRUE(p.waitFor([&] { return p.rawReleases >= 1 && p.rawPresses > 0; }));
    test::settle(100);
    p.pump();
    EXPECT_EQ(p.actions, std::vector<KeyCombo>{kShiftCmdM});

    // The next physical press counts again.
    keys.down(XK_m);
    keys.up(XK_m);
    EXPECT_TRUE(p.waitFor([&] { return p.actions.size() == 2; }));
}

// Both forms that key repeat takes, fed as events: presses alone (with XKB's
// detectable auto-repeat, as a shared connection may have it) and
// release-press pairs with one time stamp (without it).
TEST_F(X11KeyGrabberTest, BothFormsOfKeyRepeatAreFolded) {
    PumpedGrabber p;
    ASSERT_EQ(p.grabber->grab(kShiftCmdM), GrabResult::Grabbed);
    const xcb_keycode_t m = keys.keycode(XK_m);
    const auto event = [&](std::uint8_t type, xcb_timestamp_t time) {
        xcb_key_press_event_t e{};
        e.response_type = type;
        e.detail = m;
        e.time = time;
        e.root = x.root;
        e.state = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4 | XCB_MOD_MASK_2; // Num Lock on
        p.grabber->handleEvent(reinterpret_cast<const xcb_generic_event_t&>(e));
    };
    event(XCB_KEY_PRESS, 1000);
    event(XCB_KEY_PRESS, 1660);
    event(XCB_KEY_PRESS, 1700);
    event(XCB_KEY_RELEASE, 1720);
    EXPECT_EQ(p.actions.size(), 1u);

    event(XCB_KEY_PRESS, 2000);
    event(XCB_KEY_RELEASE, 2660);
    event(XCB_KEY_PRESS, 2660);
    event(XCB_KEY_RELEASE, 2700);
    event(XCB_KEY_PRESS, 2700);
    event(XCB_KEY_RELEASE, 2710);
    EXPECT_EQ(p.actions.size(), 2u);

    event(XCB_KEY_PRESS, 3000); // a new physical press
    EXPECT_EQ(p.actions.size(), 3u);
}

TEST_F(X11KeyGrabberTest, ACombinationAnotherClientHoldsIsRefusedWithoutPartialGrabs) {
    test::XServer other;
    const xcb_keycode_t m = keys.keycode(XK_m);
    const std::uint16_t shiftSuper = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;
    // The other client holds only the last variant that is tried (Num Lock
    // and Caps Lock on), so the earlier ones have succeeded before the refusal.
    const std::uint16_t lastVariant = shiftSuper | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK;
    ASSERT_EQ(xcb_request_check(other.c, xcb_grab_key_checked(other.c, 0, other.root, lastVariant, m,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
              nullptr);

    PumpedGrabber p;
    EXPECT_EQ(p.grabber->grab(kShiftCmdM), GrabResult::HeldByAnotherClient);

    // Through the policy, as the recorder stores it: refused, nothing stored.
    Service<KeyGrabber>::install(makeX11KeyGrabber(X11Connection::open()));
    EXPECT_EQ(GlobalShortcuts::shared().setShortcut(kName, kShiftCmdM),
              GlobalShortcuts::SetResult::HeldByAnotherClient);
    EXPECT_FALSE(defaults->objectForKey(GlobalShortcuts::defaultsKey(kName)).isValid());

    // Once the other client lets go, a third can take every variant: the
    // refused attempts left no grab behind.
    xcb_ungrab_key(other.c, m, other.root, lastVariant);
    other.sync();
    test::XServer third;
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
    for (std::uint16_t lock : variants) {
        xcb_generic_error_t* error =
            xcb_request_check(third.c, xcb_grab_key_checked(third.c, 0, third.root, shiftSuper | lock, m,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        EXPECT_EQ(error, nullptr) << "variant " << lock << " is still held";
        std::free(error);
        xcb_ungrab_key(third.c, m, third.root, shiftSuper | lock);
    }
    third.sync();
    EXPECT_EQ(p.grabber->grab(kShiftCmdM), GrabResult::Grabbed);
}

TEST_F(X11KeyGrabberTest, AKeyboardMappingChangeGrabsAgain) {
    // A key code that types nothing in the session's keymap.
    const xcb_setup_t* setup = xcb_get_setup(x.c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto all = xcb::reply(xcb_get_keyboard_mapping_reply(
        x.c, xcb_get_keyboard_mapping(x.c, setup->min_keycode, count), nullptr));
    ASSERT_TRUE(all);
    const int perCode = all->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(all.get());
    xcb_keycode_t spare = 0;
    for (int i = count - 1; i > 0 && !spare; --i) {
        bool empty = true;
        for (int j = 0; j < perCode; ++j)
            empty = empty && syms[i * perCode + j] == XCB_NO_SYMBOL;
        if (empty) spare = xcb_keycode_t(setup->min_keycode + i);
    }
    ASSERT_NE(spare, 0);

    PumpedGrabber p;
    ASSERT_EQ(p.grabber->grab(kShiftCmdM), GrabResult::Grabbed);
    const auto pressSpare = [&] {
        keys.down(XK_Super_L);
        keys.down(XK_Shift_L);
        keys.fake(XCB_KEY_PRESS, spare);
        keys.fake(XCB_KEY_RELEASE, spare);
        keys.up(XK_Shift_L);
        keys.up(XK_Super_L);
    };
    pressSpare();
    test::settle(200);
    p.pump();
    EXPECT_TRUE(p.actions.empty());

    // The spare key now types m as well; the grabber hears of it and grabs it.
    std::vector<xcb_keysym_t> typesM(perCode, XCB_NO_SYMBOL);
    typesM[0] = XK_m;
    typesM[1] = XK_M;
    xcb_change_keyboard_mapping(x.c, 1, spare, perCode, typesM.data());
    x.sync();
    const int notices = p.mappingNotices;
    ASSERT_TRUE(p.waitFor([&] { return p.mappingNotices > notices; }));
    pressSpare();
    EXPECT_TRUE(p.waitFor([&] { return p.actions.size() == 1; }));

    const std::vector<xcb_keysym_t> nothing(perCode, XCB_NO_SYMBOL);
    xcb_change_keyboard_mapping(x.c, 1, spare, perCode, nothing.data());
    x.sync();
}

TEST_F(X11KeyGrabberTest, EveryTableKeyTheKeyboardHasCanBeGrabbed) {
    PumpedGrabber p;
    const int modifiers = carbon::controlKey | carbon::optionKey | carbon::shiftKey | carbon::cmdKey;
    for (const keytable::Key& key : keytable::keys()) {
        SCOPED_TRACE(key.label);
        const KeyCombo combo{key.carbonKeyCode, modifiers};
        // The session's keymap has no F13 to F20 keys.
        const bool onKeyboard = keys.keycode(key.keysym) != 0;
        EXPECT_EQ(p.grabber->grab(combo), onKeyboard ? GrabResult::Grabbed : GrabResult::UnknownKey);
        p.grabber->ungrab(combo);
    }
    EXPECT_EQ(p.grabber->grab({200, carbon::cmdKey}), GrabResult::UnknownKey);
}

TEST_F(X11KeyGrabberTest, TheRecorderGetsTheKeysOfACombinationThatIsGrabbed) {
    Service<KeyGrabber>::install(makeX11KeyGrabber(X11Connection::open()));
    defaults->preset(GlobalShortcuts::defaultsKey(kName), kDefaultRecord);
    int calls = 0;
    GlobalShortcuts::shared().onKeyDown(kName, [&] { ++calls; });

    ShortcutRecorder recorder(kName);
    recorder.show();
    ASSERT_TRUE(
        test::waitFor([&] { return recorder.windowHandle() && recorder.windowHandle()->isExposed(); }));
    auto* button = recorder.findChild<QPushButton*>();
    ASSERT_TRUE(button);

    // Recording: the global shortcut's own keys reach the control, not the action.
    button->click();
    ASSERT_TRUE(recorder.isRecording());
    keys.chord({XK_Super_L, XK_Shift_L, XK_m});
    EXPECT_TRUE(test::waitFor([&] { return !recorder.isRecording(); }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(button->text(), QStringLiteral("Shift+Super+M"));

    // A new combination is recorded from real keys and bound at once.
    button->click();
    keys.chord({XK_Control_L, XK_Alt_L, XK_k});
    EXPECT_TRUE(test::waitFor([&] { return !recorder.isRecording(); }));
    EXPECT_EQ(defaults->objectForKey(GlobalShortcuts::defaultsKey(kName)),
              QStringLiteral("{\"carbonModifiers\":6144,\"carbonKeyCode\":40}"));
    keys.chord({XK_Control_L, XK_Alt_L, XK_k});
    EXPECT_TRUE(test::waitFor([&] { return calls == 1; }));
    keys.chord({XK_Super_L, XK_Shift_L, XK_m}); // let go of
    test::settle(200);
    EXPECT_EQ(calls, 1);
}

TEST_F(X11KeyGrabberTest, WithoutAnXServerShortcutsAreOffAndTheRecordIsKept) {
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":999999");
    Service<KeyGrabber>::install(makeX11KeyGrabber(X11Connection::open()));
    qputenv("DISPLAY", display);
    EXPECT_EQ(Service<KeyGrabber>::get().grab(kShiftCmdM), GrabResult::Unavailable);
    GlobalShortcuts::shared().onKeyDown(kName, [] {});
    EXPECT_EQ(GlobalShortcuts::shared().setShortcut(kName, kShiftCmdM), GlobalShortcuts::SetResult::Stored);
    EXPECT_EQ(defaults->objectForKey(GlobalShortcuts::defaultsKey(kName)), kDefaultRecord);
}

} // namespace
