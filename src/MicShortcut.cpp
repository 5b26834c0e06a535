/*
 * Handles the microphone shortcut and the per-start setup. A press reads the mute state, shows the
 * notice, flips the state and schedules the notice's close. The launch step writes the
 * first-launch flag and the default shortcut to user defaults only when they are absent.
 */
#include "MicShortcut.h"

#include "AlertMuteView.h"
#include "Constants.h"
#include "Core/MuteMic.h"
#include "platform/Logging.h"
#include "platform/Service.h"
#include "platform/clock/Clock.h"
#include "platform/launchatlogin/LaunchAtLogin.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/userdefaults/UserDefaults.h"

#include <chrono>

using namespace std::chrono_literals;

const QString firstLaunchDoneKey = QStringLiteral("VorloFirstLaunchDone");

void micShortcutPressed() {
    AlertMuteView& alert = AlertMuteView::shared();
    // While the notice from an earlier press is still open, this press is ignored.
    if (alert.alertWindow()) return;

    const bool mute = !MuteMic::isEnabled();
    // The notice first, so it shows even while the sound server is slow.
    alert.show(mute);
    MuteMic::setIsEnabled(mute);
    platform::clock().singleShot(1000ms, [] { AlertMuteView::shared().close(); });
}

void registerLaunch() {
    platform::UserDefaults& defaults = platform::userDefaults();

    if (!defaults.boolForKey(firstLaunchDoneKey)) {
        // The flag is written only together with switching launch at login on.
        if (platform::Service<platform::LaunchAtLogin>::installed()) {
            platform::launchAtLogin().setEnabled(true);
            defaults.setBool(true, firstLaunchDoneKey);
        } else {
            // Left for the next start rather than forgotten.
            qCWarning(lcLogin)
                << "launch at login is not available; the first-launch setting waits for a later start";
        }
    }

    const QString key = platform::GlobalShortcuts::defaultsKey(vorloMuteShortcut);
    // An invalid object means no record, so a shortcut the user has stored is never overwritten.
    if (!defaults.objectForKey(key).isValid())
        defaults.setObject(platform::encodeShortcutRecord(platform::KeyCombo{46, 768}), key);
}
