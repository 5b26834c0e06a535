#include "Core/CoreVorlo.h"

#include "Core/DoNotDistrub.h"
#include "Core/HideApps.h"
#include "Core/HideDesktop.h"
#include "Core/ModeRecord.h"
#include "Core/MuteMic.h"
#include "Core/MuteSpeaker.h"
#include "TouchBar.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/workspace/Workspace.h"

#include <algorithm>
#include <cstdio>
#include <optional>

const QString CoreVorlo::toogleNotification = QStringLiteral("VorloToogle");

namespace {

void note(QStringList& list, const QString& item) {
    if (!list.contains(item)) list << item;
}

// Unmutes the speakers of the record; the default device as it is now when
// the switch-on could not name the one it muted. Those that are gone stay in
// the record and are unmuted when they are back.
void unmuteSpeakers(ModeRecord& record) {
    if (record.speakers.isEmpty()) {
        MuteSpeaker::setIsEnabled(false);
        return;
    }
    QStringList waiting;
    for (const QString& uid : record.speakers)
        if (!MuteSpeaker::unmuteDevice(uid, [uid] { ModeRecord::speakerUnmuted(uid); })) waiting << uid;
    record.speakers = waiting;
}

} // namespace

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

    // A record still in force (switched on again before a switch-off) is
    // added to: its effects are still on the desktop.
    ModeRecord record = ModeRecord::load();
    if (!record.switchedOn) {
        record.options.clear();
        record.windows.clear();
    }
    record.switchedOn = true;
    for (const OptionItem& option : options) {
        if (option.id == "hideApps" && option.isOn) {
            for (std::uint32_t window : HideApps::toogleHideApps(true))
                if (std::find(record.windows.begin(), record.windows.end(), window) == record.windows.end())
                    record.windows.push_back(window);
            note(record.options, option.id);
        }
        if (option.id == "hideDesktop" && option.isOn) {
            hideDesktop.changeWallpaper = changeWallpaper;
            hideDesktop.setIsEnabled(true);
            note(record.options, option.id);
        }
        if (option.id == "disableNotification" && option.isOn) {
            DoNotDisturb::setIsEnabled(true);
            note(record.options, option.id);
        }
        if (option.id == "muteSpeaker" && option.isOn) {
            if (const auto uid = MuteSpeaker::muteDefaultDevice()) note(record.speakers, *uid);
            note(record.options, option.id);
        }
    }
    record.save();

    TouchBarController::shared().load();
    MuteMic::addListener([] { TouchBarController::shared().updateStateBar(); });
}

void CoreVorlo::turnOff(const QList<OptionItem>& options) {
    std::puts("Turn Off --------------");
    std::fflush(stdout);

    // What the switch-on applied is undone, whatever the options say now.
    ModeRecord record = ModeRecord::load();
    for (const OptionItem& option : options) {
        if (option.id == "hideApps" && record.applied(option.id)) HideApps::setIsEnabled(false);
        // The cover closes whatever its option says.
        if (option.id == "hideDesktop") hideDesktop.setIsEnabled(false);
        if (option.id == "disableNotification" && record.applied(option.id))
            DoNotDisturb::setIsEnabled(false);
        if (option.id == "muteSpeaker" && record.applied(option.id)) unmuteSpeakers(record);
        MuteMic::setIsEnabled(false);
    }
    record.saveSwitchedOff();

    TouchBarController::shared().unload();
    MuteMic::removeListener();
}

bool CoreVorlo::undoLeftOverRecord() {
    ModeRecord record = ModeRecord::load();
    if (record.empty()) return false;
    if (record.switchedOn) {
        std::puts("Undoing the presentation mode that the previous run left on");
        std::fflush(stdout);
    }
    // In table order, as a switch-off. No cover outlives its process; only
    // the windows hidden then are shown again (the user may have iconified
    // others since), and a speaker muted without a name is not guessed at
    // (the default device of this run may be another one).
    if (record.applied(QStringLiteral("disableNotification"))) DoNotDisturb::setIsEnabled(false);
    if (record.applied(QStringLiteral("hideApps"))) platform::workspace().unhideWindows(record.windows);
    if (!record.speakers.isEmpty()) unmuteSpeakers(record);
    record.saveSwitchedOff();
    return true;
}
