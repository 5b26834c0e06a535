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
    // Asked for every window without reading its state first: a window
    // manager passes over NormalState for a shown window, and the later steps
    // read the states of all the walk's windows in one go. An iconify request
    // of ours still on its way is handled before this one.
    for (xcb_window_t w : m_info.hideableWindows)
        m_connection->takeIconifyRequested(w);
    return m_unhider->unhide(m_info.hideableWindows);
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
