#include "platform/workspace/X11Workspace.h"

#include "platform/workspace/X11Application.h"

#include <QDebug>
#include <QDesktopServices>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

namespace platform {

X11Workspace::X11Workspace() : m_connection(X11Connection::open()) {
    if (!m_connection) return;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection->xcb(), m_connection->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection->xcb());
    m_notifier =
        new QSocketNotifier(xcb_get_file_descriptor(m_connection->xcb()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Workspace::readEvents);
    m_active = frontmostApplication();
}

X11Workspace::~X11Workspace() = default;

std::vector<RunningApplicationRef> X11Workspace::runningApplications() {
    if (!m_connection || m_connection->hasError()) return {};
    std::vector<RunningApplicationRef> apps;
    for (auto& info : scanClients(*m_connection, m_connection->clientList()))
        apps.push_back(std::make_shared<X11Application>(m_connection, std::move(info)));
    scheduleRead();
    return apps;
}

RunningApplicationRef X11Workspace::frontmostApplication() {
    if (!m_connection || m_connection->hasError()) return nullptr;
    const xcb_window_t active = m_connection->activeWindow();
    RunningApplicationRef found;
    if (active != XCB_WINDOW_NONE) {
        for (auto& info : scanClients(*m_connection, m_connection->clientList())) {
            if (std::find(info.windows.begin(), info.windows.end(), active) != info.windows.end()) {
                found = std::make_shared<X11Application>(m_connection, std::move(info));
                break;
            }
        }
    }
    scheduleRead();
    return found;
}

bool X11Workspace::open(const QUrl& url) {
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened) qWarning() << "workspace: no application opens" << url.toString();
    return opened;
}

// Replies read by a request can pull events into xcb's queue without the
// socket becoming readable again, so reading is also scheduled after requests.
void X11Workspace::scheduleRead() {
    if (m_readScheduled || !m_notifier) return;
    m_readScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_readScheduled = false;
        readEvents();
    });
}

void X11Workspace::readEvents() {
    if (!m_connection) return;
    bool activeChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection->xcb())) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->window == m_connection->root() &&
                notify->atom == m_connection->ewmh()->_NET_ACTIVE_WINDOW)
                activeChanged = true;
        }
        // Errors (type 0) are from requests on windows that closed meanwhile.
        std::free(event);
    }
    if (m_connection->hasError()) {
        qWarning() << "workspace: lost the connection to the X server";
        delete m_notifier;
        m_notifier = nullptr;
        return;
    }
    if (activeChanged) activeWindowChanged();
}

void X11Workspace::activeWindowChanged() {
    RunningApplicationRef now = frontmostApplication();
    const bool another = now && !sameApplication(now, m_active);
    m_active = now;
    if (!another) return;
    notifyActivation(now);
}

std::unique_ptr<Workspace> makeX11Workspace() {
    return std::make_unique<X11Workspace>();
}

} // namespace platform
