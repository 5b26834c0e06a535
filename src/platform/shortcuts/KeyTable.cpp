/*
 * Holds one constant table that links each stored virtual key code to an X key symbol, an
 * unshifted and a shifted Qt key, and a label, and answers lookups by a linear scan. The modifier
 * functions translate the four modifier bits between the stored mask, the X modifier masks and the
 * Qt modifiers, and displayText joins modifiers and label into the recorder's text.
 */
#include "platform/shortcuts/KeyTable.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>
#include <array>
#include <xcb/xproto.h>

namespace platform::keytable {

namespace {

// clang-format off
constexpr std::array kKeys{
    Key{0x00, XK_a, Qt::Key_A, 0, "A"},
    Key{0x0B, XK_b, Qt::Key_B, 0, "B"},
    Key{0x08, XK_c, Qt::Key_C, 0, "C"},
    Key{0x02, XK_d, Qt::Key_D, 0, "D"},
    Key{0x0E, XK_e, Qt::Key_E, 0, "E"},
    Key{0x03, XK_f, Qt::Key_F, 0, "F"},
    Key{0x05, XK_g, Qt::Key_G, 0, "G"},
    Key{0x04, XK_h, Qt::Key_H, 0, "H"},
    Key{0x22, XK_i, Qt::Key_I, 0, "I"},
    Key{0x26, XK_j, Qt::Key_J, 0, "J"},
    Key{0x28, XK_k, Qt::Key_K, 0, "K"},
    Key{0x25, XK_l, Qt::Key_L, 0, "L"},
    Key{0x2E, XK_m, Qt::Key_M, 0, "M"},
    Key{0x2D, XK_n, Qt::Key_N, 0, "N"},
    Key{0x1F, XK_o, Qt::Key_O, 0, "O"},
    Key{0x23, XK_p, Qt::Key_P, 0, "P"},
    Key{0x0C, XK_q, Qt::Key_Q, 0, "Q"},
    Key{0x0F, XK_r, Qt::Key_R, 0, "R"},
    Key{0x01, XK_s, Qt::Key_S, 0, "S"},
    Key{0x11, XK_t, Qt::Key_T, 0, "T"},
    Key{0x20, XK_u, Qt::Key_U, 0, "U"},
    Key{0x09, XK_v, Qt::Key_V, 0, "V"},
    Key{0x0D, XK_w, Qt::Key_W, 0, "W"},
    Key{0x07, XK_x, Qt::Key_X, 0, "X"},
    Key{0x10, XK_y, Qt::Key_Y, 0, "Y"},
    Key{0x06, XK_z, Qt::Key_Z, 0, "Z"},

    Key{0x1D, XK_0, Qt::Key_0, Qt::Key_ParenRight, "0"},
    Key{0x12, XK_1, Qt::Key_1, Qt::Key_Exclam, "1"},
    Key{0x13, XK_2, Qt::Key_2, Qt::Key_At, "2"},
    Key{0x14, XK_3, Qt::Key_3, Qt::Key_NumberSign, "3"},
    Key{0x15, XK_4, Qt::Key_4, Qt::Key_Dollar, "4"},
    Key{0x17, XK_5, Qt::Key_5, Qt::Key_Percent, "5"},
    Key{0x16, XK_6, Qt::Key_6, Qt::Key_AsciiCircum, "6"},
    Key{0x1A, XK_7, Qt::Key_7, Qt::Key_Ampersand, "7"},
    Key{0x1C, XK_8, Qt::Key_8, Qt::Key_Asterisk, "8"},
    Key{0x19, XK_9, Qt::Key_9, Qt::Key_ParenLeft, "9"},

    Key{0x18, XK_equal, Qt::Key_Equal, Qt::Key_Plus, "="},
    Key{0x1B, XK_minus, Qt::Key_Minus, Qt::Key_Underscore, "-"},
    Key{0x21, XK_bracketleft, Qt::Key_BracketLeft, Qt::Key_BraceLeft, "["},
    Key{0x1E, XK_bracketright, Qt::Key_BracketRight, Qt::Key_BraceRight, "]"},
    Key{0x2A, XK_backslash, Qt::Key_Backslash, Qt::Key_Bar, "\\"},
    Key{0x29, XK_semicolon, Qt::Key_Semicolon, Qt::Key_Colon, ";"},
    Key{0x27, XK_apostrophe, Qt::Key_Apostrophe, Qt::Key_QuoteDbl, "'"},
    Key{0x2B, XK_comma, Qt::Key_Comma, Qt::Key_Less, ","},
    Key{0x2F, XK_period, Qt::Key_Period, Qt::Key_Greater, "."},
    Key{0x2C, XK_slash, Qt::Key_Slash, Qt::Key_Question, "/"},
    Key{0x32, XK_grave, Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, "`"},

    Key{0x7A, XK_F1, Qt::Key_F1, 0, "F1"},
    Key{0x78, XK_F2, Qt::Key_F2, 0, "F2"},
    Key{0x63, XK_F3, Qt::Key_F3, 0, "F3"},
    Key{0x76, XK_F4, Qt::Key_F4, 0, "F4"},
    Key{0x60, XK_F5, Qt::Key_F5, 0, "F5"},
    Key{0x61, XK_F6, Qt::Key_F6, 0, "F6"},
    Key{0x62, XK_F7, Qt::Key_F7, 0, "F7"},
    Key{0x64, XK_F8, Qt::Key_F8, 0, "F8"},
    Key{0x65, XK_F9, Qt::Key_F9, 0, "F9"},
    Key{0x6D, XK_F10, Qt::Key_F10, 0, "F10"},
    Key{0x67, XK_F11, Qt::Key_F11, 0, "F11"},
    Key{0x6F, XK_F12, Qt::Key_F12, 0, "F12"},
    Key{0x69, XK_F13, Qt::Key_F13, 0, "F13"},
    Key{0x6B, XK_F14, Qt::Key_F14, 0, "F14"},
    Key{0x71, XK_F15, Qt::Key_F15, 0, "F15"},
    Key{0x6A, XK_F16, Qt::Key_F16, 0, "F16"},
    Key{0x40, XK_F17, Qt::Key_F17, 0, "F17"},
    Key{0x4F, XK_F18, Qt::Key_F18, 0, "F18"},
    Key{0x50, XK_F19, Qt::Key_F19, 0, "F19"},
    Key{0x5A, XK_F20, Qt::Key_F20, 0, "F20"},

    Key{0x7B, XK_Left, Qt::Key_Left, 0, "Left"},
    Key{0x7C, XK_Right, Qt::Key_Right, 0, "Right"},
    Key{0x7D, XK_Down, Qt::Key_Down, 0, "Down"},
    Key{0x7E, XK_Up, Qt::Key_Up, 0, "Up"},
    Key{0x31, XK_space, Qt::Key_Space, 0, "Space"},
    Key{0x24, XK_Return, Qt::Key_Return, 0, "Return"},
    Key{0x30, XK_Tab, Qt::Key_Tab, Qt::Key_Backtab, "Tab"},
    Key{0x35, XK_Escape, Qt::Key_Escape, 0, "Esc"},
    Key{0x33, XK_BackSpace, Qt::Key_Backspace, 0, "Backspace"},
    Key{0x75, XK_Delete, Qt::Key_Delete, 0, "Del"},
};
// clang-format on

} // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const Key> keys() {
    return kKeys;
}

// A linear scan that returns the first entry whose code matches.
const Key* byCarbonKeyCode(int carbonKeyCode) {
    for (const Key& key : kKeys)
        if (key.carbonKeyCode == carbonKeyCode) return &key;
    return nullptr;
}

const Key* byQtKey(int qtKey) {
    // Zero must be refused first: many entries have a shifted key of 0 and would otherwise match.
    if (qtKey == 0) return nullptr;
    // Matching the shifted key maps what Qt reports for a shifted press back to its key: Backtab
    // from Shift+Tab gives the Tab entry, and Exclam from Shift+1 gives the 1 entry.
    for (const Key& key : kKeys)
        if (key.qtKey == qtKey || key.qtShiftedKey == qtKey) return &key;
    // Enter on the main block of some keyboards reports as Qt::Key_Enter.
    if (qtKey == Qt::Key_Enter) return byQtKey(Qt::Key_Return);
    return nullptr;
}

// A code outside the table is not a function key. The range check relies on the X key symbols F1
// to F20 forming one consecutive range.
bool isFunctionKey(int carbonKeyCode) {
    const Key* key = byCarbonKeyCode(carbonKeyCode);
    return key && key->keysym >= XK_F1 && key->keysym <= XK_F20;
}

// Each of the four known bits sets one X modifier, so 256 plus 4096 (command and control) gives
// Mod4 plus Control. Other bits are ignored.
std::uint16_t xModifiers(int carbonModifiers) {
    std::uint16_t mask = 0;
    if (carbonModifiers & carbon::cmdKey) mask |= XCB_MOD_MASK_4;
    if (carbonModifiers & carbon::shiftKey) mask |= XCB_MOD_MASK_SHIFT;
    if (carbonModifiers & carbon::optionKey) mask |= XCB_MOD_MASK_1;
    if (carbonModifiers & carbon::controlKey) mask |= XCB_MOD_MASK_CONTROL;
    return mask;
}

// The same mapping for Qt modifiers: Ctrl+Shift gives 4096 plus 512, which is 4608. Other Qt
// modifiers, such as the keypad one, add nothing.
int carbonModifiersFromQt(Qt::KeyboardModifiers modifiers) {
    int mask = 0;
    if (modifiers & Qt::MetaModifier) mask |= carbon::cmdKey; // Super on X11
    if (modifiers & Qt::ShiftModifier) mask |= carbon::shiftKey;
    if (modifiers & Qt::AltModifier) mask |= carbon::optionKey;
    if (modifiers & Qt::ControlModifier) mask |= carbon::controlKey;
    return mask;
}

// The prefix order is fixed as Ctrl, Alt, Shift, Super, whatever the bits are: 4096 plus 512 with
// the key labelled M gives Ctrl+Shift+M.
QString displayText(const KeyCombo& combo) {
    const Key* key = byCarbonKeyCode(combo.carbonKeyCode);
    // An unknown key gives empty text even when modifiers are set, and the recorder then shows
    // Record Shortcut.
    if (!key) return {};
    QString text;
    if (combo.carbonModifiers & carbon::controlKey) text += QStringLiteral("Ctrl+");
    if (combo.carbonModifiers & carbon::optionKey) text += QStringLiteral("Alt+");
    if (combo.carbonModifiers & carbon::shiftKey) text += QStringLiteral("Shift+");
    if (combo.carbonModifiers & carbon::cmdKey) text += QStringLiteral("Super+");
    // The label is plain ASCII text from the table, read as Latin-1.
    return text + QLatin1String(key->label);
}

} // namespace platform::keytable
