#pragma once

#include <QLoggingCategory>

// One logging category per service, so that a user can turn on the
// diagnostics of one part with QT_LOGGING_RULES (for example
// "vorlo.audio.debug=true"). The lines the application prints by design go to
// standard output and never through these.
Q_DECLARE_LOGGING_CATEGORY(lcAudio)      // vorlo.audio
Q_DECLARE_LOGGING_CATEGORY(lcX11)        // vorlo.x11
Q_DECLARE_LOGGING_CATEGORY(lcWorkspace)  // vorlo.workspace
Q_DECLARE_LOGGING_CATEGORY(lcDnd)        // vorlo.dnd
Q_DECLARE_LOGGING_CATEGORY(lcSettings)   // vorlo.settings
Q_DECLARE_LOGGING_CATEGORY(lcShortcuts)  // vorlo.shortcuts
Q_DECLARE_LOGGING_CATEGORY(lcLogin)      // vorlo.login
Q_DECLARE_LOGGING_CATEGORY(lcTray)       // vorlo.tray
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)     // vorlo.update
Q_DECLARE_LOGGING_CATEGORY(lcUi)         // vorlo.ui
Q_DECLARE_LOGGING_CATEGORY(lcWallpaper)  // vorlo.wallpaper
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)   // vorlo.platform
