#include "Core/HideApps.h"

platform::RunningApplicationRef& lastFrontMostApp() {
    static platform::RunningApplicationRef app;
    return app;
}

void HideApps::toogleHideApps(bool value) {
    auto& workspace = platform::workspace();
    // One list for the whole walk; the frontmost application and
    // lastFrontMostApp are read again for each application, since hiding can
    // move activation to another one.
    const auto apps = workspace.runningApplications();
    for (const auto& app : apps) {
        const bool spared = platform::sameApplication(app, workspace.frontmostApplication()) &&
                            platform::sameApplication(app, lastFrontMostApp());
        // Refusals are passed over: the walk goes on with the next application.
        if (value) {
            if (!spared) app->hide();
        } else {
            app->unhide();
        }
    }
}
