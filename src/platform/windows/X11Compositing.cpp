/*
 * Finds the X screen number of the window's root, then asks whether any client owns that screen's
 * compositing selection; a missing connection, screen, atom or reply reads false.
 */
#include "platform/windows/Compositing.h"
#include "platform/x11/Xcb.h"

#include <QByteArray>
#include <QWidget>

namespace platform {

// A compositing manager owns the selection _NET_WM_CM_S<screen> (EWMH).
bool compositingManagerRunning(QWidget& window) {
    xcb_connection_t* c = xcb::qtConnection();
    if (!c) return false;
    const xcb_screen_t* screen = xcb::screenOf(c, xcb_window_t(window.winId()));
    if (!screen) return false;
    // The number is the root's index in the setup list, so the second root gives "_NET_WM_CM_S1".
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++number)
        if (it.data->root == screen->root) break;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(number);
    const xcb_atom_t selection = xcb::internAtom(c, name.constData());
    if (selection == XCB_ATOM_NONE) return false;
    const auto owner =
        xcb::reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    // An owner of XCB_WINDOW_NONE means the selection is free.
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace platform
