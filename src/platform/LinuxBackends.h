#pragma once

namespace platform {

// Installs the Linux backend of every service: X11 workspace, window server
// and window attributes, PulseAudio, the desktop's Do Not Disturb behind the
// preference domains, D-Bus notices and the files under the XDG folders.
// Needs a QApplication on the xcb platform.
void installLinuxBackends();

} // namespace platform
