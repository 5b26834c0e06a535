/*
 * Turns key combinations into passive grabs on the root window, one for each keycode that types
 * the combination's key and each Caps Lock and Num Lock state, and reports presses of grabbed
 * combinations through onPressed. grab() resolves the keycodes and the Num Lock bit that
 * loadKeyboardMapping() read, sends the grab requests and records a Grab only when every request
 * succeeded. Both event paths end in keyPressed(), which matches a press to a Grab and marks it as
 * a repeat using the held and last-release state that keyReleased() keeps. A keyboard mapping
 * change reloads the mapping and regrabs everything, but only when keycodes or the Num Lock bit
 * moved.
 */
#include "platform/shortcuts/X11KeyGrabber.h"

#include "platform/Logging.h"
#include "platform/shortcuts/KeyTable.h"
#include "platform/x11/Xcb.h"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>
#include <algorithm>
#include <xcb/xcb_keysyms.h>

namespace platform {

namespace {

// The X protocol error code a grab request gets when another client already grabs the same key and
// modifiers.
constexpr std::uint8_t kBadAccess = 10;
// Only these bits of an event's state are compared with a grab, so Caps Lock, Num Lock and other
// bits never stop a press from matching.
constexpr std::uint16_t kComboModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

X11KeyGrabber::X11KeyGrabber(xcb_connection_t* connection, xcb_window_t root)
    : m_connection(connection), m_root(root) {
    // Must run before any grab: keycodesFor() needs m_symbols and the grab requests need
    // m_numLockMask.
    loadKeyboardMapping();
}

X11KeyGrabber::~X11KeyGrabber() {
    // On a broken connection no request can be sent, so the grabs are not released.
    if (!xcb_connection_has_error(m_connection)) {
        for (const Grab& grab : m_grabs)
            ungrabKeys(grab, m_numLockMask);
        xcb_flush(m_connection);
    }
    if (m_symbols) xcb_key_symbols_free(m_symbols);
}

void X11KeyGrabber::loadKeyboardMapping() {
    // Runs again on every mapping change, so the previous table is freed first.
    if (m_symbols) xcb_key_symbols_free(m_symbols);
    m_symbols = xcb_key_symbols_alloc(m_connection);
    // Reset first, so a keyboard without a Num Lock key ends with 0 and only the Caps Lock
    // variants are grabbed.
    m_numLockMask = 0;
    if (xcb_connection_has_error(m_connection)) return;

    // Num Lock's modifier bit is whichever modifier row holds a Num Lock key.
    const xcb::Reply<xcb_keycode_t> numLock(xcb_key_symbols_get_keycode(m_symbols, XK_Num_Lock));
    const auto mapping = xcb::reply(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!numLock || !mapping) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    // The map has 8 rows of keycodes_per_modifier entries, and 0 marks an unused slot; a Num Lock
    // keycode in row 4 gives the mask 1 << 4 = 0x10.
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            // The list of Num Lock keycodes ends at XCB_NO_SYMBOL.
            for (const xcb_keycode_t* n = numLock.get(); code != 0 && *n != XCB_NO_SYMBOL; ++n)
                if (*n == code) m_numLockMask = std::uint16_t(1u << modifier);
        }
}

// With the mask 0x10 this gives {0, Lock, 0x10, 0x10 | Lock}; with no Num Lock bit, or one equal
// to Lock, only {0, Lock}.
std::vector<std::uint16_t> X11KeyGrabber::lockVariants(std::uint16_t numLockMask) {
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLockMask && numLockMask != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLockMask);
        variants.push_back(numLockMask | XCB_MOD_MASK_LOCK);
    }
    return variants;
}

// Several keycodes can type one keysym; each is kept once. The result is empty when the
// combination's key is unknown or no key of the mapping types it.
std::vector<xcb_keycode_t> X11KeyGrabber::keycodesFor(const KeyCombo& combo) const {
    std::vector<xcb_keycode_t> keycodes;
    const keytable::Key* key = keytable::byCarbonKeyCode(combo.carbonKeyCode);
    if (!key) return keycodes;
    const xcb::Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(m_symbols, key->keysym));
    for (const xcb_keycode_t* c = codes.get(); c && *c != XCB_NO_SYMBOL; ++c)
        if (std::find(keycodes.begin(), keycodes.end(), *c) == keycodes.end()) keycodes.push_back(*c);
    return keycodes;
}

KeyGrabber::GrabResult X11KeyGrabber::grab(const KeyCombo& combo) {
    const keytable::Key* key = keytable::byCarbonKeyCode(combo.carbonKeyCode);
    if (!key) return GrabResult::UnknownKey;
    if (xcb_connection_has_error(m_connection)) return GrabResult::Unavailable;
    // Grabbing a combination twice sends nothing and reports success.
    if (std::any_of(m_grabs.begin(), m_grabs.end(), [&](const Grab& g) { return g.combo == combo; }))
        return GrabResult::Grabbed;

    Grab grab{combo, keycodesFor(combo), keytable::xModifiers(combo.carbonModifiers)};
    if (grab.keycodes.empty()) {
        qCWarning(lcShortcuts) << "no key of the current keyboard mapping types" << key->label;
        return GrabResult::UnknownKey;
    }
    const GrabResult result = grabKeys(grab);
    // Only complete grabs are recorded, so ungrab() and keyPressed() never see a failed one.
    if (result == GrabResult::Grabbed) m_grabs.push_back(std::move(grab));
    return result;
}

KeyGrabber::GrabResult X11KeyGrabber::grabKeys(Grab& grab) {
    std::vector<xcb_void_cookie_t> cookies;
    // One checked request per keycode and variant, so 2 keycodes and 4 variants make 8; all are
    // sent before any is checked.
    for (xcb_keycode_t code : grab.keycodes)
        for (std::uint16_t lock : lockVariants(m_numLockMask))
            cookies.push_back(xcb_grab_key_checked(m_connection, 0, m_root, grab.modifiers | lock, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool heldElsewhere = false, failed = false;
    for (const xcb_void_cookie_t& cookie : cookies) {
        const xcb::Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        if (!error) continue;
        if (error->error_code == kBadAccess)
            heldElsewhere = true;
        else
            failed = true;
    }
    // A broken connection yields no error replies, so it is checked separately.
    if (!heldElsewhere && !failed && !xcb_connection_has_error(m_connection)) return GrabResult::Grabbed;

    // Undo the variants that did succeed; ungrabbing never touches another
    // client's grab.
    ungrabKeys(grab, m_numLockMask);
    xcb_flush(m_connection);
    // A BadAccess on any variant wins over other errors.
    if (heldElsewhere) return GrabResult::HeldByAnotherClient;
    qCWarning(lcShortcuts) << "the X server refused to grab" << keytable::displayText(grab.combo);
    return GrabResult::Unavailable;
}

void X11KeyGrabber::ungrab(const KeyCombo& combo) {
    const auto it =
        std::find_if(m_grabs.begin(), m_grabs.end(), [&](const Grab& g) { return g.combo == combo; });
    if (it == m_grabs.end()) return;
    if (!xcb_connection_has_error(m_connection)) {
        ungrabKeys(*it, m_numLockMask);
        xcb_flush(m_connection);
    }
    // The key's held state goes with its grab, so a later grab of the same key does not start out
    // held.
    for (xcb_keycode_t code : it->keycodes)
        m_held.erase(code);
    m_grabs.erase(it);
}

// The mask is a parameter so a mapping change can release grabs made under the Num Lock bit before
// the reload.
void X11KeyGrabber::ungrabKeys(const Grab& grab, std::uint16_t numLockMask) {
    for (xcb_keycode_t code : grab.keycodes)
        for (std::uint16_t lock : lockVariants(numLockMask))
            xcb_ungrab_key(m_connection, code, m_root, grab.modifiers | lock);
}

void X11KeyGrabber::handleEvent(const xcb_generic_event_t& event) {
    // The high bit marks an event sent by another client; it is stripped so such events are
    // matched too.
    switch (event.response_type & ~0x80) {
    case XCB_KEY_PRESS:
        keyPressed(reinterpret_cast<const xcb_key_press_event_t&>(event), Road::Grab);
        break;
    case XCB_KEY_RELEASE:
        keyReleased(reinterpret_cast<const xcb_key_release_event_t&>(event));
        break;
    case XCB_MAPPING_NOTIFY: {
        const auto& notify = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
        // A pointer mapping changes neither keycodes nor modifiers.
        if (notify.request == XCB_MAPPING_POINTER) break;
        // Key codes and the Num Lock bit may have moved. Regrab only when they
        // did: between an ungrab and the next grab a press would go to the
        // focused window, and servers announce mapping changes that change
        // nothing for us (the first keys of another keyboard, for one).
        const std::uint16_t oldNumLock = m_numLockMask;
        loadKeyboardMapping();
        const bool unchanged = m_numLockMask == oldNumLock &&
                               std::all_of(m_grabs.begin(), m_grabs.end(),
                                           [&](const Grab& g) { return keycodesFor(g.combo) == g.keycodes; });
        if (unchanged) break;
        std::vector<Grab> old;
        // Emptying m_grabs first lets grab() below treat each combination as new and record it
        // again; combinations that fail are dropped.
        old.swap(m_grabs);
        for (const Grab& grab : old)
            ungrabKeys(grab, oldNumLock);
        // Held and release state refer to the old keycodes.
        m_held.clear();
        m_lastRelease.clear();
        for (const Grab& grab : old) {
            const GrabResult result = this->grab(grab.combo);
            if (result != GrabResult::Grabbed)
                qCWarning(lcShortcuts) << "after the keyboard mapping changed,"
                                       << keytable::displayText(grab.combo) << "could not be grabbed again";
        }
        xcb_flush(m_connection);
        break;
    }
    default:
        break;
    }
}

bool X11KeyGrabber::handleWindowEvent(const xcb_generic_event_t& event) {
    switch (event.response_type & ~0x80) {
    case XCB_KEY_PRESS:
        // True tells the caller to keep the press from the window.
        return keyPressed(reinterpret_cast<const xcb_key_press_event_t&>(event), Road::Window);
    case XCB_KEY_RELEASE:
        keyReleased(reinterpret_cast<const xcb_key_release_event_t&>(event));
        return false;
    default:
        return false;
    }
}

bool X11KeyGrabber::keyPressed(const xcb_key_press_event_t& event, Road road) {
    const std::uint16_t modifiers = event.state & kComboModifiers;
    const auto it = std::find_if(m_grabs.begin(), m_grabs.end(), [&](const Grab& g) {
        return g.modifiers == modifiers &&
               std::find(g.keycodes.begin(), g.keycodes.end(), event.detail) != g.keycodes.end();
    });
    if (it == m_grabs.end()) return false;
    // Without detectable auto-repeat each repeat is a release and a press
    // with one time stamp; with it the server repeats presses alone, so a key
    // is held until its release. The grab keeps that release for us, but a
    // window of ours may close before it comes: only presses through the grab
    // count as held.
    const auto released = m_lastRelease.find(event.detail);
    // A release at time 5000 followed by a press at 5000 is a repeat.
    bool repeat = released != m_lastRelease.end() && released->second == event.time;
    if (road == Road::Grab) {
        // A key seen for the first time gets an entry that starts as not held.
        bool& held = m_held[event.detail];
        repeat = repeat || held;
        held = true;
    }
    // Without a receiver the press is not consumed, so a window still gets it.
    if (!onPressed) return false;
    const KeyPress press{it->combo, event.time, repeat}; // the action may ungrab it
    return onPressed(press);
}

void X11KeyGrabber::keyReleased(const xcb_key_release_event_t& event) {
    m_held.erase(event.detail);
    // Recorded for the repeat test in keyPressed().
    m_lastRelease[event.detail] = event.time;
}

} // namespace platform
