#pragma once

#include <memory>

namespace platform {

// Whether the application starts when the user logs in: one Boolean over the
// session's list of programs started at login.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;
    virtual bool isEnabled() const = 0;
    // Nothing is reported when the list cannot be changed; the failure is logged.
    virtual void setEnabled(bool enabled) = 0;
};

LaunchAtLogin& launchAtLogin();

// The XDG backend: an autostart entry in $XDG_CONFIG_HOME/autostart.
std::unique_ptr<LaunchAtLogin> makeXdgLaunchAtLogin();

} // namespace platform
