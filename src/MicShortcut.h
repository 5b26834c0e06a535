#pragma once

#include <QString>

// The key-down action of the global microphone shortcut: mutes every input
// when one is unmuted, unmutes all when all are muted, with the notice of the
// new state for 1.0 s; presses while the notice is up are dropped.
void micShortcutPressed();

// Run once per start, after the shortcut action is registered: on the first
// launch switches launch at login on; stores the default shortcut
// (Shift-Command-M) when no record exists.
void registerLaunch();

// The user-defaults key that remembers that the first launch has been handled.
extern const QString firstLaunchDoneKey;
