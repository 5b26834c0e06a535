#include "platform/tray/QtTrayIcon.h"

#include "platform/Logging.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>

namespace platform {

QtTrayIcon::QtTrayIcon() {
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
    // The event of an XEmbed icon and the D-Bus call of a StatusNotifierItem
    // host carry no modifiers that Qt passes on; ask the X server.
    click.modifiers = QGuiApplication::queryKeyboardModifiers();
    // QSystemTrayIcon drops the coordinates of a StatusNotifierItem call; the
    // host makes it at the click, where the cursor is.
    click.cursor = QCursor::pos();
    if (const QRect g = m_icon.geometry(); g.isValid() && !g.isEmpty()) click.iconGeometry = g;
    if (onClick) onClick(click);
}

std::unique_ptr<TrayIcon> makeQtTrayIcon() {
    return std::make_unique<QtTrayIcon>();
}

} // namespace platform
