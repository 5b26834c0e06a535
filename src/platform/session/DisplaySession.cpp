/*
 * Classifies the desktop session from three environment values, read once by
 * currentSessionEnvironment and judged by displaySessionOf, where any sign of Wayland settles the
 * answer first.
 */
#include "platform/session/DisplaySession.h"

#include <QGuiApplication>

namespace platform {

SessionEnvironment currentSessionEnvironment() {
    return {qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"),
            QGuiApplication::platformName()};
}

DisplaySession displaySessionOf(const SessionEnvironment& environment) {
    // An empty WAYLAND_DISPLAY is no display, as for Qt and GTK.
    if (environment.sessionType == QLatin1String("wayland") || !environment.waylandDisplay.isEmpty() ||
        environment.qtPlatform.startsWith(QLatin1String("wayland")))
        return DisplaySession::Wayland;
    // Reached only without any sign of Wayland: XDG_SESSION_TYPE x11, an empty WAYLAND_DISPLAY and
    // the platform xcb give X11.
    if (environment.qtPlatform == QLatin1String("xcb")) return DisplaySession::X11;
    return DisplaySession::NoWindows;
}

} // namespace platform
