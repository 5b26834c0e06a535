/*
 * Answers window-server queries without any access to windows: only the primary screen's size is
 * real, and the window list and captures are always empty.
 */
#include "platform/windowserver/QuietWindowServer.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

QRectF QuietWindowServer::mainDisplayBounds() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // The origin is forced to (0, 0) as the interface requires; with no screen an empty rect
    // results.
    return primary ? QRectF(QPointF(0, 0), QSizeF(primary->geometry().size())) : QRectF();
}

QVariant QuietWindowServer::onScreenWindowList() const {
    return {};
}

QImage QuietWindowServer::windowImage(quint32) const {
    return {};
}

} // namespace platform
