#pragma once

#include <QString>

namespace platform {

// Notices to other processes of the same user: a name, no object, no user
// information, delivered at once without waiting for the receivers.
class DistributedNotificationCenter {
public:
    virtual ~DistributedNotificationCenter() = default;
    virtual void post(const QString& name) = 0;
};

DistributedNotificationCenter& distributedNotificationCenter();

} // namespace platform
