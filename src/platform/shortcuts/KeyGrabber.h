#pragma once

#include "platform/shortcuts/KeyCombo.h"

#include <cstdint>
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

    // One key-down of a grabbed combination, from the grab or from one of our
    // own windows while it holds the keyboard.
    struct KeyPress {
        KeyCombo combo;
        std::uint32_t time = 0; // the window system's time stamp: one per physical press
        bool repeat = false;    // auto-repeat of a key that is held down
    };

    // Set by GlobalShortcuts; called on the main thread for every key-down of
    // a grabbed combination, repeats included. True when the press belongs to
    // a shortcut, so that the window that received it does not get it too.
    std::function<bool(const KeyPress&)> onPressed;
};

} // namespace platform
