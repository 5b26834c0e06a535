#include "platform/x11/DisplayLoss.h"

#include "platform/LinuxBackends.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/Xcb.h"

#include <QCoreApplication>
#include <QThread>
#include <csignal>

namespace platform {

namespace {

struct Watch {
    std::function<void()> handler;
    xcb_connection_t* qtConnection = nullptr; // Qt's own, the one it exits over
    QtMessageHandler previous = nullptr;
    bool ran = false;
};

// Never destroyed: a message may come while exit() runs.
Watch& watch() {
    static auto* w = new Watch;
    return *w;
}

void runIfLost() {
    Watch& w = watch();
    if (!w.handler || w.ran || !xcb_connection_has_error(w.qtConnection)) return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    w.ran = true;
    // xcb writes with plain writev: a request sent to the closed socket
    // before the end would raise SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Reading its end of the socket tells the backends' connection too.
    if (const auto x11 = x11Connection()) x11->pump();
    w.handler();
}

// Qt's warning about the broken connection comes right before its exit().
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    watch().previous(type, context, message);
    runIfLost();
}

} // namespace

void onDisplayLost(std::function<void()> handler) {
    Watch& w = watch();
    if (w.handler) return;
    w.qtConnection = xcb::qtConnection();
    if (!w.qtConnection) return;
    w.handler = std::move(handler);
    w.previous = qInstallMessageHandler(messageHandler);
}

void displayConnectionBroke() {
    runIfLost();
}

} // namespace platform
