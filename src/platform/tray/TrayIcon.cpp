/*
 * Looks up the TrayIcon held by Service<TrayIcon>.
 */
#include "platform/tray/TrayIcon.h"

#include "platform/Service.h"

namespace platform {

TrayIcon& trayIcon() {
    return Service<TrayIcon>::get();
}

} // namespace platform
