#pragma once

#include <QString>
#include <functional>
#include <optional>

// The default output device's mute. isEnabled true means muted; it always
// reads false. Failures are printed on standard output.
class MuteSpeaker {
public:
    MuteSpeaker() = delete;

    static bool isEnabled() { return false; }
    static void setIsEnabled(bool value);

    // setIsEnabled(true), naming the device it muted by its uid (the sound
    // server's name for it, which survives restarts); none when no device
    // could be named, the sound server being away or there being no default.
    static std::optional<QString> muteDefaultDevice();
    // Unmutes the output device with this uid, whichever device is the
    // default now. While it is gone or the sound server is away, the unmute
    // waits for it in this run, and `whenDone` runs once it went through (or
    // the device turned out to have no mute to set). True when it went
    // through at once; `whenDone` is not run then.
    static bool unmuteDevice(const QString& uid, std::function<void()> whenDone);

private:
    static void mute(bool value);
};
