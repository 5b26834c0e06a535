/*
 * Opens the workspace's X connection and prepares what the scans and hides rely on: the root
 * window of the chosen screen, the EWMH atoms, its own atoms, whether X-Resource 1.2 is there, and
 * this machine's name. Any failure up to the EWMH atoms returns null, and the half-built object's
 * destructor releases what was set up. The remaining methods read root properties or send client
 * messages through this one connection.
 */
#include "platform/workspace/X11Connection.h"

#include "platform/workspace/NotHideableAtom.h"

#include <QDebug>
#include <unistd.h>
#include <xcb/res.h>

namespace platform {

std::shared_ptr<X11Connection> X11Connection::open() {
    std::shared_ptr<X11Connection> c(new X11Connection);
    c->m_xcb = xcb_connect(nullptr, &c->m_screen);
    if (xcb_connection_has_error(c->m_xcb)) {
        qWarning() << "workspace: cannot connect to the X server" << qgetenv("DISPLAY")
                   << "- no applications can be listed or hidden";
        return nullptr;
    }

    const xcb_screen_t* screen = xcb::screenAt(c->m_xcb, c->m_screen);
    if (!screen) {
        qWarning() << "workspace: the X server has no screen" << c->m_screen;
        return nullptr;
    }
    c->m_root = screen->root;

    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c->m_xcb, &c->m_ewmh);
    // m_ewmhReady is set only on success, so the destructor wipes the EWMH state only then.
    c->m_ewmhReady = xcb_ewmh_init_atoms_replies(&c->m_ewmh, cookies, nullptr);
    if (!c->m_ewmhReady) {
        qWarning() << "workspace: cannot set up the EWMH atoms";
        return nullptr;
    }

    Atoms& a = c->m_atoms;
    a.wmState = xcb::internAtom(c->m_xcb, "WM_STATE");
    a.wmChangeState = xcb::internAtom(c->m_xcb, "WM_CHANGE_STATE");
    a.wmClientLeader = xcb::internAtom(c->m_xcb, "WM_CLIENT_LEADER");
    a.gtkApplicationId = xcb::internAtom(c->m_xcb, "_GTK_APPLICATION_ID");
    a.kdeDesktopFile = xcb::internAtom(c->m_xcb, "_KDE_NET_WM_DESKTOP_FILE");
    a.canHide = xcb::internAtom(c->m_xcb, kNotHideableAtomName);

    // The X-Resource extension names the local process behind any window,
    // also for clients that do not set _NET_WM_PID. Client ids need 1.2.
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c->m_xcb, &xcb_res_id);
    if (res && res->present) {
        const auto version =
            xcb::reply(xcb_res_query_version_reply(c->m_xcb, xcb_res_query_version(c->m_xcb, 1, 2), nullptr));
        // Version 1.1 fails this test, while 1.2 and 2.0 pass.
        c->m_hasRes = version && (version->server_major > 1 ||
                                  (version->server_major == 1 && version->server_minor >= 2));
    }
    if (!c->m_hasRes)
        qInfo() << "workspace: no X-Resource 1.2 extension; processes are known only from _NET_WM_PID";

    char host[256] = {};
    // Passing one byte less than the buffer keeps its last zero, so a truncated name still ends in
    // NUL.
    if (gethostname(host, sizeof host - 1) == 0) c->m_hostName = QByteArray(host);
    return c;
}

X11Connection::~X11Connection() {
    if (m_ewmhReady) xcb_ewmh_connection_wipe(&m_ewmh);
    if (m_xcb) xcb_disconnect(m_xcb);
}

xcb_window_t X11Connection::activeWindow() {
    xcb_window_t window = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(&m_ewmh, xcb_ewmh_get_active_window(&m_ewmh, m_screen), &window,
                                          nullptr))
        return XCB_WINDOW_NONE;
    return window;
}

std::vector<xcb_window_t> X11Connection::clientList() {
    xcb_ewmh_get_windows_reply_t list;
    // An unset property or an error gives an empty list.
    if (!xcb_ewmh_get_client_list_reply(&m_ewmh, xcb_ewmh_get_client_list(&m_ewmh, m_screen), &list, nullptr))
        return {};
    std::vector<xcb_window_t> windows(list.windows, list.windows + list.windows_len);
    // The reply is freed only after its windows have been copied out.
    xcb_ewmh_get_windows_reply_wipe(&list);
    return windows;
}

void X11Connection::sendRootMessage(xcb_window_t window, xcb_atom_t type,
                                    std::initializer_list<uint32_t> data) {
    xcb::sendToRoot(m_xcb, m_root, window, type, data);
}

} // namespace platform
