#include "AlertMuteView.h"
#include "AppDelegate.h"
#include "Core/HideApps.h"
#include "Core/HideDesktop.h"
#include "Core/UserSettings.h"
#include "TouchBar.h"
#include "VersionUpdate.h"
#include "platform/LinuxBackends.h"
#include "platform/Logging.h"
#include "platform/Service.h"
#include "platform/audio/AudioHardware.h"
#include "platform/distnotify/DistributedNotificationCenter.h"
#include "platform/prefdomains/PreferenceDomains.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/singleinstance/SingleInstance.h"
#include "platform/termination/TerminationSignals.h"
#include "platform/tray/TrayIcon.h"
#include "platform/windows/Windows.h"
#include "platform/windowserver/WindowServer.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>

namespace {

// The shared objects go while the application and its connections still exist.
void resetSharedInstances() {
    AlertMuteView::resetSharedForTesting();
    TouchBarController::resetSharedForTesting();
    HideDesktop::resetSharedForTesting();
    platform::GlobalShortcuts::resetSharedForTesting();
    resetVersionObserver();
    lastFrontMostApp().reset();
    UserSettings::resetSharedForTesting();

    using namespace platform;
    Service<TrayIcon>::uninstall();
    Service<AudioHardware>::uninstall();
    Service<Workspace>::uninstall();
    Service<WindowServer>::uninstall();
    Service<Windows>::uninstall();
    Service<PreferenceDomains>::uninstall();
    Service<DistributedNotificationCenter>::uninstall();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorloMAX"));
    QApplication::setQuitOnLastWindowClosed(false);

    // One program per user display; a second start leaves the tray as it is.
    const QString display = qEnvironmentVariable("DISPLAY");
    if (platform::SingleInstance::claim(display) == platform::SingleInstance::Result::AlreadyRunning) {
        qCInfo(lcPlatform).noquote() << "VorloMAX already runs on display" << display
                                     << "; this start ends here";
        return 0;
    }

    // The Linux backends, chosen once for the whole run.
    platform::installLinuxBackends();

    auto delegate = std::make_unique<AppDelegate>();
    // A normal end (a signal, the session ending) switches an active mode off
    // from the event loop; "Quit" never comes here.
    platform::onTerminationSignal([](int) { QCoreApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, delegate.get(),
                     [d = delegate.get()] { d->applicationWillTerminate(); });
    delegate->applicationDidFinishLaunching();

    const int status = QApplication::exec();
    delegate.reset();
    resetSharedInstances();
    return status;
}
