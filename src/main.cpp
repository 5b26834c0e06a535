#include "AppDelegate.h"
#include "Core/HideApps.h"
#include "Core/SharedInstance.h"
#include "VersionUpdate.h"
#include "WallpaperImage.h"
#include "platform/LinuxBackends.h"
#include "platform/Logging.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/singleinstance/SingleInstance.h"
#include "platform/termination/EndAtOnce.h"
#include "platform/termination/TerminationSignals.h"
#include "platform/workspace/Workspace.h"
#include "platform/x11/DisplayLoss.h"

#include <QApplication>
#include <malloc.h>

int main(int argc, char* argv[]) {
    // The cover's full-display images (megabytes each) come and go with the
    // mode. glibc raises its mmap threshold after the first one is freed, so
    // later ones land in the heap and stay resident after the mode is off; a
    // fixed threshold (its usual start value) hands each back when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorloMAX"));
    QApplication::setQuitOnLastWindowClosed(false);
    // One decode bound for the preferences and the cover.
    wallpaper::setDecodeLimit();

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
    QObject::connect(&app, &QCoreApplication::aboutToQuit, delegate.get(), [d = delegate.get()] {
        d->applicationWillTerminate();
        // Switching the mode off unhides applications in steps on the event
        // loop, which has ended by now: let them finish.
        platform::workspace().finishRequests(std::chrono::seconds(3));
    });
    // So does losing the X server, though Qt then exits from inside the event
    // loop: what needs no X (audio, Do Not Disturb, the settings) is undone
    // before that, and the process ends at once, with Qt's status.
    auto displayWatch = std::make_unique<platform::DisplayLossWatch>([d = delegate.get()] {
        qCWarning(lcPlatform) << "the X server is gone; ending the run";
        d->applicationWillTerminate();
        platform::endAtOnce(1);
    });
    delegate->applicationDidFinishLaunching();

    const int status = QApplication::exec();
    // Nothing that holds a widget, a timer or a connection may outlive the
    // application object.
    displayWatch.reset();
    delegate.reset();
    SharedInstances::resetAll();
    platform::GlobalShortcuts::resetSharedForTesting();
    resetVersionObserver();
    lastFrontMostApp().reset();
    platform::uninstallLinuxBackends();
    return status;
}
