#pragma once

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace platform {

// A CARDINAL window property: 0 keeps the window shown when its application
// is hidden. Set by markNotHideable(), read by the X11 workspace.
inline constexpr char kNotHideableAtomName[] = "_VORLO_CANHIDE";

// XCB_ATOM_NONE when the server does not answer.
inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false) {
    const auto cookie = xcb_intern_atom(connection, onlyIfExists, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace platform
