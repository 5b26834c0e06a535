#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

namespace platform::sessionbus {

// Each call waits at most this long: a switch of the mode may block the main
// thread only briefly, and a daemon that hangs must not hold it for D-Bus's
// default 25 s.
inline constexpr int kTimeoutMs = 200;

// The bus that the desktops' switches are reached on: the session bus, or the
// one a test puts in its place.
QDBusConnection connection();
void useConnection(const QDBusConnection& bus);

// Sends `message` and waits at most kTimeoutMs for the answer; an error
// message when the bus is not there or no answer came. A destination that
// let a call run out is not waited for again (its calls fail at once) until
// it answers a ping or its name changes owner.
QDBusMessage call(const QDBusMessage& message);

// Whether some client owns `name` now. Never starts a service; false when the
// bus does not answer.
bool hasOwner(const QString& name);
// The process id of the owner of `name`, as the bus daemon knows it; 0 when
// unknown. Asks only the bus, so a hung owner cannot delay it.
uint ownerPid(const QString& name);
// Whether the bus would start a service for `name` on demand.
bool isActivatable(const QString& name);
// Asks the bus to start the service for `name`, without waiting for it.
void startService(const QString& name);

// Announces what makes it worth trying a destination again: a stalled one
// answered, or a watched name got a new owner or lost it. Lives on the main
// thread; use it as a signal source only.
class Events : public QObject {
    Q_OBJECT
public:
    static Events& instance();
    // Reports owner changes of `name` through ownerChanged.
    void watch(const QString& name);

signals:
    void answering(const QString& name);
    void ownerChanged(const QString& name);

private:
    Events() = default;
};

} // namespace platform::sessionbus
