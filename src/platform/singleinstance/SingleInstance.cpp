#include "platform/singleinstance/SingleInstance.h"

#include "platform/Logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QLockFile>
#include <memory>
#include <vector>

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
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!QDir::isAbsolutePath(runtime)) {
            qCWarning(lcPlatform)
                << "no session bus and no XDG_RUNTIME_DIR; cannot tell whether VorloMAX already runs";
            return Result::NoBus;
        }
        return claimLock(display, runtime);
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

SingleInstance::Result SingleInstance::claimLock(const QString& display, const QString& folder) {
    // Held until the process ends, when it is removed; a lock left by a
    // process that died is taken over, since its process is gone.
    static std::vector<std::unique_ptr<QLockFile>> held;
    auto lock =
        std::make_unique<QLockFile>(QDir(folder).filePath(busName(display) + QStringLiteral(".lock")));
    lock->setStaleLockTime(0); // stale only when its process is gone, however old
    if (lock->tryLock(0)) {
        held.push_back(std::move(lock));
        return Result::First;
    }
    if (lock->error() == QLockFile::LockFailedError) return Result::AlreadyRunning;
    qCWarning(lcPlatform).noquote() << "cannot make the instance lock in" << folder
                                    << "; cannot tell whether VorloMAX already runs";
    return Result::NoBus;
}

} // namespace platform
