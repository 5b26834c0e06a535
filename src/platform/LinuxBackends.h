#pragma once

#include <memory>

namespace platform {

class X11Connection;

// Installs the Linux backend of every service: PulseAudio, the desktop's Do
// Not Disturb behind the preference domains, D-Bus notices, the files under
// the XDG folders, and the workspace, window server and window attributes.
// Those three and the key grabber run over one X connection in an X11 session;
// in a Wayland session (also with Qt on XWayland) and on any other Qt platform
// quiet stand-ins take their place, and one line says what is left out.
// Needs a QApplication.
void installLinuxBackends();

// The connection the X11 backends share; null off X11. Further X11 services
// (the key grabber) register their event handlers on it.
std::shared_ptr<X11Connection> x11Connection();

// Ends every backend while the application object still exists, so nothing
// that holds a connection or a Qt object outlives it.
void uninstallLinuxBackends();

} // namespace platform
