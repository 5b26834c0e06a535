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
    m_icon.setIcon(QIcon(QPixmap::fromImage(image)));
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
    if (const QRect g = m_icon.geometry(); g.isValid() && !g.isEmpty()) click.iconGeometry = g;
    if (onClick) onClick(click);
}

std::unique_ptr<TrayIcon> makeQtTrayIcon() {
    return std::make_unique<QtTrayIcon>();
}

} // namespace platform
