#pragma once

// The default output device's mute. isEnabled true means muted; it always
// reads false. Failures are printed on standard output.
class MuteSpeaker {
public:
    MuteSpeaker() = delete;

    static bool isEnabled() { return false; }
    static void setIsEnabled(bool value);

private:
    static void mute(bool value);
};
