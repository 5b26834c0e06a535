#include "platform/prefdomains/DesktopDoNotDisturb.h"

#include "platform/prefdomains/DunstDoNotDisturb.h"
#include "platform/prefdomains/GnomeDoNotDisturb.h"
#include "platform/prefdomains/SessionBus.h"
#include "platform/prefdomains/XfceDoNotDisturb.h"

#include <QDBusMessage>
#include <QFile>
#include <QStringList>

namespace platform {

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

// The program that shows the session's notifications: the running owner of
// the notification name, named by its process (so that a daemon that hangs
// is still recognised), else by what it says of itself. Empty when none runs.
QString notificationServer() {
    if (!sessionbus::hasOwner(kNotifications)) return {};
    if (const uint pid = sessionbus::ownerPid(kNotifications)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly)) {
            const QString program = QString::fromLocal8Bit(comm.readAll()).trimmed();
            if (!program.isEmpty()) return program;
        }
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(kNotifications, QStringLiteral("/org/freedesktop/Notifications"),
                                       kNotifications, QStringLiteral("GetServerInformation"));
    message.setAutoStartService(false);
    const QDBusMessage reply = sessionbus::call(message);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().toString();
}

// Whether XDG_CURRENT_DESKTOP (a colon-separated list) names `desktop`.
bool sessionIs(const QString& desktop) {
    const QStringList names = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    for (const QString& name : names)
        if (name.compare(desktop, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace

std::unique_ptr<DesktopDoNotDisturb> detectDesktopDoNotDisturb() {
    const QString server = notificationServer();
    if (server == QLatin1String("dunst")) return std::make_unique<DunstDoNotDisturb>();

    // With no daemon running (some are started on the first notification),
    // the session's desktop decides.
    const bool noDaemon = server.isEmpty();
    if ((server == QLatin1String("xfce4-notifyd") || (noDaemon && sessionIs(QStringLiteral("XFCE")))) &&
        XfceDoNotDisturb::isAvailable())
        return std::make_unique<XfceDoNotDisturb>();
    if ((server == QLatin1String("gnome-shell") || (noDaemon && sessionIs(QStringLiteral("GNOME")))) &&
        GnomeDoNotDisturb::isAvailable())
        return std::make_unique<GnomeDoNotDisturb>();
    return nullptr;
}

} // namespace platform
