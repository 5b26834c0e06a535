/*
 * Tests MuteSpeaker on the fake hardware: muting and unmuting only the default output, the single
 * error line printed when that cannot be done, the switch owed to AudioDeviceRetry while the sound
 * server is away, and unmuteDevice for a speaker named by its uid. Each test sets up devices,
 * calls MuteSpeaker, then checks the fake's mute values, the captured output and whether a retry
 * is pending. AudioDeviceRetry is reset around every test so an owed switch never crosses tests.
 */
#include "Core/MuteSpeaker.h"

#include "Libraries/AudioDeviceRetry.h"
#include "support/FakeAudio.h"

#include <gtest/gtest.h>

using namespace platform;
using test::mic;
using test::speaker;

namespace {

class MuteSpeakerTest : public test::AudioTest {
protected:
    void SetUp() override {
        test::AudioTest::SetUp();
        AudioDeviceRetry::reset();
    }
    void TearDown() override {
        AudioDeviceRetry::reset();
        test::AudioTest::TearDown();
    }
    // Returns MuteSpeaker's printed output, which is empty on success.
    std::string writeCapturing(bool value) {
        testing::internal::CaptureStdout();
        MuteSpeaker::setIsEnabled(value);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(MuteSpeakerTest, MutesAndUnmutesTheDefaultOutputButAlwaysReadsFalse) {
    // Device 3 is an output that is not the default, so it must keep its mute of 0.
    hw->addDevice(3, speaker("Other", 0));
    hw->addDevice(5, speaker("Out", 0));
    hw->defaultOutput = 5;
    EXPECT_EQ(writeCapturing(true), "");
    EXPECT_EQ(hw->devices.at(5).outputMute, 1u);
    EXPECT_EQ(hw->devices.at(3).outputMute, 0u);
    // Reads false even right after muting the default output.
    EXPECT_FALSE(MuteSpeaker::isEnabled());
    EXPECT_EQ(writeCapturing(false), "");
    EXPECT_EQ(hw->devices.at(5).outputMute, 0u);
}

TEST_F(MuteSpeakerTest, DefaultOutputWithInputStreamsHasItsInputSideSet) {
    // A microphone-built device given one output stream and made the default output: MuteSpeaker
    // sets its input-scope mute to 1 and leaves its output mute at 0.
    auto headset = mic("Headset", 0);
    headset.outputStreams = 1;
    headset.outputMute = 0;
    hw->addDevice(5, headset);
    hw->defaultOutput = 5;
    writeCapturing(true);
    EXPECT_EQ(hw->devices.at(5).inputMute, 1u);
    EXPECT_EQ(hw->devices.at(5).outputMute, 0u);
}

TEST_F(MuteSpeakerTest, FailuresPrintOneLineAndChangeNothing) {
    struct Case {
        const char* what;
        AudioObjectID defaultOutput;
        std::optional<std::uint32_t> mute;
        bool writable;
    };
    // Default id 0 means no default output, and a nullopt mute means the device has no mute
    // control.
    const Case cases[] = {
        {"no default output", 0, 0, true},
        {"no mute control", 5, std::nullopt, true},
        {"mute cannot be written", 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hw->devices.clear();
        hw->deviceList.clear();
        auto out = speaker("Out", c.mute);
        out.muteWritable = c.writable;
        hw->addDevice(5, out);
        hw->defaultOutput = c.defaultOutput;
        EXPECT_EQ(writeCapturing(true), "Output audio error\n");
        // Compared as an optional, so in the no-control case the mute must still be absent.
        EXPECT_EQ(hw->devices.at(5).outputMute, c.mute);
        // None of these failures is a server outage, so no retry is queued.
        EXPECT_FALSE(AudioDeviceRetry::isPending("speaker")) << "nothing to wait for";
    }
}

// The restart property; the owed switch waits on a listener at this address.
constexpr AudioObjectPropertyAddress kServerBack{kAudioHardwarePropertyServiceRestarted,
                                                 kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMaster};

// The sound server restarts or stalls while the mode is on: the switch off is
// not lost, whichever call found the server away.
TEST_F(MuteSpeakerTest, SwitchMadeWhileTheServerIsAwayIsAppliedWhenItIsBack) {
    // The server is away either when the default output device is looked up or when the mute is
    // set, each answering kAudioHardwareNotRunningError.
    const FakeAudioHardware::Failure away[] = {
        {.op = FakeAudioHardware::Op::Get,
         .selector = kAudioHardwarePropertyDefaultOutputDevice,
         .status = kAudioHardwareNotRunningError},
        {.op = FakeAudioHardware::Op::Set, .status = kAudioHardwareNotRunningError},
    };
    for (const auto& failure : away) {
        SCOPED_TRACE(failure.op == FakeAudioHardware::Op::Get ? "default device" : "mute write");
        hw->devices.clear();
        hw->deviceList.clear();
        hw->addDevice(5, speaker("Out", 1));
        hw->defaultOutput = 5;
        hw->fail(failure);
        EXPECT_EQ(writeCapturing(false), "Output audio error\n");
        // The switch off failed, so the speaker is still muted until the server returns.
        EXPECT_EQ(hw->devices.at(5).outputMute, 1u);

        hw->failures.clear();
        hw->serverBack();
        EXPECT_EQ(hw->devices.at(5).outputMute, 0u);
        // The restart listener is taken off after it has applied the switch.
        EXPECT_EQ(hw->listenerCount(kAudioObjectSystemObject, kServerBack), 0u) << "nothing left behind";
        hw->changeMute(5, kAudioObjectPropertyScopeOutput, 1);
        hw->serverBack();
        // After the speaker is muted by hand, a second restart leaves it muted, so the owed unmute
        // ran only once.
        EXPECT_EQ(hw->devices.at(5).outputMute, 1u) << "applied once, then forgotten";
    }
}

} // namespace

namespace {

// The unmute of a named speaker: at once when it is there (the default or
// not), owed while it is gone or the server is away, given up with the usual
// line when it has no mute to set.
TEST_F(MuteSpeakerTest, UnmuteOfANamedSpeakerWaitsOnlyWhileItIsAway) {
    struct Case {
        const char* what;
        bool present;
        bool isDefault;
        bool serverAway;
        bool writable;
        bool doneAtOnce;
        const char* printed;
    };
    // The gone and server-away cases are owed rather than done at once; an unwritable mute counts
    // as done at once, prints the usual line and leaves the mute at 1.
    const Case cases[] = {
        {"the default output", true, true, false, true, true, ""},
        {"another output", true, false, false, true, true, ""},
        {"gone", false, false, false, true, false, ""},
        {"server away", true, true, true, true, false, ""},
        {"mute cannot be written", true, true, false, false, true, "Output audio error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioDeviceRetry::reset();
        hw->devices.clear();
        hw->deviceList.clear();
        hw->failures.clear();
        hw->addDevice(3, speaker("Headset", 0));
        auto out = speaker("Out", 1);
        out.muteWritable = c.writable;
        // In the gone case device 5 is never added, so the uid cannot be found.
        if (c.present) hw->addDevice(5, out);
        // When Out is not the default output, the untouched headset 3 is the default instead.
        hw->defaultOutput = c.isDefault ? 5 : 3;
        if (c.serverAway) test::serverAway(*hw);
        int done = 0;

        testing::internal::CaptureStdout();
        EXPECT_EQ(MuteSpeaker::unmuteDevice("Out-uid", [&] { ++done; }), c.doneAtOnce);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // The retry is kept under a key built from speaker and the uid, and it is pending only
        // when the unmute was not done at once.
        EXPECT_EQ(AudioDeviceRetry::isPending("speaker Out-uid"), !c.doneAtOnce);
        EXPECT_EQ(hw->devices.at(3).outputMute, 0u) << "the headset is left alone";
        if (c.doneAtOnce) {
            EXPECT_EQ(hw->devices.at(5).outputMute, c.writable ? 0u : 1u);
            continue;
        }

        // Back: plugged in again (announced on the device list) or the server answers again.
        hw->failures.clear();
        // A gone speaker is retried when the device list change is announced on the system object,
        // and a server outage is retried on restart.
        if (!c.present) {
            hw->addDevice(5, out);
            hw->notify(kAudioObjectSystemObject,
                       {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                        kAudioObjectPropertyElementMaster});
        } else {
            hw->serverBack();
        }
        EXPECT_EQ(hw->devices.at(5).outputMute, 0u);
        // The completion callback runs exactly once, after the owed unmute.
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(AudioDeviceRetry::isPending("speaker Out-uid"));
    }
}

} // namespace
