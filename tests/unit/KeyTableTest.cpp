// The one table between stored key codes, X key symbols and Qt keys.
#include "platform/shortcuts/KeyTable.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>
#include <gtest/gtest.h>
#include <set>
#include <xcb/xproto.h>

namespace {

using namespace platform;
namespace kt = platform::keytable;

// Every code, X symbol and Qt key must be unique across the table; a shifted Qt key shares the Qt
// set, so it cannot clash with any other key's Qt key either.
TEST(KeyTableTest, CodesSymbolsAndQtKeysAreEachUsedOnce) {
    std::set<int> codes, qtKeys;
    std::set<std::uint32_t> symbols;
    for (const kt::Key& key : kt::keys()) {
        SCOPED_TRACE(key.label);
        EXPECT_TRUE(codes.insert(key.carbonKeyCode).second);
        EXPECT_TRUE(symbols.insert(key.keysym).second);
        EXPECT_TRUE(qtKeys.insert(key.qtKey).second);
        if (key.qtShiftedKey) {
            EXPECT_TRUE(qtKeys.insert(key.qtShiftedKey).second);
        }
    }
}

TEST(KeyTableTest, CoversTheWholeUsLayout) {
    // Letters, digits and F-keys by their X symbols: the table must hold each.
    const auto hasSymbol = [](std::uint32_t keysym) {
        for (const kt::Key& key : kt::keys())
            if (key.keysym == keysym) return true;
        return false;
    };
    // These loops step through keysym values by one, which works because letters, digits and F1 to
    // F20 are consecutive values in keysymdef.h.
    for (std::uint32_t s = XK_a; s <= XK_z; ++s)
        EXPECT_TRUE(hasSymbol(s)) << s;
    for (std::uint32_t s = XK_0; s <= XK_9; ++s)
        EXPECT_TRUE(hasSymbol(s)) << s;
    for (std::uint32_t s = XK_F1; s <= XK_F20; ++s)
        EXPECT_TRUE(hasSymbol(s)) << s;
    for (std::uint32_t s :
         {XK_minus, XK_equal,  XK_bracketleft, XK_bracketright, XK_backslash, XK_semicolon, XK_apostrophe,
          XK_comma, XK_period, XK_slash,       XK_grave,        XK_Left,      XK_Right,     XK_Up,
          XK_Down,  XK_space,  XK_Return,      XK_Tab,          XK_Escape,    XK_BackSpace, XK_Delete})
        EXPECT_TRUE(hasSymbol(s)) << s;
}

// One expected row: a code, the X symbol it must map to, and a Qt key that must find the same
// table entry.
struct Mapping {
    int carbonKeyCode;
    std::uint32_t keysym;
    int qtKey;
};

// The classic virtual key codes, which are positions on the keyboard and not
// in alphabetical order.
class KeyTableMappingTest : public ::testing::TestWithParam<Mapping> {};

TEST_P(KeyTableMappingTest, CodeSymbolAndQtKeyAgree) {
    const kt::Key* key = kt::byCarbonKeyCode(GetParam().carbonKeyCode);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->keysym, GetParam().keysym);
    // byQtKey must return the very same entry; rows such as Key_Exclam for XK_1 or Key_Backtab for
    // XK_Tab show that shifted Qt keys lead to the unshifted key's entry.
    EXPECT_EQ(kt::byQtKey(GetParam().qtKey), key);
}

INSTANTIATE_TEST_SUITE_P(
    VirtualKeyCodes, KeyTableMappingTest,
    ::testing::Values(
        Mapping{0x00, XK_a, Qt::Key_A}, Mapping{0x2E, XK_m, Qt::Key_M}, Mapping{0x06, XK_z, Qt::Key_Z},
        Mapping{0x10, XK_y, Qt::Key_Y}, Mapping{0x1D, XK_0, Qt::Key_0}, Mapping{0x16, XK_6, Qt::Key_6},
        Mapping{0x17, XK_5, Qt::Key_5}, Mapping{0x12, XK_1, Qt::Key_Exclam},
        Mapping{0x1B, XK_minus, Qt::Key_Underscore}, Mapping{0x32, XK_grave, Qt::Key_AsciiTilde},
        Mapping{0x27, XK_apostrophe, Qt::Key_QuoteDbl}, Mapping{0x2C, XK_slash, Qt::Key_Question},
        Mapping{0x7A, XK_F1, Qt::Key_F1}, Mapping{0x78, XK_F2, Qt::Key_F2},
        Mapping{0x6F, XK_F12, Qt::Key_F12}, Mapping{0x5A, XK_F20, Qt::Key_F20},
        Mapping{0x7B, XK_Left, Qt::Key_Left}, Mapping{0x7E, XK_Up, Qt::Key_Up},
        Mapping{0x24, XK_Return, Qt::Key_Enter}, Mapping{0x30, XK_Tab, Qt::Key_Backtab},
        Mapping{0x33, XK_BackSpace, Qt::Key_Backspace}, Mapping{0x75, XK_Delete, Qt::Key_Delete},
        Mapping{0x35, XK_Escape, Qt::Key_Escape}, Mapping{0x31, XK_space, Qt::Key_Space}));

TEST(KeyTableTest, KeysOutsideTheTableAreUnknown) {
    // Codes the table does not hold, including negative ones and those past its range, give
    // nullptr.
    for (int code :
         {-1, 0x0A /* ISO section */, 0x37 /* Command */, 0x38 /* Shift */, 0x41 /* keypad */, 200})
        EXPECT_EQ(kt::byCarbonKeyCode(code), nullptr) << code;
    // Qt keys with no entry, modifier keys among them, give nullptr too.
    for (int qt : {0, int(Qt::Key_Shift), int(Qt::Key_Meta), int(Qt::Key_VolumeUp), int(Qt::Key_Eacute)})
        EXPECT_EQ(kt::byQtKey(qt), nullptr) << qt;
}

TEST(KeyTableTest, OnlyF1ToF20AreFunctionKeys) {
    // 0x7A and 0x5A are the codes the mapping rows pair with F1 and F20; 0x2E and 0x35 are M and
    // Escape there.
    EXPECT_TRUE(kt::isFunctionKey(0x7A));
    EXPECT_TRUE(kt::isFunctionKey(0x5A));
    EXPECT_FALSE(kt::isFunctionKey(0x2E));
    EXPECT_FALSE(kt::isFunctionKey(0x35));
    EXPECT_FALSE(kt::isFunctionKey(200));
}

TEST(KeyTableTest, ModifiersMapOneToOne) {
    struct Case {
        int carbon;
        std::uint16_t x;
        Qt::KeyboardModifiers qt;
    };
    const Case cases[] = {
        {carbon::cmdKey, XCB_MOD_MASK_4, Qt::MetaModifier},
        {carbon::shiftKey, XCB_MOD_MASK_SHIFT, Qt::ShiftModifier},
        {carbon::optionKey, XCB_MOD_MASK_1, Qt::AltModifier},
        {carbon::controlKey, XCB_MOD_MASK_CONTROL, Qt::ControlModifier},
        {768, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT, Qt::MetaModifier | Qt::ShiftModifier},
        {0, 0, Qt::NoModifier},
    };
    for (const Case& c : cases) {
        // Each case is checked both ways: stored modifier bits to an X modifier mask, and Qt
        // modifiers back to stored bits.
        EXPECT_EQ(kt::xModifiers(c.carbon), c.x) << c.carbon;
        EXPECT_EQ(kt::carbonModifiersFromQt(c.qt), c.carbon) << c.carbon;
    }
    // Bits outside the four (Caps Lock's 1024) grab nothing more.
    EXPECT_EQ(kt::xModifiers(768 | 1024), XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT);
    // The keypad flag has no stored bit and is dropped, leaving Shift alone.
    EXPECT_EQ(kt::carbonModifiersFromQt(Qt::KeypadModifier | Qt::ShiftModifier), carbon::shiftKey);
}

TEST(KeyTableTest, DisplayTextNamesTheLinuxModifiers) {
    // Modifiers always come in the order Ctrl, Alt, Shift, Super, before the key's label; a code
    // not in the table gives an empty string whatever the modifiers.
    EXPECT_EQ(kt::displayText({46, 768}), QStringLiteral("Shift+Super+M"));
    EXPECT_EQ(kt::displayText({0x7A, 0}), QStringLiteral("F1"));
    EXPECT_EQ(
        kt::displayText({0x31, carbon::controlKey | carbon::optionKey | carbon::shiftKey | carbon::cmdKey}),
        QStringLiteral("Ctrl+Alt+Shift+Super+Space"));
    EXPECT_EQ(kt::displayText({200, 768}), QString());
}

} // namespace
