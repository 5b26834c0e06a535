#include "platform/windowserver/QuietWindowServer.h"

#include "platform/Logging.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

void QuietWindowServer::sayOnce() const {
    if (m_said) return;
    m_said = true;
    qCWarning(lcX11).noquote() << "not on X11 (platform" << QGuiApplication::platformName()
                               << "): no window list, and the desktop picture cannot be captured";
}

QRectF QuietWindowServer::mainDisplayBounds() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? QRectF(QPointF(0, 0), QSizeF(primary->geometry().size())) : QRectF();
}

QVariant QuietWindowServer::onScreenWindowList() const {
    sayOnce();
    return {};
}

QImage QuietWindowServer::windowImage(quint32) const {
    sayOnce();
    return {};
}

} // namespace platform
