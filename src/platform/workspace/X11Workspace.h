#pragma once

#include "platform/workspace/Workspace.h"
#include "platform/workspace/X11ClientScan.h"
#include "platform/workspace/X11Unhider.h"
#include "platform/x11/X11Connection.h"

#include <optional>

namespace platform {

// The workspace of an X11 desktop with an EWMH window manager. Activation
// notices come from PropertyNotify on the root window, handed over by the
// connection's event pump on the main thread.
//
// One scan of the clients answers every question until an event says that
// the answer may have changed (a window came or went, or a window changed
// what groups it into an application), so a walk over all applications that
// asks for the frontmost one each time costs one scan, not one per question.
class X11Workspace final : public Workspace {
public:
    explicit X11Workspace(std::shared_ptr<X11Connection> connection);
    ~X11Workspace() override;

    using Workspace::runningApplications;
    std::vector<RunningApplicationRef> runningApplications() override;
    RunningApplicationRef frontmostApplication() override;
    bool open(const QUrl& url) override;
    bool bringToFront(QWidget& window) override;
    bool unhideWindows(const std::vector<std::uint32_t>& windows) override;
    bool requestsUnderWay() const override { return unhideInProgress(); }

    // An unhide is still bringing windows back or giving the focus back.
    bool unhideInProgress() const { return m_unhider && m_unhider->busy(); }
    // Scans made so far, for tests and benchmarks of the cache.
    int scanCount() const { return m_scans; }

private:
    void handleEvent(const xcb_generic_event_t& event);
    // The applications of the latest scan, scanned again first when an event
    // said so. `justAsked`: a request was answered a moment ago, so every
    // event before it is in the queue.
    const std::vector<X11AppInfo>& clients(bool justAsked);
    RunningApplicationRef make(const X11AppInfo& info) const;
    void activeWindowChanged();

    std::shared_ptr<X11Connection> m_connection; // null without an X server
    std::shared_ptr<X11Unhider> m_unhider;
    int m_handler = 0;
    std::optional<std::vector<X11AppInfo>> m_scan; // none: scan again before answering
    std::vector<xcb_window_t> m_scannedList;
    std::vector<xcb_atom_t> m_groupingAtoms;
    int m_scans = 0;
    RunningApplicationRef m_active;
};

// The X11 workspace over `connection`; a connection of its own when none is given.
std::unique_ptr<Workspace>
makeX11Workspace(std::shared_ptr<X11Connection> connection = X11Connection::open());

} // namespace platform
