/*
 * Returns the launch-at-login backend registered with Service.
 */
#include "platform/launchatlogin/LaunchAtLogin.h"

#include "platform/Service.h"

namespace platform {

LaunchAtLogin& launchAtLogin() {
    return Service<LaunchAtLogin>::get();
}

} // namespace platform
