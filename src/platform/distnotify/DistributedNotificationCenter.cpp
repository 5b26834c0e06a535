/*
 * Returns the distributed notification centre registered with Service.
 */
#include "platform/distnotify/DistributedNotificationCenter.h"

#include "platform/Service.h"

namespace platform {

DistributedNotificationCenter& distributedNotificationCenter() {
    return Service<DistributedNotificationCenter>::get();
}

} // namespace platform
