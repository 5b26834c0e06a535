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
    const DisplayLossWatch* owner = nullptr;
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
    // The main thread alone acts and alone makes and ends the watch: Qt
    // exits from there, and other threads' messages leave the watch alone.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    Watch& w = watch();
    if (!w.owner || w.ran || !xcb_connection_has_error(w.qtConnection)) return;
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

DisplayLossWatch::DisplayLossWatch(std::function<void()> handler) {
    Watch& w = watch();
    if (w.owner) {
        qWarning("a display loss is watched already; the second watch does nothing");
        return;
    }
    w.qtConnection = xcb::qtConnection();
    if (!w.qtConnection) return;
    w.owner = this;
    w.handler = std::move(handler);
    w.ran = false;
    w.previous = qInstallMessageHandler(messageHandler);
}

DisplayLossWatch::~DisplayLossWatch() {
    Watch& w = watch();
    if (w.owner != this) return;
    // `previous` stays: another thread may be in the handler still.
    qInstallMessageHandler(w.previous);
    w.owner = nullptr;
    w.handler = nullptr;
    w.qtConnection = nullptr;
}

void displayConnectionBroke() {
    runIfLost();
}

} // namespace platform
