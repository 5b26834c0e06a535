#pragma once

#include "platform/shortcuts/KeyGrabber.h"
#include "platform/shortcuts/KeyTable.h"

#include <algorithm>
#include <vector>

namespace platform {

// Grabs in memory. Records every grab and ungrab in order; a test presses a
// combination, marks one as held by another client, or takes the window
// system away.
class FakeKeyGrabber final : public KeyGrabber {
public:
    struct Call {
        enum Kind { Grab, Ungrab } kind;
        KeyCombo combo;
        bool operator==(const Call&) const = default;
    };

    GrabResult grab(const KeyCombo& combo) override {
        calls.push_back({Call::Grab, combo});
        if (unavailable) return GrabResult::Unavailable;
        if (!keytable::byCarbonKeyCode(combo.carbonKeyCode)) return GrabResult::UnknownKey;
        if (contains(heldElsewhere, combo)) return GrabResult::HeldByAnotherClient;
        if (!contains(grabbed, combo)) grabbed.push_back(combo);
        return GrabResult::Grabbed;
    }
    void ungrab(const KeyCombo& combo) override {
        calls.push_back({Call::Ungrab, combo});
        std::erase(grabbed, combo);
    }

    // Test control: a key-down as the window system reports it; nothing
    // happens unless the combination is grabbed. Each call is a new physical
    // press unless the time stamp or the repeat flag say otherwise. True when
    // the shortcut service took it.
    bool press(const KeyCombo& combo) { return report({combo, ++lastTime, false}); }
    bool report(const KeyPress& press) {
        if (!contains(grabbed, press.combo) || !onPressed) return false;
        return onPressed(press);
    }
    void holdElsewhere(const KeyCombo& combo) { heldElsewhere.push_back(combo); }

    std::vector<Call> calls;
    std::vector<KeyCombo> grabbed;
    std::vector<KeyCombo> heldElsewhere;
    bool unavailable = false;
    std::uint32_t lastTime = 1000;

private:
    static bool contains(const std::vector<KeyCombo>& list, const KeyCombo& combo) {
        return std::find(list.begin(), list.end(), combo) != list.end();
    }
};

} // namespace platform
