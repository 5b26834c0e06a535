#include "Core/HideApps.h"

platform::RunningApplicationRef& lastFrontMostApp() {
    static platform::RunningApplicationRef app;
    return app;
}

std::vector<std::uint32_t> HideApps::toogleHideApps(bool value) {
    std::vector<std::uint32_t> hidden;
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
            if (!spared && app->hide()) {
                const auto windows = app->hideableWindows();
                hidden.insert(hidden.end(), windows.begin(), windows.end());
            }
        } else {
            app->unhide();
        }
    }
    return hidden;
}
