/*
 * Posts each notification name as a broadcast signal on the session bus. A warning is logged only
 * for the first post of each run of failures.
 */
#include "platform/distnotify/DBusDistributedNotificationCenter.h"

#include "platform/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace platform {

const QString DBusDistributedNotificationCenter::objectPath =
    QStringLiteral("/app/vorlomax/DistributedNotifications");
const QString DBusDistributedNotificationCenter::interfaceName =
    QStringLiteral("app.vorlomax.DistributedNotifications");
const QString DBusDistributedNotificationCenter::signalName = QStringLiteral("Notification");

void DBusDistributedNotificationCenter::post(const QString& name) {
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, interfaceName, signalName);
    // The name is the signal's only argument, a string.
    signal << name;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Short-circuit evaluation means no send is attempted when the bus is not connected.
    const bool ok = bus.isConnected() && bus.send(signal);
    // One line per failing stretch: without a session bus every post fails.
    if (!ok && !m_failing)
        qCWarning(lcDnd).noquote() << "Cannot post" << name << "on the session bus:"
                                   << (bus.isConnected() ? bus.lastError().message()
                                                         : QStringLiteral("not connected"));
    // A successful post clears the flag, so the next failure logs again.
    m_failing = !ok;
}

std::unique_ptr<DistributedNotificationCenter> makeLinuxDistributedNotificationCenter() {
    return std::make_unique<DBusDistributedNotificationCenter>();
}

} // namespace platform
