#include "Core/CoreVorlo.h"

#include "Core/DoNotDistrub.h"
#include "Core/HideApps.h"
#include "Core/HideDesktop.h"
#include "Core/MuteMic.h"
#include "Core/MuteSpeaker.h"
#include "TouchBar.h"
#include "platform/notifications/NotificationCenter.h"

#include <algorithm>
#include <cstdio>
#include <optional>

const QString CoreVorlo::toogleNotification = QStringLiteral("VorloToogle");

CoreVorlo::CoreVorlo() : hideDesktop(HideDesktop::shared()), settings(UserSettings::shared()) {}

void CoreVorlo::toogle() {
    settings.setVorloIsOn(!settings.vorloIsOn());
}

void CoreVorlo::execute() {
    if (settings.vorloIsOn())
        turnOn(settings.options());
    else
        turnOff(settings.options());
    platform::NotificationCenter::defaultCenter().post(toogleNotification);
}

void CoreVorlo::turnOn(const QList<OptionItem>& options) {
    std::puts("Turn On --------------");
    std::fflush(stdout);

    // Taken once, before the walk.
    const auto wallpaperOption = std::find_if(options.begin(), options.end(),
                                              [](const OptionItem& o) { return o.id == "changeWallpaper"; });
    const std::optional<bool> changeWallpaper =
        wallpaperOption != options.end() ? std::optional<bool>(wallpaperOption->isOn) : std::nullopt;

    for (const OptionItem& option : options) {
        if (option.id == "hideApps" && option.isOn) HideApps::setIsEnabled(true);
        if (option.id == "hideDesktop" && option.isOn) {
            hideDesktop.changeWallpaper = changeWallpaper;
            hideDesktop.setIsEnabled(true);
        }
        if (option.id == "disableNotification" && option.isOn) DoNotDisturb::setIsEnabled(true);
        if (option.id == "muteSpeaker" && option.isOn) MuteSpeaker::setIsEnabled(true);
    }

    TouchBarController::shared().load();
    MuteMic::addListener([] { TouchBarController::shared().updateStateBar(); });
}

void CoreVorlo::turnOff(const QList<OptionItem>& options) {
    std::puts("Turn Off --------------");
    std::fflush(stdout);

    for (const OptionItem& option : options) {
        if (option.id == "hideApps" && option.isOn) HideApps::setIsEnabled(false);
        // The cover closes whatever its option says now.
        if (option.id == "hideDesktop") hideDesktop.setIsEnabled(false);
        if (option.id == "disableNotification" && option.isOn) DoNotDisturb::setIsEnabled(false);
        if (option.id == "muteSpeaker" && option.isOn) MuteSpeaker::setIsEnabled(false);
        MuteMic::setIsEnabled(false);
    }

    TouchBarController::shared().unload();
    MuteMic::removeListener();
}
