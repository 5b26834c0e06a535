#pragma once

#include "platform/prefdomains/DesktopDoNotDisturb.h"

namespace platform {

// XFCE: the xfconf property /do-not-disturb of the channel xfce4-notifyd,
// over xfconfd's D-Bus interface org.xfce.Xfconf. An unset property is off.
class XfceDoNotDisturb final : public DesktopDoNotDisturb {
public:
    QString name() const override { return QStringLiteral("XFCE"); }
    std::optional<bool> isOn() const override;
    bool setOn(bool on) override;

    // Whether xfconfd answers (it may be started by D-Bus activation).
    static bool isAvailable();
};

} // namespace platform
