#pragma once

// Real X clients for tests and benchmarks in a desktop session, and a view of
// the X server of the caller's own, to read back what the window manager did.
// Free of GoogleTest so that benchmarks can use it too.

#include "Wait.h"
#include "platform/x11/Xcb.h"

#include <QDir>
#include <QProcess>
#include <algorithm>
#include <memory>
#include <signal.h>
#include <string>
#include <vector>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

namespace test {

namespace xcb = platform::xcb;

class XServer {
public:
    // The display of the environment, or the one named.
    explicit XServer(const char* display = nullptr) {
        c = xcb_connect(display, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~XServer() { xcb_disconnect(c); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool connected() const { return !xcb_connection_has_error(c); }

    xcb_atom_t atom(const char* name) { return xcb::internAtom(c, name); }
    std::vector<uint32_t> values(xcb_window_t w, const char* name) {
        return xcb::propertyValues(xcb::getProperty(c, w, atom(name), XCB_ATOM_ANY, 1024).get());
    }
    bool hasValue(xcb_window_t w, const char* property, const char* atomName) {
        const auto v = values(w, property);
        return std::find(v.begin(), v.end(), atom(atomName)) != v.end();
    }
    std::string text(xcb_window_t w, xcb_atom_t property) {
        return xcb::propertyBytes(xcb::getProperty(c, w, property, XCB_ATOM_ANY, 256).get()).toStdString();
    }
    std::vector<xcb_window_t> clients() { return values(root, "_NET_CLIENT_LIST"); }
    std::vector<xcb_window_t> stacking() { return values(root, "_NET_CLIENT_LIST_STACKING"); }
    xcb_window_t active() {
        auto v = values(root, "_NET_ACTIVE_WINDOW");
        return v.empty() ? xcb_window_t(XCB_WINDOW_NONE) : v[0];
    }
    // Shown: WM_STATE Normal and the window viewable (mapped, frame mapped).
    bool viewable(xcb_window_t w) {
        auto state = values(w, "WM_STATE");
        const auto a =
            xcb::reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        return mapped && !state.empty() && state[0] == XCB_ICCCM_WM_STATE_NORMAL;
    }
    bool iconic(xcb_window_t w) {
        auto state = values(w, "WM_STATE");
        return !state.empty() && state[0] == XCB_ICCCM_WM_STATE_ICONIC &&
               hasValue(w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN") && !viewable(w);
    }
    // Whether the window manager offers to iconify the window. KWin does not
    // for a window that takes no input (xclock): a refusal the hiding passes over.
    bool minimizable(xcb_window_t w) {
        const auto actions = values(w, "_NET_WM_ALLOWED_ACTIONS");
        return actions.empty() || hasValue(w, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MINIMIZE");
    }
    bool iconicUnlessRefused(xcb_window_t w) { return minimizable(w) ? iconic(w) : viewable(w); }
    // Client windows whose WM_CLASS instance is `instance`.
    std::vector<xcb_window_t> byInstance(const std::string& instance) {
        std::vector<xcb_window_t> found;
        for (auto w : clients()) {
            const std::string cls = text(w, XCB_ATOM_WM_CLASS);
            if (cls.substr(0, cls.find('\0')) == instance) found.push_back(w);
        }
        return found;
    }
    std::vector<xcb_window_t> byType(const char* type) {
        std::vector<xcb_window_t> found;
        for (auto w : clients())
            if (hasValue(w, "_NET_WM_WINDOW_TYPE", type)) found.push_back(w);
        return found;
    }
    std::vector<xcb_window_t> byPid(qint64 pid) {
        std::vector<xcb_window_t> found;
        for (auto w : clients()) {
            auto p = values(w, "_NET_WM_PID");
            if (!p.empty() && p[0] == pid) found.push_back(w);
        }
        return found;
    }
    std::string title(xcb_window_t w) { return text(w, atom("_NET_WM_NAME")); }

    // Root-window properties naming the desktop picture, as wallpaper setters write them.
    void setPixmapProperty(const char* property, uint32_t pixmap) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(property), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
        sync();
    }
    void removeProperty(const char* property) {
        xcb_delete_property(c, root, atom(property));
        sync();
    }
    // The process of the window manager, as the X server knows it (the client
    // that owns its _NET_SUPPORTING_WM_CHECK window); -1 when none is found.
    qint64 windowManagerPid() {
        const auto check = values(root, "_NET_SUPPORTING_WM_CHECK");
        if (check.empty()) return -1;
        xcb_res_client_id_spec_t spec{check[0], XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        const auto ids =
            xcb::reply(xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
        if (!ids) return -1;
        for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem;
             xcb_res_client_id_value_next(&it))
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(it.data) >= 1)
                return *xcb_res_client_id_value_value(it.data);
        return -1;
    }

    // Returns once the server has handled every request sent before.
    void sync() { xcb::reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t* c;
    xcb_window_t root;
};

// A client started by the caller and ended by its process id.
struct Client {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    qint64 pid() const { return process->processId(); }
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() {
        if (process->state() != QProcess::NotRunning) {
            ::kill(pid_t(process->processId()), SIGTERM);
            if (!process->waitForFinished(3000)) {
                ::kill(pid_t(process->processId()), SIGKILL);
                process->waitForFinished(3000);
            }
        }
    }
};

// The Qt helper with a chosen set of windows (tests/helpers/workspace-window)
// in the build directory `buildDir`.
inline QString workspaceWindowPath(const QString& buildDir) {
    return QDir::cleanPath(buildDir + QStringLiteral("/tests/helpers/workspace-window/workspace-window"));
}

// Starts clients and finds their windows; every one ends with this object.
// A failed start gives no windows and says why in `error`.
class X11Clients {
public:
    explicit X11Clients(XServer& x) : x(x) {}

    // An Xt client (xlogo, xclock), known by a WM_CLASS instance of its own;
    // waits until its window is viewable.
    std::vector<xcb_window_t> startXt(const QString& program, const QString& instance) {
        Client& client = add();
        client.process->start(program, {QStringLiteral("-name"), instance});
        if (!client.process->waitForStarted(5000)) return fail(program + QStringLiteral(" did not start"));
        std::vector<xcb_window_t> windows;
        if (!waitFor([&] {
                windows = x.byInstance(instance.toStdString());
                return !windows.empty() && x.viewable(windows[0]);
            }))
            return fail(program + QStringLiteral(" did not show a window"));
        return windows;
    }

    // A program that prints a line once its windows are up and sets
    // _NET_WM_PID; waits until it has `windowCount` viewable client windows.
    std::vector<xcb_window_t> startHelper(const QString& program, const QStringList& args,
                                          std::size_t windowCount) {
        Client& client = add();
        client.process->start(program, args);
        if (!client.process->waitForStarted(5000) || !client.process->waitForReadyRead(10000))
            return fail(program + QStringLiteral(" did not start"));
        std::vector<xcb_window_t> windows;
        if (!waitFor([&] {
                windows = x.byPid(client.pid());
                return windows.size() == windowCount &&
                       std::all_of(windows.begin(), windows.end(),
                                   [&](xcb_window_t w) { return x.viewable(w); });
            }))
            return fail(QStringLiteral("%1 showed %2 of %3 windows")
                            .arg(program)
                            .arg(windows.size())
                            .arg(windowCount));
        return windows;
    }

    qint64 pid(std::size_t i) const { return clients[i]->pid(); }
    QProcess& process(std::size_t i) { return *clients[i]->process; }
    void clear() { clients.clear(); }

    QString error;

private:
    Client& add() { return *clients.emplace_back(std::make_unique<Client>()); }
    std::vector<xcb_window_t> fail(const QString& why) {
        error = why;
        return {};
    }

    XServer& x;
    std::vector<std::unique_ptr<Client>> clients;
};

} // namespace test
