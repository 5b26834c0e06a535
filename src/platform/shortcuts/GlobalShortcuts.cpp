/*
 * Keeps named global shortcuts: each name has an action in m_actions and, once bound, a
 * combination in m_bound, while its record lives in the user defaults. onKeyDown and setShortcut
 * bind through the installed KeyGrabber service, whose onPressed callback leads every key-down to
 * pressed, which runs the actions of the matching names. The one shared instance sits in a
 * function-local slot, and resetSharedForTesting takes back its grabs and the callback before
 * destroying it.
 */
#include "platform/shortcuts/GlobalShortcuts.h"

#include "platform/Logging.h"
#include "platform/Service.h"
#include "platform/shortcuts/KeyGrabber.h"
#include "platform/shortcuts/KeyTable.h"
#include "platform/userdefaults/UserDefaults.h"

#include <memory>
#include <vector>

namespace platform {

namespace {

std::unique_ptr<GlobalShortcuts>& sharedSlot() {
    static std::unique_ptr<GlobalShortcuts> instance;
    return instance;
}

} // namespace

// Points the grabber's callback at this object on every call. Returns null when no KeyGrabber
// service is installed, and the callers then update m_bound without grabbing.
KeyGrabber* GlobalShortcuts::grabber() {
    if (!Service<KeyGrabber>::installed()) return nullptr;
    KeyGrabber& keys = Service<KeyGrabber>::get();
    keys.onPressed = [this](const KeyGrabber::KeyPress& press) { return pressed(press); };
    return &keys;
}

GlobalShortcuts& GlobalShortcuts::shared() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<GlobalShortcuts>();
    return *slot;
}

void GlobalShortcuts::resetSharedForTesting() {
    auto& slot = sharedSlot();
    if (slot && Service<KeyGrabber>::installed()) {
        // The grabber outlives this object: take back its grabs and the
        // callback that points here.
        KeyGrabber& keys = Service<KeyGrabber>::get();
        for (const auto& [name, combo] : slot->m_bound)
            keys.ungrab(combo);
        keys.onPressed = nullptr;
    }
    slot.reset();
}

// For the name toggle, the key is GlobalShortcut_toggle.
QString GlobalShortcuts::defaultsKey(const ShortcutName& name) {
    return QStringLiteral("GlobalShortcut_") + name.rawValue;
}

void GlobalShortcuts::onKeyDown(const ShortcutName& name, std::function<void()> action) {
    m_actions[name.rawValue] = std::move(action);
    bind(name);
}

// Reads the store, not m_bound, so a record that could not be grabbed still shows here.
std::optional<KeyCombo> GlobalShortcuts::shortcut(const ShortcutName& name) const {
    return decodeShortcutRecord(userDefaults().objectForKey(defaultsKey(name)));
}

GlobalShortcuts::SetResult GlobalShortcuts::setShortcut(const ShortcutName& name,
                                                        std::optional<KeyCombo> combo) {
    KeyGrabber* keys = grabber();
    const auto bound = m_bound.find(name.rawValue);
    // Clearing removes the record even when nothing was bound, and it always reports Cleared.
    if (!combo) {
        if (bound != m_bound.end()) {
            if (keys) keys->ungrab(bound->second);
            m_bound.erase(bound);
        }
        userDefaults().removeObjectForKey(defaultsKey(name));
        return SetResult::Cleared;
    }
    if (!keytable::byCarbonKeyCode(combo->carbonKeyCode)) return SetResult::UnknownKey;
    // The name is already bound to this combination: the grab stays as it is, and only the record
    // is written again.
    if (bound != m_bound.end() && bound->second == *combo) {
        userDefaults().setObject(encodeShortcutRecord(*combo), defaultsKey(name));
        return SetResult::Stored;
    }
    if (keys) {
        switch (keys->grab(*combo)) {
        case KeyGrabber::GrabResult::Grabbed:
        // Unavailable counts as success here: the combination is stored and kept in m_bound
        // although nothing grabbed it.
        case KeyGrabber::GrabResult::Unavailable:
            break;
        case KeyGrabber::GrabResult::HeldByAnotherClient:
            return SetResult::HeldByAnotherClient;
        case KeyGrabber::GrabResult::UnknownKey:
            return SetResult::UnknownKey;
        }
        // The old combination is dropped only after the new one was grabbed, so a refused grab
        // leaves the old binding in place.
        if (bound != m_bound.end()) keys->ungrab(bound->second);
    }
    m_bound[name.rawValue] = *combo;
    userDefaults().setObject(encodeShortcutRecord(*combo), defaultsKey(name));
    return SetResult::Stored;
}

void GlobalShortcuts::bind(const ShortcutName& name) {
    KeyGrabber* keys = grabber();
    // Any earlier binding of the name goes first, so every early return below leaves the name
    // unbound.
    if (const auto old = m_bound.find(name.rawValue); old != m_bound.end()) {
        if (keys) keys->ungrab(old->second);
        m_bound.erase(old);
    }
    const QVariant stored = userDefaults().objectForKey(defaultsKey(name));
    if (!stored.isValid()) return; // no shortcut set
    const auto combo = decodeShortcutRecord(stored);
    if (!combo) {
        qCWarning(lcShortcuts) << "the stored shortcut for" << name.rawValue
                               << "does not decode; no shortcut";
        return;
    }
    if (!keytable::byCarbonKeyCode(combo->carbonKeyCode)) {
        qCWarning(lcShortcuts) << "the stored shortcut for" << name.rawValue << "names key code"
                               << combo->carbonKeyCode << "that the key table lacks; no shortcut";
        return;
    }
    if (keys) {
        switch (keys->grab(*combo)) {
        case KeyGrabber::GrabResult::Grabbed:
            break;
        case KeyGrabber::GrabResult::HeldByAnotherClient:
            qCWarning(lcShortcuts) << "the shortcut for" << name.rawValue << "is held by another client";
            return;
        case KeyGrabber::GrabResult::UnknownKey: // the backend said why
        // Unlike in setShortcut, an unavailable grabber here leaves the name out of m_bound.
        case KeyGrabber::GrabResult::Unavailable:
            return;
        }
    }
    m_bound[name.rawValue] = *combo;
}

bool GlobalShortcuts::pressed(const KeyGrabber::KeyPress& press) {
    // Returning false lets the press reach the recorder widget that holds the keyboard.
    if (m_recorders > 0) return false; // the recorder records the keys
    // Collected first: an action may rebind shortcuts while it runs.
    std::vector<std::function<void()>> due;
    // Several names may share one combination, and the action of each of them runs.
    for (const auto& [name, bound] : m_bound) {
        if (!(bound == press.combo)) continue;
        const auto action = m_actions.find(name);
        if (action != m_actions.end() && action->second) due.push_back(action->second);
    }
    // False when no bound action matches, so the window that received the key still gets it.
    if (due.empty()) return false;
    // A held key repeats, and a press can reach us both through the grab and
    // through a window of ours: one physical press, one run.
    if (press.repeat) return true;
    if (m_lastPress && m_lastPress->combo == press.combo && m_lastPress->time == press.time) return true;
    // Saved before the actions run, so a second delivery of the same press, with the same
    // combination and time stamp, is dropped by the check above.
    m_lastPress = press;
    for (const auto& action : due)
        action();
    return true;
}

} // namespace platform
