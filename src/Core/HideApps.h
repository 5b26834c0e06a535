#pragma once

#include "platform/workspace/Workspace.h"

#include <cstdint>
#include <vector>

// Hides the running applications for the presentation mode and shows them
// again. It remembers nothing of what it hid; it names it to the caller.
struct HideApps {
    HideApps() = delete;

    // Always false: the written value is not kept.
    static bool isEnabled() { return false; }
    static void setIsEnabled(bool value) { toogleHideApps(value); }

    // true hides every application except the one that is both frontmost and
    // lastFrontMostApp(); false unhides every running application. Gives the
    // windows that the hides it asked for iconify.
    static std::vector<std::uint32_t> toogleHideApps(bool value);
};

// The frontmost application at the latest activation notice; none until the
// first one. Written by the application delegate, read when hiding. Main thread only.
platform::RunningApplicationRef& lastFrontMostApp();
