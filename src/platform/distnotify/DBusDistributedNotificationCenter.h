#pragma once

#include "platform/distnotify/DistributedNotificationCenter.h"

#include <memory>

namespace platform {

// Linux backend: each post is a broadcast signal on the session bus,
//   object    /app/vorlomax/DistributedNotifications
//   interface app.vorlomax.DistributedNotifications
//   signal    Notification(string name)
// Any process of the session can listen with a match rule on that interface.
class DBusDistributedNotificationCenter final : public DistributedNotificationCenter {
public:
    static const QString objectPath;
    static const QString interfaceName;
    static const QString signalName;

    void post(const QString& name) override;

private:
    bool m_failing = false;
};

std::unique_ptr<DistributedNotificationCenter> makeLinuxDistributedNotificationCenter();

} // namespace platform
