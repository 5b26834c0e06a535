#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// Switches the desktop's Do Not Disturb by writing the notification centre's
// own preferences and making it take them up. Keeps no state: the state is
// the notification centre's "doNotDisturb".
class DoNotDisturb {
public:
    DoNotDisturb() = delete;

    static bool isEnabled();
    // true runs enable(), false disable(); a switch to the current state does nothing.
    static void setIsEnabled(bool enabled);

    static void enable();

private:
    static void disable();
    // No value removes the key.
    static void set(const QString& key, const std::optional<QVariant>& value);
    static void commitChanges();
    static void restartNotificationCenter();
    static void restoreMenubarIcon();
    static void sleep(double seconds);

    static const QString& appId();
};
