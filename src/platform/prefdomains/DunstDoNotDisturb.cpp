/*
 * Dunst's Do Not Disturb is its paused flag, read and written through the standard D-Bus
 * Properties interface of the notification service's object. Both isOn and setOn go through
 * callProperties and so through sessionbus::call. A hung daemon therefore costs one wait of at
 * most kTimeoutMs, and after that its calls fail at once until it answers again.
 */
#include "platform/prefdomains/DunstDoNotDisturb.h"

#include "platform/Logging.h"
#include "platform/prefdomains/SessionBus.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.dunstproject.cmd0");
const QString kProperty = QStringLiteral("paused");

QDBusMessage callProperties(const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), method);
    message.setArguments(arguments);
    // Only a daemon that is already running counts; do not start one.
    message.setAutoStartService(false);
    return sessionbus::call(message);
}

std::optional<bool> readPaused() {
    const QDBusMessage reply = callProperties(QStringLiteral("Get"), {kInterface, kProperty});
    // Only one argument holding a Bool inside a variant counts. An error reply, or a value of
    // another type, falls through to the warning and reads as unknown, not as false.
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
        if (value.typeId() == QMetaType::Bool) return value.toBool();
    }
    qCWarning(lcDnd).noquote() << "Cannot read dunst's paused state:" << reply.errorMessage();
    return std::nullopt;
}

} // namespace

std::optional<bool> DunstDoNotDisturb::isOn() const {
    return readPaused();
}

bool DunstDoNotDisturb::setOn(bool on) {
    const QDBusMessage reply =
        callProperties(QStringLiteral("Set"), {kInterface, kProperty, QVariant::fromValue(QDBusVariant(on))});
    // Any non-error reply means dunst took the change.
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    qCWarning(lcDnd).noquote() << "Cannot set dunst's paused state:" << reply.errorMessage();
    return false;
}

} // namespace platform
