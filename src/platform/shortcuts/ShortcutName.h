#pragma once

#include <QString>

namespace platform {

// The name under which a global shortcut is registered, recorded and stored.
struct ShortcutName {
    QString rawValue;
    bool operator==(const ShortcutName&) const = default;
};

} // namespace platform
