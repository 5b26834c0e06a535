#include "Core/HideApps.h"
#include "Core/SharedInstance.h"
#include "Core/UserSettings.h"
#include "platform/LinuxBackends.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorloMAX"));
    QApplication::setQuitOnLastWindowClosed(false);

    // The Linux backends, chosen once for the whole run.
    platform::installLinuxBackends();

    // Every run starts with the mode off; the options persist.
    platform::userDefaults().setBool(false, QStringLiteral("vorlo"));
    UserSettings::shared();

    const int status = app.exec();
    // Nothing that holds a widget, a timer or a connection may outlive the
    // application object.
    SharedInstances::resetAll();
    lastFrontMostApp().reset();
    platform::uninstallLinuxBackends();
    return status;
}
