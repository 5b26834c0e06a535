/*
 * Defines the categories declared in Logging.h, each under the vorlo prefix so that a
 * QT_LOGGING_RULES entry can match one service or all of them.
 */
#include "platform/Logging.h"

Q_LOGGING_CATEGORY(lcAudio, "vorlo.audio")
Q_LOGGING_CATEGORY(lcX11, "vorlo.x11")
Q_LOGGING_CATEGORY(lcWorkspace, "vorlo.workspace")
Q_LOGGING_CATEGORY(lcDnd, "vorlo.dnd")
Q_LOGGING_CATEGORY(lcSettings, "vorlo.settings")
Q_LOGGING_CATEGORY(lcShortcuts, "vorlo.shortcuts")
Q_LOGGING_CATEGORY(lcLogin, "vorlo.login")
Q_LOGGING_CATEGORY(lcTray, "vorlo.tray")
Q_LOGGING_CATEGORY(lcUpdate, "vorlo.update")
Q_LOGGING_CATEGORY(lcUi, "vorlo.ui")
Q_LOGGING_CATEGORY(lcWallpaper, "vorlo.wallpaper")
Q_LOGGING_CATEGORY(lcPlatform, "vorlo.platform")
