#include "platform/LinuxBackends.h"

#include "platform/Service.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/bundle/QtBundle.h"
#include "platform/clock/QtClock.h"
#include "platform/controlstrip/ControlStrip.h"
#include "platform/distnotify/DBusDistributedNotificationCenter.h"
#include "platform/prefdomains/FilePreferenceDomains.h"
#include "platform/tray/TrayIcon.h"
#include "platform/userdefaults/FileUserDefaults.h"
#include "platform/windows/Windows.h"
#include "platform/windowserver/WindowServer.h"
#include "platform/workspace/X11Workspace.h"

namespace platform {

void installLinuxBackends() {
    Service<UserDefaults>::install(std::make_unique<FileUserDefaults>());
    Service<Clock>::install(std::make_unique<QtClock>());
    Service<Bundle>::install(std::make_unique<QtBundle>());
    Service<PreferenceDomains>::install(makeLinuxPreferenceDomains());
    Service<DistributedNotificationCenter>::install(makeLinuxDistributedNotificationCenter());
    Service<Workspace>::install(makeX11Workspace());
    Service<WindowServer>::install(makeXcbWindowServer());
    Service<Windows>::install(makeX11Windows());
    Service<AudioHardware>::install(makePulseAudioHardware());
    Service<ControlStrip>::install(std::make_unique<ControlStrip>());
    Service<TrayIcon>::install(makeQtTrayIcon());
}

} // namespace platform
