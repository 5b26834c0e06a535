#pragma once

#include "platform/workspace/Workspace.h"
#include "platform/workspace/X11Connection.h"

#include <QObject>

class QSocketNotifier;

namespace platform {

// The workspace of an X11 desktop with an EWMH window manager. Activation
// notices come from PropertyNotify on the root window, read on the main
// thread through the connection's socket.
class X11Workspace final : public QObject, public Workspace {
    Q_OBJECT
public:
    X11Workspace();
    ~X11Workspace() override;

    using Workspace::runningApplications;
    std::vector<RunningApplicationRef> runningApplications() override;
    RunningApplicationRef frontmostApplication() override;
    bool open(const QUrl& url) override;

private:
    void readEvents();
    void scheduleRead();
    void activeWindowChanged();

    std::shared_ptr<X11Connection> m_connection; // null without an X server
    QSocketNotifier* m_notifier = nullptr;
    bool m_readScheduled = false;
    RunningApplicationRef m_active;
};

std::unique_ptr<Workspace> makeX11Workspace();

} // namespace platform
