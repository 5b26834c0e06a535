#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

// Small xcb helpers shared by the X11 backends.
namespace platform::xcb {

// xcb replies are malloc'ed; this frees them.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> reply(T* raw) { return Reply<T>(raw, &std::free); }

// XCB_ATOM_NONE when the server does not answer.
inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false) {
    const auto cookie = xcb_intern_atom(connection, onlyIfExists, std::uint16_t(std::strlen(name)), name);
    const auto answer = reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A 32-bit client message about `window`, sent to the root window so that the
// window manager acts on it (EWMH/ICCCM requests).
inline void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                       std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (std::uint32_t value : data) {
        if (i == 5) break; // a client message holds five values
        event.data.data32[i++] = value;
    }
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace platform::xcb
