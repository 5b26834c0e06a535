#pragma once

// Free of GoogleTest: benchmarks use it too.

#include "Core/HideApps.h"
#include "Core/HideDesktop.h"
#include "Core/UserSettings.h"
#include "Libraries/AudioDeviceRetry.h"
#include "LinuxBackendsEnd.h"
#include "TouchBar.h"
#include "platform/LinuxBackends.h"
#include "platform/userdefaults/UserDefaults.h"

namespace test {

// A run that ends with the mode on and never switches it off (SIGKILL, a
// crash), and the start of the next one on the Linux backends: shared objects
// and connections made afresh, only the settings file in common, the mode's
// flag stored off first as every start does.
inline void endRunAndStartAnother() {
    HideDesktop::resetSharedForTesting();
    TouchBarController::resetSharedForTesting();
    UserSettings::resetSharedForTesting();
    AudioDeviceRetry::reset();
    lastFrontMostApp().reset();
    uninstallConnectedBackends();
    platform::installLinuxBackends();
    platform::userDefaults().setBool(false, QStringLiteral("vorlo"));
}

} // namespace test
