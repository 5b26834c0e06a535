#include "platform/Service.h"
#include "platform/bundle/QtBundle.h"
#include "platform/clock/QtClock.h"
#include "platform/userdefaults/FileUserDefaults.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorloMAX"));
    QApplication::setQuitOnLastWindowClosed(false);

    // The Linux backends, chosen once.
    using namespace platform;
    Service<UserDefaults>::install(std::make_unique<FileUserDefaults>());
    Service<Clock>::install(std::make_unique<QtClock>());
    Service<Bundle>::install(std::make_unique<QtBundle>());

    return app.exec();
}
