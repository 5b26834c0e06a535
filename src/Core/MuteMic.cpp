/*
 * Mutes and unmutes every input device through AudioDevice, printing failures on standard output
 * instead of passing them to the caller. A switch goes from setIsEnabled through mute to
 * muteInputs. If the sound server was away, the switch is kept with AudioDeviceRetry under
 * "microphones", and on a retry it logs instead of printing. The listener calls share
 * muteListenerId, which ties the mute listener to the device that was the default input when it
 * was added.
 */
#include "Core/MuteMic.h"

#include "Libraries/AudioDevice.h"
#include "Libraries/AudioDeviceRetry.h"
#include "platform/Logging.h"

#include <algorithm>
#include <iostream>
#include <string>

std::int64_t muteListenerId = -1;

namespace {

void printLine(const std::string& line) {
    std::cout << line << std::endl;
}

} // namespace

bool MuteMic::isEnabled() {
    std::vector<AudioDevice> devices;
    try {
        devices = AudioDevice::getAllInputDevices();
    } catch (const std::exception&) {
        printLine("Input audio error");
        try {
            // When the device list cannot be read, the default input alone decides; if that read
            // fails too, the microphones count as unmuted.
            return AudioDevice::getDefaultDevice(AudioDeviceType::input).mute.value_or(false);
        } catch (const std::exception&) {
            return false;
        }
    }
    // An empty list gives true, while a list of two muted devices and one without a mute control
    // gives false.
    return std::all_of(devices.begin(), devices.end(),
                       [](const AudioDevice& device) { return device.mute.value_or(false); });
}

void MuteMic::setIsEnabled(bool value) {
    mute(value);
}

namespace {

bool serverAway(const NSError& error) {
    return error.code() == platform::kAudioHardwareNotRunningError;
}

// Sets every input device. `report` prints the lines of a switch the user
// made; a retry of it only logs. False when the sound server was away, so
// that the switch is tried again when it is back.
bool muteInputs(bool value, bool report) {
    std::vector<AudioDevice> devices;
    try {
        devices = AudioDevice::getAllInputDevices();
    } catch (const NSError& error) {
        if (report) printLine("Get devices: error");
        // Only an absent server asks for a retry; any other failure to list the devices counts as
        // done.
        return !serverAway(error);
    }
    bool complete = true;
    // Set every device, even one already in that state; one failure does not stop the rest.
    for (AudioDevice& device : devices) {
        try {
            device.setMute(value);
        } catch (const std::exception& error) {
            if (report)
                printLine("Input audio error: " + device.description().toStdString());
            else
                qCWarning(lcAudio).noquote()
                    << "Retry of the microphone mute failed for" << device.description();
            // Only a failure that carries the not-running status marks the switch incomplete;
            // other exceptions are printed or logged and then left.
            if (const auto* status = dynamic_cast<const NSError*>(&error); status && serverAway(*status))
                complete = false;
        }
    }
    return complete;
}

} // namespace

// Success forgets any retry still kept from an earlier switch, so that retry cannot later undo
// this one.
void MuteMic::mute(bool value) {
    if (muteInputs(value, true))
        AudioDeviceRetry::forget("microphones");
    else
        AudioDeviceRetry::keep("microphones", [value] { return muteInputs(value, false); });
}

void MuteMic::addListener(std::function<void()> listener) {
    if (muteListenerId >= 0) return;
    try {
        const AudioDevice device = AudioDevice::getDefaultDevice(AudioDeviceType::input);
        muteListenerId = AudioDevice::addMicMuteListener(device.id, listener);
    } catch (const std::exception&) {
        printLine("Listener error");
    }
    AudioDevice::addMicDefaultListener(listener);
}

void MuteMic::removeListener() {
    try {
        const AudioDevice device = AudioDevice::getDefaultDevice(AudioDeviceType::input);
        // The listener is removed from the device that is the default input now, and the id goes
        // back to -1 only when that worked.
        AudioDevice::removeMicMuteListener(device.id, muteListenerId);
        muteListenerId = -1;
    } catch (const std::exception&) {
        printLine("Listener error");
    }
    AudioDevice::removeMicDefaultListener();
}
