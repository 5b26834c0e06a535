#include "Core/UserSettings.h"
#include "platform/Service.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/bundle/QtBundle.h"
#include "platform/clock/QtClock.h"
#include "platform/controlstrip/ControlStrip.h"
#include "platform/distnotify/DBusDistributedNotificationCenter.h"
#include "platform/prefdomains/FilePreferenceDomains.h"
#include "platform/userdefaults/FileUserDefaults.h"
#include "platform/windows/Windows.h"
#include "platform/windowserver/WindowServer.h"
#include "platform/workspace/X11Workspace.h"

#include <QApplication>

namespace {

// The Linux backends, chosen once for the whole run.
void installLinuxBackends() {
    using namespace platform;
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
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorloMAX"));
    QApplication::setQuitOnLastWindowClosed(false);

    installLinuxBackends();

    // Every run starts with the mode off; the options persist.
    platform::userDefaults().setBool(false, QStringLiteral("vorlo"));
    UserSettings::shared();

    return app.exec();
}
