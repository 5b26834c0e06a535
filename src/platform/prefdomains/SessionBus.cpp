/*
 * Runs every blocking session-bus call with a short time-out and remembers destinations that let a
 * call run out, so that later calls to them fail at once instead of blocking again. A stalled name
 * is freed when a background ping is answered or when the watcher sees its owner change. Either
 * way, the single Events object emits a signal. connection() and the watcher follow the bus that
 * useConnection installs.
 */
#include "platform/prefdomains/SessionBus.h"

#include "platform/Logging.h"

#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QSet>
#include <optional>

namespace platform::sessionbus {

namespace {

const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// Empty until useConnection is called; while empty, connection() returns the session bus.
std::optional<QDBusConnection>& replacement() {
    static std::optional<QDBusConnection> bus;
    return bus;
}

// Names whose last call timed out; shared by call, ping, unstall, the owner watcher and
// useConnection.
QSet<QString>& stalled() {
    static QSet<QString> names;
    return names;
}

QDBusServiceWatcher& watcher() {
    // Made once and kept to the end: it lives on the main thread with Events.
    static auto* w = [] {
        auto* made = new QDBusServiceWatcher(&Events::instance());
        made->setConnection(connection());
        made->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(made, &QDBusServiceWatcher::serviceOwnerChanged, &Events::instance(),
                         [](const QString& name, const QString&, const QString&) {
                             // A new owner (or none) is a new chance: forget the stall.
                             stalled().remove(name);
                             emit Events::instance().ownerChanged(name);
                         });
        return made;
    }();
    return *w;
}

void unstall(const QString& name) {
    // Emits answering once per stall: a later call for the same name finds it already removed and
    // returns.
    if (!stalled().remove(name)) return;
    qCInfo(lcDnd).noquote() << name << "answers again";
    emit Events::instance().answering(name);
}

// Waits in the background for `name` to answer anything; the first reply,
// or an error other than another time-out, ends the stall.
void ping(const QString& name) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        name, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    message.setAutoStartService(false);
    auto* pending = new QDBusPendingCallWatcher(connection().asyncCall(message), &Events::instance());
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, &Events::instance(),
                     [name](QDBusPendingCallWatcher* done) {
                         done->deleteLater();
                         // The stall may already have ended through an owner change or
                         // useConnection; then this reply is ignored.
                         if (!stalled().contains(name)) return;
                         // A ping that itself got no reply means the destination is still hung, so
                         // another ping is sent; any other reply or error ends the stall.
                         if (done->isError() && done->error().type() == QDBusError::NoReply)
                             ping(name);
                         else
                             unstall(name);
                     });
}

bool timedOut(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage &&
           (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
}

QDBusMessage callBus(const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, method);
    message.setArguments(arguments);
    // Calls to the bus daemon go straight to the connection rather than through call(), so they
    // never enter the stall set, yet still wait at most kTimeoutMs.
    return connection().call(message, QDBus::Block, kTimeoutMs);
}

} // namespace

QDBusConnection connection() {
    return replacement() ? *replacement() : QDBusConnection::sessionBus();
}

// Clearing the stalls and moving the watcher keep state from the previous bus off the new one.
void useConnection(const QDBusConnection& bus) {
    replacement() = bus;
    stalled().clear();
    watcher().setConnection(bus);
}

QDBusMessage call(const QDBusMessage& message) {
    const QString name = message.service();
    // A stalled destination gets an immediate NoReply error built from the message, without using
    // the bus.
    if (stalled().contains(name))
        return message.createErrorReply(QDBusError::NoReply,
                                        QStringLiteral("%1 has not answered since a call ran out").arg(name));
    const QDBusMessage reply = connection().call(message, QDBus::Block, kTimeoutMs);
    // A time-out from the bus daemon never stalls it. For any other name, the name is stalled and
    // a ping starts waiting for its return. For example, a hung dunst makes one Get wait 200 ms,
    // and the next Set fails at once.
    if (timedOut(reply) && name != kBus) {
        stalled().insert(name);
        qCWarning(lcDnd).noquote() << name << "did not answer within" << kTimeoutMs
                                   << "ms; not waiting for it again until it answers";
        ping(name);
    }
    return reply;
}

bool hasOwner(const QString& name) {
    const QDBusMessage reply = callBus(QStringLiteral("NameHasOwner"), {name});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
           reply.arguments().first().toBool();
}

uint ownerPid(const QString& name) {
    const QDBusMessage reply = callBus(QStringLiteral("GetConnectionUnixProcessID"), {name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return 0;
    return reply.arguments().first().toUInt();
}

bool isActivatable(const QString& name) {
    const QDBusMessage reply = callBus(QStringLiteral("ListActivatableNames"), {});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
           reply.arguments().first().toStringList().contains(name);
}

void startService(const QString& name) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("StartServiceByName"));
    // The second argument is the flags word, passed as zero; the reply is not awaited, so a failed
    // start goes unnoticed here.
    message << name << 0u;
    connection().asyncCall(message);
}

Events& Events::instance() {
    // Kept to the end of the process; Qt objects of the main thread hang off it.
    static auto* events = new Events;
    return *events;
}

void Events::watch(const QString& name) {
    if (!watcher().watchedServices().contains(name)) watcher().addWatchedService(name);
}

} // namespace platform::sessionbus
