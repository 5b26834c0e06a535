#include "platform/workspace/X11Application.h"

#include "platform/Logging.h"

#include <QDebug>
#include <cerrno>
#include <cstring>
#include <signal.h>
#include <xcb/xcb_icccm.h>

namespace platform {

X11Application::X11Application(std::shared_ptr<X11Connection> connection, X11AppInfo info,
                               std::shared_ptr<X11Unhider> unhider)
    : m_connection(std::move(connection)), m_info(std::move(info)), m_unhider(std::move(unhider)) {}

bool X11Application::isEqual(const RunningApplication& other) const {
    const auto* x11 = dynamic_cast<const X11Application*>(&other);
    return x11 && x11->m_info.key == m_info.key;
}

bool X11Application::hide() {
    if (m_info.hideableWindows.empty() || !m_connection || m_connection->hasError()) return false;
    if (m_unhider) m_unhider->forget(m_info.hideableWindows);
    // ICCCM 4.1.4: a request to the window manager to iconify.
    for (xcb_window_t w : m_info.hideableWindows) {
        m_connection->sendRootMessage(w, m_connection->atoms().wmChangeState, {XCB_ICCCM_WM_STATE_ICONIC});
        m_connection->noteIconifyRequested(w);
    }
    return xcb_flush(m_connection->xcb()) > 0;
}

bool X11Application::unhide() {
    if (m_info.hideableWindows.empty() || !m_connection || m_connection->hasError() || !m_unhider)
        return false;
    xcb_connection_t* x = m_connection->xcb();
    const xcb_atom_t wmState = m_connection->atoms().wmState;

    std::vector<xcb_get_property_cookie_t> cookies;
    for (xcb_window_t w : m_info.hideableWindows)
        cookies.push_back(xcb_get_property(x, false, w, wmState, wmState, 0, 2));
    std::vector<xcb_window_t> windows;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const auto reply = xcb::reply(xcb_get_property_reply(x, cookies[i], nullptr));
        const auto state = xcb::propertyValues(reply.get());
        // Our own iconify request may still be on its way to the window
        // manager; it handles requests in order, so this one comes after it.
        const bool requested = m_connection->takeIconifyRequested(m_info.hideableWindows[i]);
        const bool iconic = !state.empty() && state[0] == XCB_ICCCM_WM_STATE_ICONIC;
        if (iconic || requested) windows.push_back(m_info.hideableWindows[i]);
    }
    if (windows.empty()) return true; // nothing hidden: nothing to ask
    return m_unhider->unhide(windows);
}

bool X11Application::forceTerminate() {
    if (m_info.pid <= 0) {
        qCWarning(lcWorkspace) << "not terminating" << m_info.bundleIdentifier
                               << "- its process is unknown or on another machine";
        return false;
    }
    // A client can name any process in _NET_WM_PID; killing on its word would
    // let one program have another of the user's programs killed.
    if (m_info.pidSource != PidSource::XServer) {
        qCWarning(lcWorkspace) << "not terminating" << m_info.bundleIdentifier
                               << "- only its windows name process" << m_info.pid
                               << "and the X server does not confirm it";
        return false;
    }
    if (kill(pid_t(m_info.pid), SIGKILL) != 0) {
        qCWarning(lcWorkspace) << "cannot terminate" << m_info.bundleIdentifier << "process" << m_info.pid
                               << ":" << std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace platform
