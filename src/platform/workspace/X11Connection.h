#pragma once

#include "platform/x11/Xcb.h"

#include <QByteArray>
#include <initializer_list>
#include <memory>
#include <unordered_set>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace platform {

// The workspace's own connection to the X server, with the atoms it needs.
// Shared by the workspace and every application handle it gives out, so a
// handle kept past the workspace stays safe to use.
class X11Connection {
public:
    // Null (with a log line) when no X server can be reached.
    static std::shared_ptr<X11Connection> open();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* xcb() const { return m_xcb; }
    xcb_ewmh_connection_t* ewmh() { return &m_ewmh; }
    xcb_window_t root() const { return m_root; }
    bool hasError() const { return xcb_connection_has_error(m_xcb) != 0; }
    bool hasResourceExtension() const { return m_hasRes; }
    // This machine's name, to tell local clients from remote ones.
    const QByteArray& hostName() const { return m_hostName; }

    struct Atoms {
        xcb_atom_t wmState = XCB_ATOM_NONE;
        xcb_atom_t wmChangeState = XCB_ATOM_NONE;
        xcb_atom_t wmClientLeader = XCB_ATOM_NONE;
        xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
        xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;
        xcb_atom_t canHide = XCB_ATOM_NONE;
    };
    const Atoms& atoms() const { return m_atoms; }

    // The root window's _NET_ACTIVE_WINDOW, XCB_WINDOW_NONE when unset.
    xcb_window_t activeWindow();
    // The root window's _NET_CLIENT_LIST, in its own order.
    std::vector<xcb_window_t> clientList();

    // Sends a 32-bit client message to the root window, as pagers ask the
    // window manager for a state change. At most five values.
    void sendRootMessage(xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data);

    // Iconify requests the window manager may not have carried out yet, so an
    // unhide that follows at once still reaches those windows.
    void noteIconifyRequested(xcb_window_t window) { m_iconifyRequested.insert(window); }
    bool takeIconifyRequested(xcb_window_t window) { return m_iconifyRequested.erase(window) > 0; }

private:
    X11Connection() = default;

    xcb_connection_t* m_xcb = nullptr;
    std::unordered_set<xcb_window_t> m_iconifyRequested;
    xcb_ewmh_connection_t m_ewmh{};
    bool m_ewmhReady = false;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    int m_screen = 0;
    bool m_hasRes = false;
    QByteArray m_hostName;
    Atoms m_atoms;
};

} // namespace platform
