#pragma once

#include <QString>

namespace platform {

// What kind of desktop session the program runs in, decided as the desktop
// itself does. Only an X11 session lets the program list, hide and cover
// windows: under Wayland the X server (XWayland) holds only the X clients and
// its stacking is not what the compositor shows, so a cover meant to sit below
// every window could end up above the presenter's slides.
enum class DisplaySession {
    X11,      // Qt on xcb in an X11 session
    Wayland,  // XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set, whatever Qt's platform
    NoWindows // any other Qt platform (offscreen, minimal, eglfs)
};

struct SessionEnvironment {
    QString sessionType;    // XDG_SESSION_TYPE
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString qtPlatform;     // QGuiApplication::platformName()
};

// The environment of this process. Needs a QGuiApplication.
SessionEnvironment currentSessionEnvironment();

DisplaySession displaySessionOf(const SessionEnvironment& environment);

} // namespace platform
