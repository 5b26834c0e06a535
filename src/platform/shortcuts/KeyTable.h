#pragma once

#include "platform/shortcuts/KeyCombo.h"

#include <QString>
#include <Qt>
#include <cstdint>
#include <span>

// The one table between the stored record's virtual key codes (US layout),
// the X key symbols that are grabbed and the Qt keys that the recorder sees.
namespace platform::keytable {

struct Key {
    int carbonKeyCode;
    std::uint32_t keysym; // X key symbol on an unshifted US keyboard
    int qtKey;            // Qt::Key without Shift
    int qtShiftedKey;     // Qt::Key with Shift on a US layout (0: the same key)
    const char* label;    // how the recorder shows it
};

// Every key of the table.
std::span<const Key> keys();
// Null when the table lacks the key.
const Key* byCarbonKeyCode(int carbonKeyCode);
const Key* byQtKey(int qtKey);

// F1 to F20, the keys that may form a shortcut without a modifier.
bool isFunctionKey(int carbonKeyCode);

// The four modifiers: command = Super (Mod4), option = Alt (Mod1),
// control = Ctrl, shift = Shift. Other bits are dropped.
std::uint16_t xModifiers(int carbonModifiers);
int carbonModifiersFromQt(Qt::KeyboardModifiers modifiers);

// "Ctrl+Alt+Shift+Super+M"; empty when the key is not in the table.
QString displayText(const KeyCombo& combo);

} // namespace platform::keytable
