#pragma once

#include "platform/shortcuts/KeyGrabber.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

typedef struct _XCBKeySymbols xcb_key_symbols_t;

namespace platform {

// Global shortcuts as passive key grabs on the root window. Each combination
// is grabbed for its modifiers with and without Num Lock and Caps Lock, so the
// lock keys never disable a shortcut. Events come from whoever reads the
// connection, through handleEvent().
//
// A popup or a menu of ours holds the keyboard with an active grab, which
// outranks the passive ones: while it is open the server sends the keys to
// that window, on the toolkit's connection. Those reach us through
// handleWindowEvent(), and a press of a grabbed combination is reported the
// same way.
class X11KeyGrabber : public KeyGrabber {
public:
    X11KeyGrabber(xcb_connection_t* connection, xcb_window_t root);
    ~X11KeyGrabber() override;
    X11KeyGrabber(const X11KeyGrabber&) = delete;
    X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

    GrabResult grab(const KeyCombo& combo) override;
    void ungrab(const KeyCombo& combo) override;

    // Key presses, releases and keyboard mapping changes; the rest is ignored.
    void handleEvent(const xcb_generic_event_t& event);
    // A key event that one of our windows received; true when it is a press
    // of a shortcut, which the window then does not get.
    bool handleWindowEvent(const xcb_generic_event_t& event);

private:
    struct Grab {
        KeyCombo combo;
        std::vector<xcb_keycode_t> keycodes;
        std::uint16_t modifiers = 0;
    };

    GrabResult grabKeys(Grab& grab);
    void ungrabKeys(const Grab& grab, std::uint16_t numLockMask);
    static std::vector<std::uint16_t> lockVariants(std::uint16_t numLockMask);
    std::vector<xcb_keycode_t> keycodesFor(const KeyCombo& combo) const;
    void loadKeyboardMapping();
    enum class Road { Grab, Window };
    bool keyPressed(const xcb_key_press_event_t& event, Road road);
    void keyReleased(const xcb_key_release_event_t& event);

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    xcb_key_symbols_t* m_symbols = nullptr;
    std::uint16_t m_numLockMask = 0;
    std::vector<Grab> m_grabs;
    // Key repeat: a key is held from its press to its release, and a release
    // followed by a press with the same time stamp is the server's repeat.
    std::map<xcb_keycode_t, bool> m_held;
    std::map<xcb_keycode_t, xcb_timestamp_t> m_lastRelease;
};

class X11Connection;

// The Linux backend on the X11 backends' shared connection; a grabber that
// reports Unavailable when there is none (no X server, or not on X11).
std::unique_ptr<KeyGrabber> makeX11KeyGrabber(std::shared_ptr<X11Connection> connection);

} // namespace platform
