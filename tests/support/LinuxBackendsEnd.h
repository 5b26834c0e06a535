#pragma once

// Free of GoogleTest: benchmarks use it too.

#include "platform/Service.h"
#include "platform/audio/AudioHardware.h"
#include "platform/distnotify/DistributedNotificationCenter.h"
#include "platform/prefdomains/PreferenceDomains.h"
#include "platform/shortcuts/KeyGrabber.h"
#include "platform/windows/Windows.h"
#include "platform/windowserver/WindowServer.h"
#include "platform/workspace/Workspace.h"

namespace test {

// Ends the Linux backends that hold connections (X, D-Bus, PulseAudio) while
// the application still runs, so that none outlives the session it talks to.
inline void uninstallConnectedBackends() {
    using namespace platform;
    Service<AudioHardware>::uninstall();
    Service<Workspace>::uninstall();
    Service<WindowServer>::uninstall();
    Service<Windows>::uninstall();
    Service<PreferenceDomains>::uninstall();
    Service<DistributedNotificationCenter>::uninstall();
    Service<KeyGrabber>::uninstall();
}

} // namespace test
