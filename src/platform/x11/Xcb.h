#pragma once

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

// Small xcb helpers shared by the X11 backends.
namespace platform::xcb {

// xcb replies are malloc'ed; this frees them.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, Free>;
template <class T> Reply<T> reply(T* raw) {
    return Reply<T>(raw);
}

// Qt's own connection when the application runs on X11; null otherwise
// (no application object yet, or another platform).
xcb_connection_t* qtConnection();

// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false);

// One property of one window, asked and waited for; null when the window is gone.
Reply<xcb_get_property_reply_t> getProperty(xcb_connection_t* connection, xcb_window_t window,
                                            xcb_atom_t property, xcb_atom_t type, std::uint32_t length);

// An 8-bit property's value; empty when absent, of another format or the window is gone.
QByteArray propertyBytes(const xcb_get_property_reply_t* reply);
// A 32-bit property's values (cardinals, atoms, window ids); empty when absent
// or of another format. A request for one type answers another with no values.
std::vector<std::uint32_t> propertyValues(const xcb_get_property_reply_t* reply);

// The screen numbered `number` in the connection's setup; null when there is none.
xcb_screen_t* screenAt(xcb_connection_t* connection, int number);
// The screen whose root window holds `window`; null when the window is gone.
xcb_screen_t* screenOf(xcb_connection_t* connection, xcb_window_t window);

// A 32-bit client message about `window`, sent to the root window so that the
// window manager acts on it (EWMH/ICCCM requests). At most five values.
void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<std::uint32_t> data);

} // namespace platform::xcb
