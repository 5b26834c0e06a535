#pragma once

#include "platform/prefdomains/DesktopDoNotDisturb.h"

namespace platform {

// GNOME: Do Not Disturb is the GSettings key show-banners of
// org.gnome.desktop.notifications, inverted. Read and written with the
// gsettings tool so that the application does not link GIO.
class GnomeDoNotDisturb final : public DesktopDoNotDisturb {
public:
    QString name() const override { return QStringLiteral("GNOME"); }
    std::optional<bool> isOn() const override;
    bool setOn(bool on) override;

    // Whether the schema is installed and the key can be read.
    static bool isAvailable();
};

} // namespace platform
