#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace platform {

// The desktop's own Do Not Disturb switch, one implementation per desktop.
class DesktopDoNotDisturb {
public:
    virtual ~DesktopDoNotDisturb() = default;

    // For log lines: which desktop this is.
    virtual QString name() const = 0;
    // The current state; nothing when the desktop did not answer.
    virtual std::optional<bool> isOn() const = 0;
    // False when the desktop did not take the change.
    virtual bool setOn(bool on) = 0;
};

// Finds the desktop whose notifications are being shown, on the session bus:
//  1. the owner of org.freedesktop.Notifications is the process dunst: dunst;
//  2. the daemon is xfce4-notifyd, or no daemon runs and XDG_CURRENT_DESKTOP
//     names XFCE; and xfconf answers: XFCE;
//  3. the daemon is gnome-shell, or no daemon runs and XDG_CURRENT_DESKTOP
//     names GNOME; and the org.gnome.desktop.notifications schema is
//     installed: GNOME.
// The daemon is named by its process where the bus knows it, so that one
// that hangs is still recognised. Nothing when none of them fits.
std::unique_ptr<DesktopDoNotDisturb> detectDesktopDoNotDisturb();

} // namespace platform
