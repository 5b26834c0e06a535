#pragma once

#include "Core/MuteMic.h"
#include "Libraries/AudioDevice.h"
#include "platform/audio/FakeAudioHardware.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

// Reaches the listener tables, which are process-wide and otherwise only
// grow; every test starts from empty tables and a fresh counter.
struct AudioDeviceTestAccess {
    static void reset() {
        AudioDevice::listeners().clear();
        AudioDevice::listenersDefault().clear();
        AudioDevice::nextListenerId() = 0;
        muteListenerId = -1;
    }
    static const auto& listeners() { return AudioDevice::listeners(); }
    static const auto& listenersDefault() { return AudioDevice::listenersDefault(); }
};

namespace test {

using platform::FakeAudioHardware;

inline FakeAudioHardware::Device mic(const QString& name, std::optional<std::uint32_t> mute = 0u) {
    FakeAudioHardware::Device d;
    d.name = name;
    d.uid = name + QStringLiteral("-uid");
    d.inputStreams = 1;
    d.inputMute = mute;
    return d;
}

inline FakeAudioHardware::Device speaker(const QString& name, std::optional<std::uint32_t> mute = 0u) {
    FakeAudioHardware::Device d;
    d.name = name;
    d.uid = name + QStringLiteral("-uid");
    d.outputStreams = 2;
    d.outputMute = mute;
    d.outputVolume = 0.5f;
    return d;
}

// The sound server away: every call that needs it answers "not running";
// listeners are still registered, as the real backend keeps them meanwhile.
inline void serverAway(FakeAudioHardware& hw) {
    using Op = FakeAudioHardware::Op;
    for (Op op : {Op::GetSize, Op::Get, Op::Has, Op::Set})
        hw.fail({.op = op, .status = platform::kAudioHardwareNotRunningError});
}

constexpr platform::AudioObjectPropertyAddress muteAddress(std::uint32_t scope) {
    return {platform::kAudioDevicePropertyMute, scope, platform::kAudioObjectPropertyElementMaster};
}
constexpr auto kInputMute = muteAddress(platform::kAudioObjectPropertyScopeInput);
constexpr auto kOutputMute = muteAddress(platform::kAudioObjectPropertyScopeOutput);

// A fresh fake audio hardware and empty listener tables for every test.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDeviceTestAccess::reset();
        hw = installFake<platform::AudioHardware, FakeAudioHardware>();
    }
    void TearDown() override {
        AudioDeviceTestAccess::reset();
        platform::Service<platform::AudioHardware>::uninstall();
    }

    std::vector<FakeAudioHardware::Call> sets() const { return hw->callsOf(FakeAudioHardware::Op::Set); }

    FakeAudioHardware* hw = nullptr;
};

} // namespace test
