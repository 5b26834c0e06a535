#include "platform/tray/QtTrayIcon.h"

#include "platform/Logging.h"
#include "platform/x11/Xcb.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QPixmap>
#include <QWidget>

namespace platform {

namespace {

// Qt registers a StatusNotifierItem instead of an XEmbed icon when a
// StatusNotifierWatcher is on the session bus as the icon is made; such a host
// never says where the icon is.
bool underStatusNotifierHost() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

// Qt's window of an XEmbed icon; null off X11, before Qt makes it, or when
// Qt names it otherwise.
QWidget* xembedWindow() {
    if (!xcb::qtConnection()) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("QSystemTrayIconSys")) return w;
    return nullptr;
}

// Where the X server has the icon's window; none until a tray holds it and
// shows it. Qt's own answer lags: until it hears of the tray's moves it
// reports where the window was made, the screen's corner.
std::optional<QRect> embeddedPlace(const QWidget& window) {
    xcb_connection_t* c = xcb::qtConnection();
    const auto id = xcb_window_t(window.internalWinId());
    if (!id) return std::nullopt;
    const auto tree = xcb::reply(xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr));
    const auto attributes =
        xcb::reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    if (!tree || !attributes || tree->parent == tree->root || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    const auto size = xcb::reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    const auto origin = xcb::reply(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, tree->root, 0, 0), nullptr));
    if (!size || !origin || size->width == 0 || size->height == 0) return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, size->width, size->height);
}

} // namespace

QtTrayIcon::QtTrayIcon() : m_hostTellsGeometry(!underStatusNotifierHost()) {
    connect(&m_icon, &QSystemTrayIcon::activated, this, &QtTrayIcon::activated);
}

void QtTrayIcon::setImage(const QImage& image) {
    // Qt's pixmap cache keeps what each new icon draws under keys of its own,
    // up to its 10 MB limit: a new icon at every switch of the mode would grow
    // the program by a few kilobytes each time. An image seen before gets the
    // icon made for it then.
    auto known = std::find_if(m_icons.begin(), m_icons.end(),
                              [&](const std::pair<QImage, QIcon>& made) { return made.first == image; });
    if (known == m_icons.end()) {
        if (m_icons.size() == kIconsKept) m_icons.erase(m_icons.begin());
        known = m_icons.insert(m_icons.end(), {image, QIcon(QPixmap::fromImage(image))});
    }
    m_icon.setIcon(known->second);
}

void QtTrayIcon::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCWarning(lcTray) << "no system tray yet; the icon appears when one starts";
    m_icon.show();
}

bool QtTrayIcon::isVisible() const {
    return m_icon.isVisible();
}

std::optional<QRect> QtTrayIcon::geometry() const {
    if (const QWidget* window = xembedWindow()) return embeddedPlace(*window);
    const QRect g = m_icon.geometry();
    if (!g.isValid() || g.isEmpty()) return std::nullopt;
    return g;
}

void QtTrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
    Click click;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick: // a second left press soon after the first comes only as this
        click.button = Button::Left;
        break;
    case QSystemTrayIcon::Context:
        click.button = Button::Right;
        break;
    case QSystemTrayIcon::MiddleClick:
        click.button = Button::Middle;
        break;
    default:
        return;
    }
    // An XEmbed icon (Qt knows its place) is clicked through a button event
    // on our own window, being handled now: Qt keeps the event's modifiers,
    // the keys held at the press. The X server's state of this moment may be
    // later than the click on a busy machine, when a quick Ctrl-click is over.
    // The D-Bus call of a StatusNotifierItem host carries none: ask the server.
    const bool xembed = m_icon.geometry().isValid();
    click.modifiers =
        xembed ? QGuiApplication::keyboardModifiers() : QGuiApplication::queryKeyboardModifiers();
    // QSystemTrayIcon drops the coordinates of a StatusNotifierItem call; the
    // host makes it at the click, where the cursor is.
    click.cursor = QCursor::pos();
    click.iconGeometry = geometry();
    if (onClick) onClick(click);
}

std::unique_ptr<TrayIcon> makeQtTrayIcon() {
    return std::make_unique<QtTrayIcon>();
}

} // namespace platform
