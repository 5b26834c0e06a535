/*
 * Returns the feed transport registered with Service.
 */
#include "platform/feed/FeedTransport.h"

#include "platform/Service.h"

namespace platform {

FeedTransport& feedTransport() {
    return Service<FeedTransport>::get();
}

} // namespace platform
