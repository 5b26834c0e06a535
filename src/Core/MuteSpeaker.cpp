#include "Core/MuteSpeaker.h"

#include "Libraries/AudioDevice.h"
#include "Libraries/AudioDeviceRetry.h"
#include "platform/Logging.h"

#include <iostream>

namespace {

// Sets the default output device. `report` prints the line of a switch the
// user made; a retry of it only logs. False when the sound server was away,
// so that the switch is tried again when it is back.
bool muteOutput(bool value, bool report) {
    try {
        AudioDevice device = AudioDevice::getDefaultDevice(AudioDeviceType::output);
        device.setMute(value);
        return true;
    } catch (const std::exception& error) {
        if (report)
            std::cout << "Output audio error" << std::endl;
        else
            qCWarning(lcAudio) << "Retry of the speaker mute failed:" << error.what();
        const auto* status = dynamic_cast<const NSError*>(&error);
        return !status || status->code() != platform::kAudioHardwareNotRunningError;
    }
}

} // namespace

void MuteSpeaker::setIsEnabled(bool value) {
    mute(value);
}

void MuteSpeaker::mute(bool value) {
    if (muteOutput(value, true))
        AudioDeviceRetry::forget("speaker");
    else
        AudioDeviceRetry::keep("speaker", [value] { return muteOutput(value, false); });
}
