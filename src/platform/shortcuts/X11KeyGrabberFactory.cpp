// The key grabber on the X11 backends' shared connection: key presses and
// keyboard mapping changes reach it through the connection's event pump, and
// the keys that our own windows receive through Qt's connection.
#include "platform/Logging.h"
#include "platform/shortcuts/X11KeyGrabber.h"
#include "platform/x11/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

namespace platform {

namespace {

// Qt's own connection to the same server: the keys of our windows, before
// the windows see them.
class WindowKeys final : public QAbstractNativeEventFilter {
public:
    explicit WindowKeys(X11KeyGrabber& grabber) : m_grabber(grabber) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        return type == "xcb_generic_event_t" &&
               m_grabber.handleWindowEvent(*static_cast<const xcb_generic_event_t*>(message));
    }

private:
    X11KeyGrabber& m_grabber;
};

// Holds the connection for as long as the grabber lives (so it can still
// release its grabs when it ends) and takes its handler off the pump first.
class PumpedX11KeyGrabber final : public X11KeyGrabber {
public:
    explicit PumpedX11KeyGrabber(std::shared_ptr<X11Connection> connection)
        : X11KeyGrabber(connection->xcb(), connection->root()), m_connection(std::move(connection)),
          m_handler(m_connection->addEventHandler([this](const xcb_generic_event_t& e) { handleEvent(e); })) {
        if (QCoreApplication::instance() && QGuiApplication::platformName() == QLatin1String("xcb"))
            QCoreApplication::instance()->installNativeEventFilter(&m_windowKeys);
    }
    ~PumpedX11KeyGrabber() override {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(&m_windowKeys);
        m_connection->removeEventHandler(m_handler);
    }

private:
    std::shared_ptr<X11Connection> m_connection;
    int m_handler;
    WindowKeys m_windowKeys{*this};
};

// Off X11 (or without a server) there is nothing to grab on.
class QuietKeyGrabber final : public KeyGrabber {
public:
    GrabResult grab(const KeyCombo&) override { return GrabResult::Unavailable; }
    void ungrab(const KeyCombo&) override {}
};

} // namespace

std::unique_ptr<KeyGrabber> makeX11KeyGrabber(std::shared_ptr<X11Connection> connection) {
    if (!connection) return std::make_unique<QuietKeyGrabber>();
    return std::make_unique<PumpedX11KeyGrabber>(std::move(connection));
}

} // namespace platform
