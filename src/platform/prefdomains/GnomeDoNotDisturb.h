#pragma once

#include "platform/prefdomains/DesktopDoNotDisturb.h"

typedef struct _GSettings GSettings;

namespace platform {

// GNOME: Do Not Disturb is the GSettings key show-banners of
// org.gnome.desktop.notifications, inverted. Read and written in-process
// through GIO: reads come from the settings database and writes are handed
// to its service without waiting, so a slow service never blocks a switch.
class GnomeDoNotDisturb final : public DesktopDoNotDisturb {
public:
    GnomeDoNotDisturb();
    ~GnomeDoNotDisturb() override;
    GnomeDoNotDisturb(const GnomeDoNotDisturb&) = delete;
    GnomeDoNotDisturb& operator=(const GnomeDoNotDisturb&) = delete;

    QString name() const override { return QStringLiteral("GNOME"); }
    std::optional<bool> isOn() const override;
    bool setOn(bool on) override;

    // Whether the schema and its key are installed.
    static bool isAvailable();

private:
    GSettings* m_settings = nullptr;
};

} // namespace platform
