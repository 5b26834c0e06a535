#pragma once

// A session bus of a test's own, for the window managers and clients it
// starts on an X server of its own: what they register or have the bus start
// (xfwm4 brings xfconfd, kwin and mutter take names of their own) stays off
// the shared session's bus, where other tests run at the same time. Free of
// GoogleTest.

#include "support/Wait.h"
#include "support/X11Clients.h"

#include <QString>

namespace test {

class PrivateSessionBus {
public:
    // False when the bus did not start or did not say its address.
    bool start() {
        bus.process->start(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!bus.process->waitForStarted(5000)) return false;
        QByteArray out;
        waitFor(
            [&] {
                out += bus.process->readAllStandardOutput();
                return out.contains('\n');
            },
            10000);
        address = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
        return !address.isEmpty();
    }
    // The bus ends with this object, by its process id; what it started loses
    // its connection and ends with it.
    QString address;

private:
    Client bus;
};

} // namespace test
