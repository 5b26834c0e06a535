#pragma once

#include "Core/UserSettings.h"

class HideDesktop;

// Switches the presentation mode: toogle() flips the flag, execute() applies
// it and announces "VorloToogle". Holds no state of its own; every value acts
// on the same shared objects.
class CoreVorlo {
public:
    static const QString toogleNotification; // "VorloToogle"

    CoreVorlo();

    void toogle();
    void execute();

    HideDesktop& hideDesktop;
    UserSettings& settings;

private:
    void turnOn(const QList<OptionItem>& options);
    void turnOff(const QList<OptionItem>& options);
};
