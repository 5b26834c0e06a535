#include "Core/MuteSpeaker.h"

#include "Libraries/AudioDevice.h"

#include <iostream>

void MuteSpeaker::setIsEnabled(bool value) {
    mute(value);
}

void MuteSpeaker::mute(bool value) {
    try {
        AudioDevice device = AudioDevice::getDefaultDevice(AudioDeviceType::output);
        device.setMute(value);
    } catch (const std::exception&) {
        std::cout << "Output audio error" << std::endl;
    }
}
