#pragma once

#include "platform/shortcuts/KeyCombo.h"

#include <functional>
#include <memory>

namespace platform {

// The window system's side of the global shortcuts: grab a combination for
// the whole display and report its presses. All policy (names, records,
// when to bind) lives in GlobalShortcuts.
class KeyGrabber {
public:
    enum class GrabResult {
        Grabbed,
        HeldByAnotherClient, // another client already grabbed the combination
        UnknownKey,          // the key table or the keyboard lacks the key
        Unavailable,         // no window system to grab on
    };

    virtual ~KeyGrabber() = default;
    virtual GrabResult grab(const KeyCombo& combo) = 0;
    virtual void ungrab(const KeyCombo& combo) = 0;

    // Set by GlobalShortcuts; called on the main thread once per physical
    // key-down of a grabbed combination (auto-repeat is folded).
    std::function<void(const KeyCombo&)> onPressed;
};

} // namespace platform
