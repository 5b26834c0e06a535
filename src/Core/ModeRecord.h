#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// What a switch-on changed on the desktop, kept in the settings store beside
// the mode's flag: the options it applied, the output devices it muted (by
// uid, the sound server's name, which survives restarts) and the windows it
// iconified. Switching off, termination and the next start undo this record,
// whatever the options say by then, and it survives a crash, a SIGKILL and a
// logout. A muted device that was gone at switch-off stays listed until it is
// back and unmuted, in this run or a later one.
//
// One record per X display: a user may run the program on two displays at
// once (one per display), and window ids mean something on their own display
// only, so a start on one display never undoes the mode of the other.
struct ModeRecord {
    // "vorloRecord" followed by the display's name, such as "vorloRecord:0".
    static QString key();

    // From a switch-on until the switch-off that undoes it.
    bool switchedOn = false;
    QStringList options;                // the options applied, in table order
    QStringList speakers;               // muted, not unmuted yet
    std::vector<std::uint32_t> windows; // iconified

    bool applied(const QString& option) const { return switchedOn && options.contains(option); }
    bool empty() const { return !switchedOn && speakers.isEmpty(); }

    // What the store holds; an empty record when nothing, or nothing readable.
    static ModeRecord load();
    // Stores the record (an empty one is removed) and writes the settings
    // file at once, together with whatever else is pending there, such as
    // the mode's flag: what was done to the desktop is on disk before the
    // program goes on.
    void save() const;

    // The switch-off is done: only the speakers still to unmute are kept.
    void saveSwitchedOff();
    // A speaker from the list is unmuted: the stored record forgets it.
    static void speakerUnmuted(const QString& uid);
};
