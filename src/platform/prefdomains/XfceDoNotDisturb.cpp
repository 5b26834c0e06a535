/*
 * XFCE's Do Not Disturb is the /do-not-disturb property of the xfce4-notifyd channel in xfconf,
 * reached over the session bus through sessionbus::call. A hung xfconf is therefore waited for
 * once and then skipped until it answers. isAvailable checks only that xfconf replies to
 * ListChannels, not that the property exists.
 */
#include "platform/prefdomains/XfceDoNotDisturb.h"

#include "platform/Logging.h"
#include "platform/prefdomains/SessionBus.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace platform {

namespace {

const QString kChannel = QStringLiteral("xfce4-notifyd");
const QString kProperty = QStringLiteral("/do-not-disturb");

QDBusMessage callXfconf(const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.xfce.Xfconf"), QStringLiteral("/org/xfce/Xfconf"),
                                       QStringLiteral("org.xfce.Xfconf"), method);
    message.setArguments(arguments);
    return sessionbus::call(message);
}

} // namespace

std::optional<bool> XfceDoNotDisturb::isOn() const {
    const QDBusMessage reply = callXfconf(QStringLiteral("GetProperty"), {kChannel, kProperty});
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
        if (value.typeId() == QMetaType::Bool) return value.toBool();
    }
    // xfce4-notifyd treats an unset property as off.
    if (reply.errorName() == QLatin1String("org.xfce.Xfconf.Error.PropertyNotFound")) return false;
    // Any other outcome, an error or a value that is not a Boolean, is logged and read as unknown
    // rather than off.
    qCWarning(lcDnd).noquote() << "Cannot read XFCE's Do Not Disturb:"
                               << (reply.type() == QDBusMessage::ErrorMessage
                                       ? reply.errorMessage()
                                       : QStringLiteral("not a Boolean"));
    return std::nullopt;
}

bool XfceDoNotDisturb::setOn(bool on) {
    const QDBusMessage reply = callXfconf(QStringLiteral("SetProperty"),
                                          {kChannel, kProperty, QVariant::fromValue(QDBusVariant(on))});
    // Any non-error reply counts as taken; a stalled xfconf fails at once with NoReply and is
    // logged here.
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    qCWarning(lcDnd).noquote() << "Cannot set XFCE's Do Not Disturb:" << reply.errorMessage();
    return false;
}

bool XfceDoNotDisturb::isAvailable() {
    // A disconnected bus is checked first, so no call is attempted without one.
    return sessionbus::connection().isConnected() &&
           callXfconf(QStringLiteral("ListChannels"), {}).type() == QDBusMessage::ReplyMessage;
}

} // namespace platform
