#pragma once

#include "Core/UserSettings.h"

class HideDesktop;

// Switches the presentation mode: toogle() flips the flag, execute() applies
// it and announces "VorloToogle". Holds no state of its own; every value acts
// on the same shared objects. What a switch-on changed is kept in the
// settings store (ModeRecord), and a switch-off undoes exactly that.
class CoreVorlo {
public:
    static const QString toogleNotification; // "VorloToogle"

    CoreVorlo();

    void toogle();
    void execute();

    // At start-up: undoes what a run that never switched the mode off left on
    // the desktop (a crash, a SIGKILL, "Quit"), and unmutes the speakers that
    // an earlier switch-off could not reach. True when there was a record.
    static bool undoLeftOverRecord();

    HideDesktop& hideDesktop;
    UserSettings& settings;

private:
    void turnOn(const QList<OptionItem>& options);
    void turnOff(const QList<OptionItem>& options);
};
