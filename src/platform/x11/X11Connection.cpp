/*
 * Opens and owns the X11 backends' own xcb connection and its one event pump. open() connects,
 * finds the screen and its root, interns the EWMH atoms and the others, checks for X-Resource 1.2
 * and records the host name, then starts the pump. pump() drains xcb's queue, hands each event to
 * every registered handler and remembers the time of the latest PropertyNotify; it runs from a
 * socket notifier and before the main thread blocks. It reports a lost server once. The queries
 * wait for their replies, and currentServerTime() relies on pump() reading the notice that its own
 * empty append causes.
 */
#include "platform/x11/X11Connection.h"

#include "platform/Logging.h"
#include "platform/windows/NotHideableAtom.h"
#include "platform/x11/DisplayLoss.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <unistd.h>
#include <xcb/res.h>

namespace platform {

std::shared_ptr<X11Connection> X11Connection::open() {
    std::shared_ptr<X11Connection> c(new X11Connection);
    // A null display name makes xcb use DISPLAY and fill in the screen number. Every early `return
    // nullptr` drops `c`, whose destructor disconnects even a failed connection; m_ewmhReady is
    // still false then, so nothing is wiped.
    c->m_xcb = xcb_connect(nullptr, &c->m_screenNumber);
    if (xcb_connection_has_error(c->m_xcb)) {
        qCWarning(lcX11) << "cannot connect to the X server" << qgetenv("DISPLAY")
                         << "- no applications can be listed or hidden";
        return nullptr;
    }

    c->m_screen = xcb::screenAt(c->m_xcb, c->m_screenNumber);
    if (!c->m_screen) {
        qCWarning(lcX11) << "the X server has no screen" << c->m_screenNumber;
        return nullptr;
    }
    c->m_root = c->m_screen->root;

    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c->m_xcb, &c->m_ewmh);
    // Sends every EWMH intern request first and collects the replies in one pass; a nonzero result
    // is what later allows the wipe in the destructor.
    c->m_ewmhReady = xcb_ewmh_init_atoms_replies(&c->m_ewmh, cookies, nullptr);
    if (!c->m_ewmhReady) {
        qCWarning(lcX11) << "cannot set up the EWMH atoms";
        return nullptr;
    }

    Atoms& a = c->m_atoms;
    a.wmState = xcb::internAtom(c->m_xcb, "WM_STATE");
    a.wmChangeState = xcb::internAtom(c->m_xcb, "WM_CHANGE_STATE");
    // Screen 0 gives "WM_S0", the selection that windowManagerRunning() asks for the owner of.
    const QByteArray wmSelection = "WM_S" + QByteArray::number(c->m_screenNumber);
    a.wmSelection = xcb::internAtom(c->m_xcb, wmSelection.constData());
    a.wmClientLeader = xcb::internAtom(c->m_xcb, "WM_CLIENT_LEADER");
    a.gtkApplicationId = xcb::internAtom(c->m_xcb, "_GTK_APPLICATION_ID");
    a.kdeDesktopFile = xcb::internAtom(c->m_xcb, "_KDE_NET_WM_DESKTOP_FILE");
    a.canHide = xcb::internAtom(c->m_xcb, kNotHideableAtomName);
    a.rootPixmap = xcb::internAtom(c->m_xcb, "_XROOTPMAP_ID");
    a.esetrootPixmap = xcb::internAtom(c->m_xcb, "ESETROOT_PMAP_ID");
    a.serverTime = xcb::internAtom(c->m_xcb, "_VORLO_SERVER_TIME");

    // The X-Resource extension names the local process behind any window,
    // also for clients that do not set _NET_WM_PID. Client ids need 1.2.
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c->m_xcb, &xcb_res_id);
    if (res && res->present) {
        const auto version =
            xcb::reply(xcb_res_query_version_reply(c->m_xcb, xcb_res_query_version(c->m_xcb, 1, 2), nullptr));
        // Client ids need at least 1.2: a server reporting 1.2 or 2.0 passes, 1.1 does not, and a
        // missing reply leaves m_hasRes false.
        c->m_hasRes = version && (version->server_major > 1 ||
                                  (version->server_major == 1 && version->server_minor >= 2));
    }
    if (!c->m_hasRes)
        qCInfo(lcX11) << "no X-Resource 1.2 extension; processes are known only from _NET_WM_PID";

    // The buffer starts zeroed and gethostname gets one byte less than its size, so a truncated
    // name still ends in a zero; on failure m_hostName stays empty.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) c->m_hostName = QByteArray(host);
    c->startPump();
    return c;
}

X11Connection::~X11Connection() {
    // The notifier watches the connection's socket, so it goes before xcb_disconnect closes it.
    m_pumpContext.reset(); // the notifier goes before its socket
    if (m_ewmhReady) xcb_ewmh_connection_wipe(&m_ewmh);
    if (m_xcb) xcb_disconnect(m_xcb);
}

void X11Connection::startPump() {
    // Without an event loop (a program that only asks) there is nothing to
    // pump: events then stay queued until someone calls pump().
    if (!QCoreApplication::instance()) return;
    // The notifier and both connections are owned by m_pumpContext, so resetting it also drops the
    // lambdas that capture `this`.
    m_pumpContext = std::make_unique<QObject>();
    m_notifier =
        new QSocketNotifier(xcb_get_file_descriptor(m_xcb), QSocketNotifier::Read, m_pumpContext.get());
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_pumpContext.get(), [this] { pump(); });
    // Replies read by blocking requests can pull events into xcb's queue without the socket
    // becoming readable again, so the pump also runs each time the loop is about to sleep.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_pumpContext.get(),
                         [this] { pump(); });
}

int X11Connection::addEventHandler(EventHandler handler) {
    // Ids start at 1 and only grow, so an id is never reused and the map's order is the order of
    // adding.
    m_handlers.emplace(++m_nextHandler, std::move(handler));
    return m_nextHandler;
}

void X11Connection::removeEventHandler(int id) {
    m_handlers.erase(id);
}

void X11Connection::selectRootEvents(uint32_t mask) {
    // Bits already selected send no request: asking for PROPERTY_CHANGE twice returns here the
    // second time.
    if ((m_rootMask | mask) == m_rootMask) return;
    m_rootMask |= mask;
    // The server replaces this client's whole mask on the root, so the union of every service's
    // bits is sent.
    xcb_change_window_attributes(m_xcb, m_root, XCB_CW_EVENT_MASK, &m_rootMask);
    xcb_flush(m_xcb);
}

void X11Connection::pump() {
    // A handler that asks the server, or runs the event loop, may come back
    // here; the outer loop goes on reading.
    if (m_pumping || m_lostReported) return;
    m_pumping = true;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_xcb)) {
        const std::unique_ptr<xcb_generic_event_t, xcb::Free> owned(event);
        // 0x7f strips the bit that marks events sent by other clients, so forwarded notices count
        // too.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            m_lastTime = reinterpret_cast<const xcb_property_notify_event_t*>(event)->time;
        // Copy: a handler may add or remove handlers.
        const auto handlers = m_handlers;
        for (const auto& [id, handler] : handlers)
            if (m_handlers.count(id)) handler(*event);
    }
    m_pumping = false;
    // Checked once the queue is empty; m_lostReported also makes every later pump() return at
    // once.
    if (hasError() && !m_lostReported) {
        m_lostReported = true;
        qCWarning(lcX11) << "lost the connection to the X server";
        // The socket stays readable for good; stop listening to it.
        if (m_notifier) m_notifier->setEnabled(false);
        displayConnectionBroke();
    }
}

bool X11Connection::windowManagerRunning() {
    const auto owner = xcb::reply(
        xcb_get_selection_owner_reply(m_xcb, xcb_get_selection_owner(m_xcb, m_atoms.wmSelection), nullptr));
    // No reply, or an owner of None, means no window manager.
    return owner && owner->owner != XCB_WINDOW_NONE;
}

xcb_timestamp_t X11Connection::currentServerTime() {
    // ICCCM 2.1: appending nothing to a property changes nothing, yet the
    // server reports the change with its time. After the round trip of a
    // reply that notice is among the events read.
    selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
    // A zero-length append in format 32, so the property's value is unchanged.
    xcb_change_property(m_xcb, XCB_PROP_MODE_APPEND, m_root, m_atoms.serverTime, XCB_ATOM_INTEGER, 32, 0,
                        nullptr);
    // The server answers requests in order, so once this reply is in, the PropertyNotify of the
    // append is already queued in xcb.
    xcb::reply(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
    pump();
    // When called from inside a handler, pump() returns at once, and this is the latest time read
    // so far.
    return m_lastTime;
}

xcb_window_t X11Connection::activeWindow() {
    xcb_window_t window = XCB_WINDOW_NONE;
    // A missing property or a failed request both give XCB_WINDOW_NONE.
    if (!xcb_ewmh_get_active_window_reply(&m_ewmh, xcb_ewmh_get_active_window(&m_ewmh, m_screenNumber),
                                          &window, nullptr))
        return XCB_WINDOW_NONE;
    return window;
}

std::vector<xcb_window_t> X11Connection::clientList() {
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_reply(&m_ewmh, xcb_ewmh_get_client_list(&m_ewmh, m_screenNumber), &list,
                                        nullptr))
        return {};
    // The ids are copied out because the reply's memory is released by the wipe that follows.
    std::vector<xcb_window_t> windows(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return windows;
}

void X11Connection::sendRootMessage(xcb_window_t window, xcb_atom_t type,
                                    std::initializer_list<uint32_t> data) {
    xcb::sendToRoot(m_xcb, m_root, window, type, data);
}

} // namespace platform
