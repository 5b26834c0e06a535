#include "Core/DoNotDistrub.h"

#include "platform/clock/Clock.h"
#include "platform/distnotify/DistributedNotificationCenter.h"
#include "platform/prefdomains/PreferenceDomains.h"
#include "platform/workspace/Workspace.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

const QString kChangedNotification = QStringLiteral("com.apple.notificationcenterui.dndprefs_changed");

} // namespace

const QString& DoNotDisturb::appId() {
    static const QString id = QStringLiteral("com.apple.notificationcenterui");
    return id;
}

bool DoNotDisturb::isEnabled() {
    return platform::preferenceDomains().getAppBooleanValue(QStringLiteral("doNotDisturb"), appId());
}

void DoNotDisturb::setIsEnabled(bool enabled) {
    if (enabled)
        enable();
    else
        disable();
}

void DoNotDisturb::enable() {
    if (isEnabled()) return;
    set(QStringLiteral("doNotDisturb"), QVariant(true));
    set(QStringLiteral("doNotDisturbDate"), QVariant(platform::clock().now()));
    commitChanges();
    restartNotificationCenter();
}

void DoNotDisturb::disable() {
    // Only a state read as off skips the switch: one that could not be read
    // (a desktop that did not answer) may well be on, and must not stay so.
    const std::optional<bool> on =
        platform::preferenceDomains().readBoolean(QStringLiteral("doNotDisturb"), appId());
    if (on == false) return;
    set(QStringLiteral("doNotDisturb"), QVariant(false));
    set(QStringLiteral("doNotDisturbDate"), std::nullopt);
    commitChanges();
    restartNotificationCenter();
    restoreMenubarIcon();
}

void DoNotDisturb::set(const QString& key, const std::optional<QVariant>& value) {
    platform::preferenceDomains().setValue(key, value, appId());
}

void DoNotDisturb::commitChanges() {
    // Announced whatever the synchronisation gave: listeners re-read anyway.
    platform::preferenceDomains().synchronize(appId());
    platform::distributedNotificationCenter().post(kChangedNotification);
}

void DoNotDisturb::restartNotificationCenter() {
    const auto apps = platform::workspace().runningApplications(appId());
    if (!apps.empty()) apps.front()->forceTerminate();
}

// The notification centre redraws its status icon when its schedule changes;
// the schedule keys exist only for this pause.
void DoNotDisturb::restoreMenubarIcon() {
    set(QStringLiteral("dndStart"), QVariant(0));
    set(QStringLiteral("dndEnd"), QVariant(1440));
    sleep(0.4);
    set(QStringLiteral("dndStart"), std::nullopt);
    set(QStringLiteral("dndEnd"), std::nullopt);
    commitChanges();
}

void DoNotDisturb::sleep(double seconds) {
    const double micros = seconds * 1'000'000.0;
    // Truncated like any unsigned conversion; anything it cannot hold is a bug.
    if (!std::isfinite(micros) || micros <= -1.0 ||
        micros >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()) + 1.0)
        qFatal("DoNotDisturb::sleep: pause of %g s does not fit in 32-bit microseconds", seconds);
    platform::clock().sleep(std::chrono::microseconds(static_cast<std::uint32_t>(micros)));
}
