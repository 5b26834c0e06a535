#pragma once

#include "platform/shortcuts/KeyCombo.h"
#include "platform/shortcuts/KeyGrabber.h"
#include "platform/shortcuts/ShortcutName.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace platform {

// Named global shortcuts with one key-down action each. The record of a name
// lives in the user defaults under defaultsKey(name); it is bound when an
// action is registered for the name and when the recorder stores a new one,
// and the store is not watched otherwise.
//
// A bound combination runs its action once per physical press, whichever way
// the press came: through the grab, or through one of our own windows that
// holds the keyboard itself (a popup or a menu, which outrank the grab). Only
// a recorder that is recording keeps the keys for itself.
class GlobalShortcuts {
public:
    enum class SetResult { Stored, Cleared, HeldByAnotherClient, UnknownKey };

    static GlobalShortcuts& shared();
    static void resetSharedForTesting();

    // The user-defaults key of a name's record: a prefix of our own, then the name.
    static QString defaultsKey(const ShortcutName& name);

    // Registers the action for key-downs of the name and binds its stored record.
    void onKeyDown(const ShortcutName& name, std::function<void()> action);
    // The decoded record; none when missing or undecodable.
    std::optional<KeyCombo> shortcut(const ShortcutName& name) const;
    // The recorder's write: stores and binds a new combination at once, or
    // clears record and binding (none). A combination that cannot be grabbed
    // is refused and nothing changes.
    SetResult setShortcut(const ShortcutName& name, std::optional<KeyCombo> combo);

    // A recorder started or ended recording: in between, no action runs.
    void recordingStarted() { ++m_recorders; }
    void recordingEnded() {
        if (m_recorders > 0) --m_recorders;
    }

private:
    KeyGrabber* grabber();
    void bind(const ShortcutName& name);
    bool pressed(const KeyGrabber::KeyPress& press);

    std::map<QString, std::function<void()>> m_actions; // by name
    std::map<QString, KeyCombo> m_bound;                // by name
    int m_recorders = 0;
    std::optional<KeyGrabber::KeyPress> m_lastPress; // the last press that ran actions
};

} // namespace platform
