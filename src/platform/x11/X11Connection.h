#pragma once

#include "platform/x11/Xcb.h"

#include <QByteArray>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

class QObject;
class QSocketNotifier;

namespace platform {

// The one connection of the X11 backends to the X server (Qt keeps its own),
// with the atoms they need and one event pump on the main thread. Each
// service registers for the events it wants; the pump hands every event to
// every handler.
//
// Shared by the backends and every application handle they give out, so a
// handle kept past its backend stays safe to use.
class X11Connection {
public:
    using EventHandler = std::function<void(const xcb_generic_event_t&)>;

    // Null (with a log line) when no X server can be reached.
    static std::shared_ptr<X11Connection> open();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* xcb() const { return m_xcb; }
    xcb_ewmh_connection_t* ewmh() { return &m_ewmh; }
    xcb_window_t root() const { return m_root; }
    xcb_screen_t* screen() const { return m_screen; }
    bool hasError() const { return xcb_connection_has_error(m_xcb) != 0; }
    bool hasResourceExtension() const { return m_hasRes; }
    // This machine's name, to tell local clients from remote ones.
    const QByteArray& hostName() const { return m_hostName; }

    struct Atoms {
        xcb_atom_t wmState = XCB_ATOM_NONE;
        xcb_atom_t wmChangeState = XCB_ATOM_NONE;
        xcb_atom_t wmSelection = XCB_ATOM_NONE; // WM_Sn of this screen, owned by its window manager
        xcb_atom_t wmClientLeader = XCB_ATOM_NONE;
        xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
        xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;
        xcb_atom_t canHide = XCB_ATOM_NONE;
        xcb_atom_t rootPixmap = XCB_ATOM_NONE;     // _XROOTPMAP_ID
        xcb_atom_t esetrootPixmap = XCB_ATOM_NONE; // ESETROOT_PMAP_ID
        xcb_atom_t serverTime = XCB_ATOM_NONE;     // ours, only ever appended to with nothing
    };
    const Atoms& atoms() const { return m_atoms; }

    // Events: handlers run on the main thread, in the order they were added,
    // for every event read from the server (errors included, response type 0).
    int addEventHandler(EventHandler handler);
    void removeEventHandler(int id);
    // Adds to the root window's event mask; what other services selected stays.
    void selectRootEvents(uint32_t mask);
    // Reads every event that xcb holds and hands it out. Runs by itself when
    // the socket is readable and before the main thread sleeps; replies read
    // by a request can pull events into xcb's queue without the socket
    // becoming readable again.
    void pump();

    // The server time of the latest property change seen, for requests that
    // window managers weigh by time (activation); XCB_CURRENT_TIME before any.
    xcb_timestamp_t lastServerTime() const { return m_lastTime; }
    // The server's time now, at the cost of a round trip: the latest change
    // seen can be older than the user's last action, and a window manager
    // (mutter) refuses an activation dated before that.
    xcb_timestamp_t currentServerTime();

    // Whether a window manager owns this screen's WM_Sn selection (ICCCM 2.8).
    bool windowManagerRunning();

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
    void startPump();

    xcb_connection_t* m_xcb = nullptr;
    std::unordered_set<xcb_window_t> m_iconifyRequested;
    xcb_ewmh_connection_t m_ewmh{};
    bool m_ewmhReady = false;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_screen_t* m_screen = nullptr;
    int m_screenNumber = 0;
    bool m_hasRes = false;
    QByteArray m_hostName;
    Atoms m_atoms;

    std::map<int, EventHandler> m_handlers;
    int m_nextHandler = 0;
    uint32_t m_rootMask = 0;
    bool m_pumping = false;
    xcb_timestamp_t m_lastTime = XCB_CURRENT_TIME;
    bool m_lostReported = false;
    std::unique_ptr<QObject> m_pumpContext; // owns the socket notifier and the idle hook
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
