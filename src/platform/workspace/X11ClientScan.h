#pragma once

#include "platform/x11/X11Connection.h"

#include <QString>
#include <vector>

namespace platform {

// Who named an application's process. Any client may write any number into
// _NET_WM_PID on its windows; only the X server's own answer (X-Resource)
// says which local process really owns them.
enum class PidSource { Unknown, XServer, WindowProperty };

// One application as read from the X server: its windows in client-list
// order, and which of them may be hidden.
struct X11AppInfo {
    QString key;              // the same for every window of one application
    QString bundleIdentifier; // desktop-entry id when a window gives one, else the window class
    qint64 pid = -1;          // local process, -1 when unknown or remote
    PidSource pidSource = PidSource::Unknown;
    std::vector<xcb_window_t> windows;
    std::vector<xcb_window_t> hideableWindows;
};

// Groups the client windows into applications in the order of each one's
// first window. Windows that vanish while they are read are passed over.
std::vector<X11AppInfo> scanClients(X11Connection& connection, const std::vector<xcb_window_t>& windows);

} // namespace platform
