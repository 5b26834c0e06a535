#include "Core/MuteMic.h"

#include "Libraries/AudioDevice.h"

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
            return AudioDevice::getDefaultDevice(AudioDeviceType::input).mute.value_or(false);
        } catch (const std::exception&) {
            return false;
        }
    }
    return std::all_of(devices.begin(), devices.end(),
                       [](const AudioDevice& device) { return device.mute.value_or(false); });
}

void MuteMic::setIsEnabled(bool value) {
    mute(value);
}

void MuteMic::mute(bool value) {
    std::vector<AudioDevice> devices;
    try {
        devices = AudioDevice::getAllInputDevices();
    } catch (const std::exception&) {
        printLine("Get devices: error");
        return;
    }
    // Set every device, even one already in that state; one failure does not stop the rest.
    for (AudioDevice& device : devices) {
        try {
            device.setMute(value);
        } catch (const std::exception&) {
            printLine("Input audio error: " + device.description().toStdString());
        }
    }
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
        AudioDevice::removeMicMuteListener(device.id, muteListenerId);
        muteListenerId = -1;
    } catch (const std::exception&) {
        printLine("Listener error");
    }
    AudioDevice::removeMicDefaultListener();
}
