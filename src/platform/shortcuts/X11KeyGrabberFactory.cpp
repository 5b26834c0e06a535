// The key grabber's own X connection and event pump. When the shared X
// connection with its event pump takes over, only this file changes: the
// grabber is then made on that connection and its handleEvent() added as one
// of the pump's handlers.
#include "platform/Logging.h"
#include "platform/shortcuts/X11KeyGrabber.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <functional>

namespace platform {

namespace {

// Reads every event of `connection` and hands it to `handler` on the main
// thread. Events that xcb has already read while waiting for a reply never
// make the socket readable again, so the queue is also drained before the
// event loop sleeps.
std::unique_ptr<QObject> pumpEvents(xcb_connection_t* connection,
                                    std::function<void(const xcb_generic_event_t&)> handler) {
    auto pump = std::make_unique<QObject>();
    if (xcb_connection_has_error(connection)) return pump;
    auto* notifier =
        new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, pump.get());
    const auto drain = [connection, notifier, handler](bool read) {
        while (xcb_generic_event_t* event =
                   read ? xcb_poll_for_event(connection) : xcb_poll_for_queued_event(connection)) {
            handler(*event);
            std::free(event);
        }
        if (xcb_connection_has_error(connection) && notifier->isEnabled()) {
            qCWarning(lcShortcuts) << "lost the connection to the X server; global shortcuts are off";
            notifier->setEnabled(false);
        }
    };
    QObject::connect(notifier, &QSocketNotifier::activated, pump.get(), [drain] { drain(true); });
    if (auto* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, pump.get(),
                         [drain] { drain(false); });
    return pump;
}

struct OwnedConnection {
    xcb_connection_t* connection;
    ~OwnedConnection() { xcb_disconnect(connection); }
};

// The connection outlives the grabber (base classes end in reverse order),
// so the grabber can still release its grabs when it ends.
class PumpedX11KeyGrabber final : private OwnedConnection, public X11KeyGrabber {
public:
    PumpedX11KeyGrabber(xcb_connection_t* connection, xcb_window_t root)
        : OwnedConnection{connection}, X11KeyGrabber(connection, root),
          m_pump(pumpEvents(connection, [this](const xcb_generic_event_t& e) { handleEvent(e); })) {}

private:
    std::unique_ptr<QObject> m_pump;
};

} // namespace

std::unique_ptr<KeyGrabber> makeX11KeyGrabber() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t root = XCB_WINDOW_NONE;
    if (xcb_connection_has_error(connection))
        qCWarning(lcShortcuts) << "no X server to grab keys on; global shortcuts are off";
    else
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    return std::make_unique<PumpedX11KeyGrabber>(connection, root);
}

} // namespace platform
