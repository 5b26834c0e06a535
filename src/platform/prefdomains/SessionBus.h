#pragma once

#include <QDBusMessage>
#include <QString>

namespace platform::sessionbus {

// The desktops' Do Not Disturb is read on the first switch: a daemon that
// hangs must not hold the app for D-Bus's default 25 s.
inline constexpr int kTimeoutMs = 2000;

// Sends `message` on the session bus and waits at most kTimeoutMs for the
// answer; an error message when the bus is not there or no answer came.
QDBusMessage call(const QDBusMessage& message);

// Whether some client owns `name` on the session bus now. Never starts a
// service; false when the bus does not answer.
bool hasOwner(const QString& name);

} // namespace platform::sessionbus
