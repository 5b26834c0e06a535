/*
 * Looks up the Windows backend held by Service<Windows>.
 */
#include "platform/windows/Windows.h"

#include "platform/Service.h"

namespace platform {

Windows& windows() {
    return Service<Windows>::get();
}

} // namespace platform
