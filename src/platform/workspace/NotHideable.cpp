/*
 * Marks one of this program's own windows with a property that tells the X11 workspace not to hide
 * it, over Qt's X connection.
 */
#include "platform/workspace/NotHideableAtom.h"
#include "platform/workspace/Workspace.h"
#include "platform/x11/Xcb.h"

#include <QWindow>
#include <xcb/xcb.h>

namespace platform {

void markNotHideable(QWindow* window) {
    if (!window) return;
    xcb_connection_t* connection = xcb::qtConnection();
    if (!connection) return; // not on X11: nothing hides our windows
    // An atom of none means the server gave no answer, so nothing is written.
    const xcb_atom_t atom = xcb::internAtom(connection, kNotHideableAtomName);
    if (atom == XCB_ATOM_NONE) {
        qWarning("workspace: cannot mark window as not hideable");
        return;
    }
    // Writes one 32-bit CARDINAL with value 0, replacing any earlier value; the flush sends it at
    // once instead of waiting for Qt's next flush.
    const quint32 canHide = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom,
                        XCB_ATOM_CARDINAL, 32, 1, &canHide);
    xcb_flush(connection);
}

} // namespace platform
