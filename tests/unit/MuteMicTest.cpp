/*
 * Tests MuteMic against the fake audio hardware of test::AudioTest: reading whether every input
 * device is muted, falling back to the default input when the device list fails, writing every
 * input device, owing a switch to AudioDeviceRetry while the sound server is away, and registering
 * mute listeners. Each test builds devices with addMics, calls MuteMic, then checks the fake's
 * device values, its recorded set calls and its listener table. Standard output is captured so the
 * exact error lines MuteMic prints can be compared, and an empty capture means nothing went wrong.
 */
#include "Core/MuteMic.h"

#include "Libraries/AudioDeviceRetry.h"
#include "support/FakeAudio.h"

#include <gtest/gtest.h>

using namespace platform;
using test::kInputMute;
using test::mic;
using test::speaker;
using Op = FakeAudioHardware::Op;
using Mutes = std::vector<std::optional<std::uint32_t>>;

namespace {

// Fixture shared by every MuteMic test; AudioDeviceRetry keeps its pending work in shared state,
// so it is cleared on both sides of each test.
class MuteMicTest : public test::AudioTest {
protected:
    void SetUp() override {
        test::AudioTest::SetUp();
        // Cleared after the base setup so a retry left over by an earlier test cannot fire on this
        // test's devices.
        AudioDeviceRetry::reset();
    }
    void TearDown() override {
        // Cleared before the base teardown so no pending retry outlives this test's fake hardware.
        AudioDeviceRetry::reset();
        test::AudioTest::TearDown();
    }
    // Input devices 11, 12, ... with the given mute values, and a speaker (10)
    // that MuteMic must leave alone.
    void addMics(const Mutes& mutes) {
        // The speaker always takes id 10, so microphones start at 11; addMics({1, 0}) gives
        // speaker 10, muted mic 11 and unmuted mic 12.
        hw->addDevice(10, speaker("Speaker", 0));
        AudioObjectID id = 11;
        for (const auto& mute : mutes) {
            hw->addDevice(id, mic(QStringLiteral("Mic %1").arg(id), mute));
            ++id;
        }
    }
    // Returns the value read and hands back whatever MuteMic printed while reading.
    bool readCapturing(std::string* out) {
        testing::internal::CaptureStdout();
        const bool value = MuteMic::isEnabled();
        *out = testing::internal::GetCapturedStdout();
        return value;
    }
    // Returns what MuteMic printed while switching every microphone to the given state.
    std::string writeCapturing(bool value) {
        testing::internal::CaptureStdout();
        MuteMic::setIsEnabled(value);
        return testing::internal::GetCapturedStdout();
    }
    // Makes every read of the system device list fail, which drives MuteMic onto its default-input
    // fallback.
    void failDeviceList() { hw->fail({.selector = kAudioHardwarePropertyDevices}); }
    std::string addListenerCapturing() {
        testing::internal::CaptureStdout();
        // Each callback adds one to heard, so a device reached by two registrations counts twice
        // per change.
        MuteMic::addListener([this] { ++heard; });
        return testing::internal::GetCapturedStdout();
    }
    std::string removeListenerCapturing() {
        testing::internal::CaptureStdout();
        MuteMic::removeListener();
        return testing::internal::GetCapturedStdout();
    }

    // Reset per test because gtest builds a fresh fixture for each one.
    int heard = 0;
};

// --- reading -----------------------------------------------------------------

TEST_F(MuteMicTest, ReadsTrueOnlyWhenEveryInputDeviceIsMuted) {
    struct Case {
        const char* what;
        Mutes mutes;
        bool expected;
    };
    // Any nonzero mute value counts as muted, a device with no mute control counts as unmuted, and
    // an empty input list reads as muted because no device is unmuted.
    const Case cases[] = {
        {"no input device", {}, true},
        {"all muted", {1, 1}, true},
        {"mute value 2 counts as muted", {2}, true},
        {"one unmuted", {1, 0, 1}, false},
        {"one without mute control", {1, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the device map and the list are cleared, so microphones from the previous case do
        // not remain.
        hw->devices.clear();
        hw->deviceList.clear();
        addMics(c.mutes);
        std::string out;
        EXPECT_EQ(readCapturing(&out), c.expected);
        EXPECT_EQ(out, "");
    }
}

TEST_F(MuteMicTest, UnlistableDevicesFallBackToTheDefaultInput) {
    struct Case {
        const char* what;
        AudioObjectID defaultInput;
        bool expected;
    };
    // Mic 11 is muted, mic 12 is unmuted and mic 13 has no mute control; the speaker is still
    // present, but only the list read fails.
    addMics({1, 0, std::nullopt});
    failDeviceList();
    const Case cases[] = {
        {"muted default", 11, true},
        {"unmuted default", 12, false},
        {"default without mute control", 13, false},
        {"no default input", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hw->defaultInput = c.defaultInput;
        std::string out;
        EXPECT_EQ(readCapturing(&out), c.expected);
        // The error line is printed on every fallback read, even when the default input answers; a
        // default id of 0 means there is no default input and reads false.
        EXPECT_EQ(out, "Input audio error\n");
    }
}

// --- writing -----------------------------------------------------------------

TEST_F(MuteMicTest, WritesEveryInputDeviceEvenWhenAlreadyInThatState) {
    // Mics 11 and 12 are already muted and 13 is not, so the three expected writes show that
    // devices already in the wanted state are not skipped.
    addMics({1, 1, 0});
    EXPECT_EQ(writeCapturing(true), "");
    // The recorded set calls come in device-id order, one for each microphone and none for the
    // speaker.
    const auto writes = sets();
    ASSERT_EQ(writes.size(), 3u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].object, AudioObjectID(11 + i));
        EXPECT_EQ(writes[i].address, kInputMute);
        EXPECT_EQ(writes[i].value, 1u);
    }
    // The speaker's output mute stays 0 because only input devices are switched.
    EXPECT_EQ(hw->devices.at(10).outputMute, 0u) << "output devices are not microphones";
    EXPECT_TRUE(MuteMic::isEnabled());

    writeCapturing(false);
    for (AudioObjectID id : {11u, 12u, 13u})
        EXPECT_EQ(hw->devices.at(id).inputMute, 0u);
    EXPECT_FALSE(MuteMic::isEnabled());
}

TEST_F(MuteMicTest, NoInputDeviceChangesNothingAndPrintsNothing) {
    // Only the speaker exists, so there is nothing to write and no error to print.
    addMics({});
    EXPECT_EQ(writeCapturing(true), "");
    EXPECT_TRUE(sets().empty());
}

TEST_F(MuteMicTest, ServerWithNoDeviceAtAllReadsMutedAndPrintsNothing) {
    // With no device at all, the empty input list reads as muted and a write has nothing to do.
    std::string out;
    EXPECT_TRUE(readCapturing(&out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(writeCapturing(false), "");
    EXPECT_TRUE(sets().empty());
}

// --- the sound server away ------------------------------------------------------

constexpr AudioObjectPropertyAddress kServerBack{kAudioHardwarePropertyServiceRestarted,
                                                 kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMaster};

TEST_F(MuteMicTest, SwitchMadeWhileTheServerIsAwayIsAppliedWhenItIsBackAndTheLastOneWins) {
    struct Case {
        const char* what;
        FakeAudioHardware::Failure failure;
        const char* printed;
    };
    // Two ways of finding the server away: the device list cannot be read, or the write to mic 12
    // gets kAudioHardwareNotRunningError. In both cases on and then off print the line, and the
    // off is the switch that must be applied later.
    const Case cases[] = {
        {"list unreadable",
         {.selector = kAudioHardwarePropertyDevices, .status = kAudioHardwareNotRunningError},
         "Get devices: error\n"},
        {"one write unanswered",
         {.op = Op::Set, .object = 12, .status = kAudioHardwareNotRunningError},
         "Input audio error: AudioDevice(id: 12, name: \"Mic 12\", uid: \"Mic 12-uid\", isInput: true, "
         "isOutput: false, volume: nil, mute: Optional(true))\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hw->devices.clear();
        hw->deviceList.clear();
        addMics({1, 1});
        hw->fail(c.failure);
        // In the second case the printed device still shows mute: Optional(true), its state when
        // the write failed.
        EXPECT_EQ(writeCapturing(true), c.printed);
        EXPECT_EQ(writeCapturing(false), c.printed);
        // Mic 12 keeps its old value, either because the list was unreadable or because its write
        // was refused.
        EXPECT_EQ(hw->devices.at(12).inputMute, 1u);

        // Back: the last switch asked for is applied, once.
        hw->failures.clear();
        hw->serverBack();
        // Both mics end unmuted: the pending request was replaced by the later off, so the earlier
        // on is never applied.
        EXPECT_EQ(hw->devices.at(11).inputMute, 0u);
        EXPECT_EQ(hw->devices.at(12).inputMute, 0u);
        EXPECT_EQ(hw->devices.at(10).outputMute, 0u) << "the speaker is no microphone";
        // The restart listener is taken off once the owed switch has been applied.
        EXPECT_EQ(hw->listenerCount(kAudioObjectSystemObject, kServerBack), 0u);
        // A second restart adds no set calls, so the owed switch runs only once.
        const auto writes = sets().size();
        hw->serverBack();
        EXPECT_EQ(sets().size(), writes);
    }
}

TEST_F(MuteMicTest, SwitchThatGoesThroughForgetsTheMissedOne) {
    addMics({0});
    // The list read fails as if the server were away, so the on is stored as pending under the key
    // microphones.
    hw->fail({.selector = kAudioHardwarePropertyDevices, .status = kAudioHardwareNotRunningError});
    writeCapturing(true);
    ASSERT_TRUE(AudioDeviceRetry::isPending("microphones"));
    hw->failures.clear();
    // This off succeeds and drops the pending on; otherwise the restart below would mute mic 11
    // again.
    writeCapturing(false);
    EXPECT_FALSE(AudioDeviceRetry::isPending("microphones"));
    hw->serverBack();
    EXPECT_EQ(hw->devices.at(11).inputMute, 0u);
}

TEST_F(MuteMicTest, FailuresOtherThanTheServerBeingAwayAreNotRetried) {
    addMics({0, std::nullopt});
    // An illegal-operation failure on mic 11 is not a server outage, so nothing is queued and no
    // restart listener is added; mic 12 has no mute control.
    hw->fail({.op = Op::Set, .object = 11, .status = kAudioHardwareIllegalOperationError});
    writeCapturing(true);
    EXPECT_FALSE(AudioDeviceRetry::isPending("microphones"));
    EXPECT_EQ(hw->listenerCount(kAudioObjectSystemObject, kServerBack), 0u);
}

TEST_F(MuteMicTest, ADeviceThatCannotBeSetIsReportedAndTheOthersStillChange) {
    // Mic 12 has no mute control and mic 13 refuses writes. Each of them gets its own line,
    // printed with its current mute, while mics 11 and 14 are still muted.
    addMics({0, std::nullopt, 0, 0});
    hw->devices.at(13).muteWritable = false;
    const std::string out = writeCapturing(true);
    EXPECT_EQ(out,
              "Input audio error: AudioDevice(id: 12, name: \"Mic 12\", uid: \"Mic 12-uid\", isInput: true, "
              "isOutput: false, volume: nil, mute: nil)\n"
              "Input audio error: AudioDevice(id: 13, name: \"Mic 13\", uid: \"Mic 13-uid\", isInput: true, "
              "isOutput: false, volume: nil, mute: Optional(false))\n");
    EXPECT_EQ(hw->devices.at(11).inputMute, 1u);
    EXPECT_EQ(hw->devices.at(14).inputMute, 1u);
    // Reads false because mics 12 and 13 are not muted.
    EXPECT_FALSE(MuteMic::isEnabled());
}

TEST_F(MuteMicTest, UnlistableDevicesAreReportedAndNothingChanges) {
    addMics({0, 0});
    hw->defaultInput = 11;
    failDeviceList();
    // Unlike reading, a write whose device list fails does not fall back to the default input: it
    // prints and writes nothing.
    EXPECT_EQ(writeCapturing(true), "Get devices: error\n");
    EXPECT_TRUE(sets().empty());
}

// --- listener ----------------------------------------------------------------

TEST_F(MuteMicTest, ListenerHearsTheDefaultInputTwiceAndOthersOnce) {
    addMics({0, 0});
    hw->defaultInput = 12;
    EXPECT_EQ(addListenerCapturing(), "");
    // muteListenerId is 0 after a successful registration and -1 when there is none, as the later
    // tests show.
    EXPECT_EQ(muteListenerId, 0);
    // The default input gets a per-device registration and an id-based one, so it has two entries;
    // every other input has one.
    EXPECT_EQ(hw->listenerCount(12, kInputMute), 2u);
    EXPECT_EQ(hw->listenerCount(11, kInputMute), 1u);

    hw->changeMute(12, kAudioObjectPropertyScopeInput, 1);
    EXPECT_EQ(heard, 2);
    hw->changeMute(11, kAudioObjectPropertyScopeInput, 1);
    EXPECT_EQ(heard, 3);
    // A write of ours is a change the listener hears too.
    MuteMic::setIsEnabled(false);
    // 3 + 3: the write unmutes mic 11, heard once, and mic 12, heard twice.
    EXPECT_EQ(heard, 6);
}

TEST_F(MuteMicTest, SecondAddWhileRegisteredDoesNothing) {
    addMics({0});
    hw->defaultInput = 11;
    addListenerCapturing();
    hw->calls.clear();
    EXPECT_EQ(addListenerCapturing(), "");
    // A second add while muteListenerId is 0 makes no hardware call at all.
    EXPECT_TRUE(hw->calls.empty());
    EXPECT_EQ(muteListenerId, 0);
}

TEST_F(MuteMicTest, NoDefaultInputStillRegistersOnEveryInputAndLetsASecondAddTry) {
    addMics({0, 0});
    // Without a default input the id-based registration fails and prints, but every input still
    // gets its per-device listener.
    EXPECT_EQ(addListenerCapturing(), "Listener error\n");
    EXPECT_EQ(muteListenerId, -1);
    EXPECT_EQ(hw->listenerCount(11, kInputMute), 1u);
    EXPECT_EQ(hw->listenerCount(12, kInputMute), 1u);

    hw->defaultInput = 11;
    EXPECT_EQ(addListenerCapturing(), "");
    EXPECT_EQ(muteListenerId, 0);
    // The first all-devices registrations were replaced in the table, not removed.
    EXPECT_EQ(hw->listenerCount(11, kInputMute), 3u);
    EXPECT_EQ(hw->listenerCount(12, kInputMute), 2u);
}

TEST_F(MuteMicTest, AddThenRemoveLeavesNoRegistration) {
    addMics({0, 0});
    hw->defaultInput = 11;
    addListenerCapturing();
    EXPECT_EQ(removeListenerCapturing(), "");
    EXPECT_EQ(muteListenerId, -1);
    // After removal no registration remains, so a later change reaches no callback.
    EXPECT_EQ(hw->listenerCount(), 0u);
    hw->changeMute(11, kAudioObjectPropertyScopeInput, 1);
    EXPECT_EQ(heard, 0);
}

TEST_F(MuteMicTest, RemoveWithoutAddPassesMinusOneAndRemovesNothing) {
    addMics({0});
    hw->defaultInput = 11;
    EXPECT_EQ(removeListenerCapturing(), "");
    EXPECT_EQ(muteListenerId, -1);
    // With muteListenerId at -1, no RemoveListener call reaches the hardware.
    EXPECT_TRUE(hw->callsOf(Op::RemoveListener).empty());
}

TEST_F(MuteMicTest, RemoveWithoutDefaultInputKeepsTheIdButStillRemovesPerDevice) {
    addMics({0, 0});
    hw->defaultInput = 11;
    addListenerCapturing();
    hw->defaultInput = 0;
    // The id-based removal needs a default input, so it prints and keeps the id, while the
    // per-device removals still go through.
    EXPECT_EQ(removeListenerCapturing(), "Listener error\n");
    EXPECT_EQ(muteListenerId, 0);
    EXPECT_EQ(hw->listenerCount(11, kInputMute), 1u) << "the id-based registration is left";
    EXPECT_EQ(hw->listenerCount(12, kInputMute), 0u);
}

TEST_F(MuteMicTest, RemoveNamesTheDefaultInputOfThatMoment) {
    addMics({0, 0});
    hw->defaultInput = 11;
    addListenerCapturing();
    hw->defaultInput = 12;
    removeListenerCapturing();
    EXPECT_EQ(muteListenerId, -1);
    const auto removals = hw->callsOf(Op::RemoveListener);
    ASSERT_FALSE(removals.empty());
    // The id-based removal targets whichever device is the default input at removal time, here 12,
    // not the device it was registered on.
    EXPECT_EQ(removals[0].object, 12u);
    // muteListenerId is still reset to -1 even though mic 11's registration stays.
    EXPECT_EQ(hw->listenerCount(11, kInputMute), 1u) << "the former default keeps its id-based registration";
}

} // namespace
