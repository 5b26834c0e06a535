#include "platform/singleinstance/SingleInstance.h"

#include "platform/Logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace platform {

QString SingleInstance::busName(const QString& display) {
    // Bus name elements take [A-Za-z0-9_-] and must not start with a digit.
    QString element = QStringLiteral("d");
    for (const QChar c : display)
        element += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QChar(u'_');
    return QStringLiteral("app.vorlomax.VorloMAX.") + element;
}

SingleInstance::Result SingleInstance::claim(const QString& display) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        qCWarning(lcPlatform) << "no session bus; cannot tell whether VorloMAX already runs";
        return Result::NoBus;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(busName(display), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        qCWarning(lcPlatform) << "the session bus refused the instance name:" << reply.error().message();
        return Result::NoBus;
    }
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? Result::First
                                                                        : Result::AlreadyRunning;
}

} // namespace platform
