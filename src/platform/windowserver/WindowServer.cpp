/*
 * Maps level keys to their numeric window levels and hands out the process-wide window server held
 * by Service.
 */
#include "platform/windowserver/WindowServer.h"

#include "platform/Service.h"

namespace platform {

int windowLevel(WindowLevelKey key) {
    switch (key) {
    case WindowLevelKey::Desktop:
        return windowlevel::desktop;
    case WindowLevelKey::DesktopIcon:
        return windowlevel::desktopIcon;
    case WindowLevelKey::Normal:
        return windowlevel::normal;
    case WindowLevelKey::Floating:
        return windowlevel::floating;
    }
    // Reached only for a value outside the enum, such as a cast integer, which falls back to the
    // normal level.
    return windowlevel::normal;
}

WindowServer& windowServer() {
    return Service<WindowServer>::get();
}

} // namespace platform
