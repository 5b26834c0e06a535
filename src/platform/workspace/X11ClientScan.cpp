/*
 * Reads, for each client window, what tells its application apart, and groups the windows into
 * X11AppInfo records. Every request for every window is sent first, and only then are the replies
 * read in the same order, so the scan waits about one round trip, not one per window. collect
 * turns one window's replies into WindowFacts, groupKey picks the key that joins windows, and
 * scanClients merges windows with equal keys and names each application from the first desktop id
 * or class found among its windows.
 */
#include "platform/workspace/X11ClientScan.h"

#include <QList>
#include <algorithm>
#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

namespace platform {

namespace {

using xcb::propertyBytes;
using xcb::propertyValues;

// Every request for one window, sent together so a scan costs one round trip.
struct Requests {
    // Only its presence is used: no attributes reply means the window is gone.
    xcb_get_window_attributes_cookie_t attributes;
    // Left zeroed without the extension; collect reads it only under the same check.
    xcb_res_query_client_ids_cookie_t clientIds{};
    xcb_get_property_cookie_t pid, machine, leader, wmClass, type, canHide, gtkId, kdeFile;
};

struct WindowFacts {
    bool exists = false;
    qint64 pid = -1;
    PidSource pidSource = PidSource::Unknown;
    xcb_window_t leader = XCB_WINDOW_NONE;
    QByteArray wmClass;
    QByteArray desktopId;
    bool hideable = true;
};

// Only sends and never waits. Property lengths count 32-bit units, so 64 asks for up to 256 bytes
// of machine name and 256 for up to 1024 bytes.
Requests sendRequests(X11Connection& c, xcb_window_t w) {
    xcb_connection_t* x = c.xcb();
    const auto& a = c.atoms();
    auto get = [&](xcb_atom_t atom, xcb_atom_t type, uint32_t length) {
        return xcb_get_property(x, false, w, atom, type, 0, length);
    };
    Requests r;
    r.attributes = xcb_get_window_attributes(x, w);
    if (c.hasResourceExtension()) {
        xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        r.clientIds = xcb_res_query_client_ids(x, 1, &spec);
    }
    r.pid = get(c.ewmh()->_NET_WM_PID, XCB_ATOM_CARDINAL, 1);
    r.machine = get(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_ANY, 64);
    r.leader = get(a.wmClientLeader, XCB_ATOM_WINDOW, 1);
    r.wmClass = get(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    r.type = get(c.ewmh()->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 32);
    r.canHide = get(a.canHide, XCB_ATOM_CARDINAL, 1);
    r.gtkId = get(a.gtkApplicationId, XCB_ATOM_ANY, 256);
    r.kdeFile = get(a.kdeDesktopFile, XCB_ATOM_ANY, 256);
    return r;
}

xcb::Reply<xcb_get_property_reply_t> take(X11Connection& c, xcb_get_property_cookie_t cookie) {
    // A window destroyed meanwhile answers with an error: no reply, as if unset.
    return xcb::reply(xcb_get_property_reply(c.xcb(), cookie, nullptr));
}

// Returns the first positive pid among the ids carrying the local-pid mask, or -1 when there is no
// reply or none qualifies.
qint64 localPidFromResource(X11Connection& c, xcb_res_query_client_ids_cookie_t cookie) {
    const auto reply = xcb::reply(xcb_res_query_client_ids_reply(c.xcb(), cookie, nullptr));
    if (!reply) return -1;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        const uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (pid > 0) return pid;
    }
    return -1;
}

// Every cookie in r is read here, used or not, so each request gets its reply taken. The server's
// pid wins, and _NET_WM_PID is consulted only when the server gave none.
WindowFacts collect(X11Connection& c, const Requests& r) {
    WindowFacts f;
    const auto attributes = xcb::reply(xcb_get_window_attributes_reply(c.xcb(), r.attributes, nullptr));
    f.exists = attributes != nullptr;

    if (c.hasResourceExtension()) f.pid = localPidFromResource(c, r.clientIds);
    if (f.pid > 0) f.pidSource = PidSource::XServer;
    auto netPid = take(c, r.pid);
    auto machine = take(c, r.machine);
    // _NET_WM_PID counts only for a client that says it runs on this machine.
    if (f.pid < 0) {
        const auto pid = propertyValues(netPid.get());
        QByteArray host = propertyBytes(machine.get());
        // The machine name may carry a trailing NUL, so "host\0" is cut to "host" before it is
        // compared with hostName.
        if (const int nul = host.indexOf('\0'); nul >= 0) host.truncate(nul);
        if (!pid.empty() && pid[0] > 0 && !host.isEmpty() && host == c.hostName()) {
            f.pid = pid[0];
            f.pidSource = PidSource::WindowProperty;
        }
    }

    if (const auto leader = propertyValues(take(c, r.leader).get()); !leader.empty()) f.leader = leader[0];

    // WM_CLASS holds "instance\0class\0"; the class names the application.
    const QList<QByteArray> classParts = propertyBytes(take(c, r.wmClass).get()).split('\0');
    // For example, "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty part, giving
    // "XTerm". A value with no NUL has one part and gives no class.
    if (classParts.size() >= 2) f.wmClass = classParts[1];

    const auto types = propertyValues(take(c, r.type).get());
    const auto* ewmh = c.ewmh();
    const bool desktopOrDock = std::any_of(types.begin(), types.end(), [&](uint32_t t) {
        return t == ewmh->_NET_WM_WINDOW_TYPE_DESKTOP || t == ewmh->_NET_WM_WINDOW_TYPE_DOCK;
    });
    const auto canHide = propertyValues(take(c, r.canHide).get());
    // A window stays hideable unless it is a desktop or dock, or carries the canHide property with
    // first value 0. A missing property leaves it hideable.
    f.hideable = !desktopOrDock && !(!canHide.empty() && canHide[0] == 0);

    auto gtkId = propertyBytes(take(c, r.gtkId).get());
    auto kdeFile = propertyBytes(take(c, r.kdeFile).get());
    // The GTK id is preferred over the KDE file, and a ".desktop" suffix is cut, so
    // "org.example.Foo.desktop" becomes "org.example.Foo".
    f.desktopId = !gtkId.isEmpty() ? gtkId : kdeFile;
    if (f.desktopId.endsWith(".desktop")) f.desktopId.chop(8);
    return f;
}

// Precedence: pid, then client leader, then class, then the window alone. Windows of one process
// share a key even when their classes differ.
QString groupKey(xcb_window_t window, const WindowFacts& f) {
    if (f.pid > 0) return QStringLiteral("pid:%1").arg(f.pid);
    if (f.leader != XCB_WINDOW_NONE) return QStringLiteral("leader:%1").arg(f.leader);
    if (!f.wmClass.isEmpty()) return QStringLiteral("class:") + QString::fromUtf8(f.wmClass);
    return QStringLiteral("window:%1").arg(window);
}

} // namespace

std::vector<X11AppInfo> scanClients(X11Connection& c, const std::vector<xcb_window_t>& windows) {
    std::vector<Requests> requests;
    requests.reserve(windows.size());
    for (xcb_window_t w : windows)
        requests.push_back(sendRequests(c, w));

    std::vector<X11AppInfo> apps;
    std::vector<QByteArray> desktopIds, classes; // per app, first found
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const WindowFacts f = collect(c, requests[i]);
        if (!f.exists) continue;
        const QString key = groupKey(windows[i], f);
        auto at = std::find_if(apps.begin(), apps.end(), [&](const X11AppInfo& a) { return a.key == key; });
        const std::size_t n = std::size_t(at - apps.begin());
        if (at == apps.end()) {
            // The pid and its source come from the first window with this key.
            apps.push_back({key, {}, f.pid, f.pidSource, {}, {}});
            desktopIds.emplace_back();
            classes.emplace_back();
        }
        X11AppInfo& app = apps[n];
        // Windows grouped by one pid: the server's word for any of them vouches for it.
        if (f.pidSource == PidSource::XServer) app.pidSource = PidSource::XServer;
        app.windows.push_back(windows[i]);
        if (f.hideable) app.hideableWindows.push_back(windows[i]);
        if (desktopIds[n].isEmpty()) desktopIds[n] = f.desktopId;
        if (classes[n].isEmpty()) classes[n] = f.wmClass;
    }
    for (std::size_t n = 0; n < apps.size(); ++n)
        apps[n].bundleIdentifier = QString::fromUtf8(!desktopIds[n].isEmpty() ? desktopIds[n] : classes[n]);
    return apps;
}

} // namespace platform
