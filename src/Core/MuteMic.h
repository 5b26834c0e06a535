#pragma once

#include <cstdint>
#include <functional>

// The listener id that addListener got for the default input device; -1 while
// none is held.
extern std::int64_t muteListenerId;

// Every microphone at once. isEnabled true means muted. Failures are printed
// on standard output and never reach the caller.
class MuteMic {
public:
    MuteMic() = delete;

    // True when every input device is muted (a device without a mute control
    // counts as unmuted; no device at all counts as muted).
    static bool isEnabled();
    static void setIsEnabled(bool value);

    // Watches mute changes of the input devices, unless already watching.
    static void addListener(std::function<void()> listener);
    static void removeListener();

private:
    static void mute(bool value);
};
