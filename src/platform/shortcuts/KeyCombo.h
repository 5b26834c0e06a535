#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace platform {

// One key combination in the stored record's terms: a virtual key code of
// the US layout and a modifier mask (command 256, shift 512, option 2048,
// control 4096, added together).
struct KeyCombo {
    int carbonKeyCode = 0;
    int carbonModifiers = 0;
    bool operator==(const KeyCombo&) const = default;
};

namespace carbon {
inline constexpr int cmdKey = 256;
inline constexpr int shiftKey = 512;
inline constexpr int optionKey = 2048;
inline constexpr int controlKey = 4096;
} // namespace carbon

// The record as stored in the user defaults: the JSON object text
// {"carbonModifiers":M,"carbonKeyCode":K}, members in that order, no white space.
QString encodeShortcutRecord(const KeyCombo& combo);
// None when the value is not a text holding a JSON object with the two
// integer members.
std::optional<KeyCombo> decodeShortcutRecord(const QVariant& stored);

} // namespace platform
