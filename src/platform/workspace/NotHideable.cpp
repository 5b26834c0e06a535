#include "platform/workspace/NotHideableAtom.h"
#include "platform/workspace/Workspace.h"
#include "platform/x11/Xcb.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

namespace platform {

void markNotHideable(QWindow* window) {
    if (!window) return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return; // not on X11: nothing hides our windows
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t atom = xcb::internAtom(connection, kNotHideableAtomName);
    if (atom == XCB_ATOM_NONE) {
        qWarning("workspace: cannot mark window as not hideable");
        return;
    }
    const quint32 canHide = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom,
                        XCB_ATOM_CARDINAL, 32, 1, &canHide);
    xcb_flush(connection);
}

} // namespace platform
