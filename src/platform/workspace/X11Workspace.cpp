#include "platform/workspace/X11Workspace.h"

#include "platform/Logging.h"
#include "platform/workspace/X11Application.h"

#include <QDesktopServices>
#include <QWidget>
#include <algorithm>

namespace platform {

X11Workspace::X11Workspace(std::shared_ptr<X11Connection> connection) : m_connection(std::move(connection)) {
    if (!m_connection) return;
    m_unhider = std::make_shared<X11Unhider>(m_connection);
    const auto& a = m_connection->atoms();
    const auto* ewmh = m_connection->ewmh();
    // What scanClients() reads to group windows and to tell which may hide.
    m_groupingAtoms = {ewmh->_NET_WM_PID,         XCB_ATOM_WM_CLIENT_MACHINE,
                       a.wmClientLeader,          XCB_ATOM_WM_CLASS,
                       ewmh->_NET_WM_WINDOW_TYPE, a.canHide,
                       a.gtkApplicationId,        a.kdeDesktopFile};
    m_handler = m_connection->addEventHandler([this](const xcb_generic_event_t& e) { handleEvent(e); });
    m_connection->selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
    m_active = frontmostApplication();
}

X11Workspace::~X11Workspace() {
    if (m_connection) m_connection->removeEventHandler(m_handler);
}

void X11Workspace::handleEvent(const xcb_generic_event_t& event) {
    // Errors (type 0) are from requests on windows that closed meanwhile.
    if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (notify.window == m_connection->root()) {
        if (notify.atom == m_connection->ewmh()->_NET_CLIENT_LIST) m_scan.reset();
        if (notify.atom == m_connection->ewmh()->_NET_ACTIVE_WINDOW) activeWindowChanged();
        return;
    }
    if (std::find(m_groupingAtoms.begin(), m_groupingAtoms.end(), notify.atom) != m_groupingAtoms.end())
        m_scan.reset();
}

const std::vector<X11AppInfo>& X11Workspace::clients(bool justAsked) {
    // Events sent before the server answered the last request are queued by
    // now: let them say whether the last scan still holds. Without such a
    // request, reading the client list is the one to make.
    if (!justAsked) {
        std::vector<xcb_window_t> list = m_connection->clientList();
        if (list != m_scannedList) m_scan.reset();
    }
    m_connection->pump();
    if (m_scan) return *m_scan;
    std::vector<xcb_window_t> list = m_connection->clientList();

    // Changes to what groups a window must reach the handler from now on.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (xcb_window_t w : list)
        if (std::find(m_scannedList.begin(), m_scannedList.end(), w) == m_scannedList.end())
            xcb_change_window_attributes(m_connection->xcb(), w, XCB_CW_EVENT_MASK, &mask);
    m_scan = scanClients(*m_connection, list);
    m_scannedList = std::move(list);
    ++m_scans;
    return *m_scan;
}

RunningApplicationRef X11Workspace::make(const X11AppInfo& info) const {
    return std::make_shared<X11Application>(m_connection, info, m_unhider);
}

std::vector<RunningApplicationRef> X11Workspace::runningApplications() {
    if (!m_connection || m_connection->hasError()) return {};
    std::vector<RunningApplicationRef> apps;
    for (const auto& info : clients(false))
        apps.push_back(make(info));
    return apps;
}

RunningApplicationRef X11Workspace::frontmostApplication() {
    if (!m_connection || m_connection->hasError()) return nullptr;
    const xcb_window_t active = m_connection->activeWindow();
    if (active == XCB_WINDOW_NONE) return nullptr;
    for (bool rescanned : {false, true}) {
        for (const auto& info : clients(true))
            if (std::find(info.windows.begin(), info.windows.end(), active) != info.windows.end())
                return make(info);
        // A window newer than the scan whose notice is still queued behind
        // the one being handled: scan again once.
        if (rescanned) break;
        m_scan.reset();
    }
    return nullptr;
}

bool X11Workspace::open(const QUrl& url) {
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened) qCWarning(lcWorkspace) << "no application opens" << url.toString();
    return opened;
}

bool X11Workspace::bringToFront(QWidget& window) {
    if (!m_unhider || m_connection->hasError()) return false;
    // The same steps as an unhide, since window managers differ in what
    // shows an iconic window again; the round ends with this one active.
    const auto id = xcb_window_t(window.winId());
    return m_unhider->unhide({id}, id);
}

bool X11Workspace::unhideWindows(const std::vector<std::uint32_t>& windows) {
    if (!m_connection || m_connection->hasError() || !m_unhider) return false;
    // Only windows that are hideable clients now: an id from an earlier run
    // may name nothing any more, or a window that is no client of ours to show.
    std::vector<xcb_window_t> still;
    for (const auto& info : clients(false))
        for (xcb_window_t w : info.hideableWindows)
            if (std::find(windows.begin(), windows.end(), w) != windows.end()) still.push_back(w);
    if (still.empty()) return false;
    for (xcb_window_t w : still)
        m_connection->takeIconifyRequested(w);
    return m_unhider->unhide(still);
}

void X11Workspace::activeWindowChanged() {
    RunningApplicationRef now = frontmostApplication();
    // Window managers pass through "no active window" while the focus moves
    // between two windows, even of one application: that is no change of
    // application.
    if (!now || sameApplication(now, m_active)) return;
    m_active = now;
    notifyActivation(now);
}

std::unique_ptr<Workspace> makeX11Workspace(std::shared_ptr<X11Connection> connection) {
    return std::make_unique<X11Workspace>(std::move(connection));
}

} // namespace platform
