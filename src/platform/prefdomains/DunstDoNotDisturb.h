#pragma once

#include "platform/prefdomains/DesktopDoNotDisturb.h"

namespace platform {

// dunst: the D-Bus property org.dunstproject.cmd0.paused of the daemon's
// /org/freedesktop/Notifications object. Paused dunst holds notifications back.
class DunstDoNotDisturb final : public DesktopDoNotDisturb {
public:
    QString name() const override { return QStringLiteral("dunst"); }
    std::optional<bool> isOn() const override;
    bool setOn(bool on) override;
};

} // namespace platform
