// notice-window muted|unmuted
//
// Shows the microphone notice with the Linux backends on $DISPLAY, prints
// "ready 0x<id>" once it is shown, then runs until killed.
#include "AlertMuteView.h"
#include "platform/Service.h"
#include "platform/bundle/QtBundle.h"
#include "platform/windows/Windows.h"
#include "platform/windowserver/WindowServer.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::Service<platform::WindowServer>::install(platform::makeXcbWindowServer());
    platform::Service<platform::Windows>::install(platform::makeX11Windows());
    platform::Service<platform::Bundle>::install(std::make_unique<platform::QtBundle>());

    AlertMuteView::shared().show(argc > 1 && QByteArray(argv[1]) == "muted");
    std::printf("ready 0x%llx\n",
                static_cast<unsigned long long>(AlertMuteView::shared().alertWindow()->winId()));
    std::fflush(stdout);
    return app.exec(); // the test ends it by its process id
}
