/*
 * Checks how AudioDevice registers microphone mute listeners with the fake hardware. There are two
 * kinds: single listeners on one device, addressed by an id that counts up from 0, and a default
 * listener placed on every input device, keyed by its position in the device list. The fixture
 * reads the listener tables through AudioDeviceTestAccess to see entries that the recorded
 * hardware calls cannot show. Each test checks the registration and removal calls, the input-scope
 * mute address they use, and whether callbacks still fire afterwards.
 */
#include "Libraries/AudioDevice.h"
#include "support/FakeAudio.h"

#include <gtest/gtest.h>

using namespace platform;
using test::kInputMute;
using test::mic;
using test::speaker;
using Op = FakeAudioHardware::Op;

namespace {

class AudioDeviceListenersTest : public test::AudioTest {
protected:
    // Every callback made this way bumps the same `calls` count, so a test can see how often any
    // registered listener fired.
    std::function<void()> counter() {
        return [this] { ++calls; };
    }
    // Object ids of the recorded calls of one kind, in the order the calls were made.
    std::vector<AudioObjectID> objectsOf(Op op) const {
        std::vector<AudioObjectID> ids;
        for (const auto& c : hw->callsOf(op))
            ids.push_back(c.object);
        return ids;
    }
    // Keys of the default-listener table, in the table's iteration order.
    std::vector<AudioDevice::ListenerId> positions() const {
        std::vector<AudioDevice::ListenerId> keys;
        for (const auto& [key, listener] : AudioDeviceTestAccess::listenersDefault())
            keys.push_back(key);
        return keys;
    }

    int calls = 0;
};

using Ids = std::vector<AudioObjectID>;
using Positions = std::vector<AudioDevice::ListenerId>;

// --- one listener on one device, by id ---------------------------------------

TEST_F(AudioDeviceListenersTest, IdsCountUpAndAreNeverReused) {
    hw->addDevice(3, mic("Mic"));
    EXPECT_EQ(AudioDevice::addMicMuteListener(3, counter()), 0);
    EXPECT_EQ(AudioDevice::addMicMuteListener(3, counter()), 1);
    // Removing id 0 does not free it for reuse, so the next id is 2.
    AudioDevice::removeMicMuteListener(3, 0);
    EXPECT_EQ(AudioDevice::addMicMuteListener(3, counter()), 2);
}

TEST_F(AudioDeviceListenersTest, RegistersOnInputScopeMuteAndStopsCallingAfterRemoval) {
    hw->addDevice(5, speaker("Out")); // no input side: still the input scope
    const auto id = AudioDevice::addMicMuteListener(5, counter());
    // Exactly one registration, on the input-scope mute address.
    ASSERT_EQ(hw->callsOf(Op::AddListener).size(), 1u);
    EXPECT_EQ(hw->callsOf(Op::AddListener)[0].address, kInputMute);
    EXPECT_EQ(hw->listenerCount(5, kInputMute), 1u);

    hw->changeMute(5, kAudioObjectPropertyScopeInput, 1);
    EXPECT_EQ(calls, 1);

    AudioDevice::removeMicMuteListener(5, id);
    const auto removal = hw->callsOf(Op::RemoveListener);
    ASSERT_EQ(removal.size(), 1u);
    EXPECT_EQ(removal[0].listener, hw->callsOf(Op::AddListener)[0].listener) << "the same listener object";
    EXPECT_EQ(removal[0].address, kInputMute);
    // After removal, a mute change no longer reaches the callback.
    hw->changeMute(5, kAudioObjectPropertyScopeInput, 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(AudioDeviceListenersTest, InputScopeListenerOnAnOutputOnlyDeviceHearsNoSpeakerMute) {
    hw->addDevice(5, speaker("Out"));
    AudioDevice::addMicMuteListener(5, counter());
    EXPECT_EQ(hw->callsOf(Op::AddListener)[0].address, kInputMute) << "the input scope, whatever the device";
    // An output-scope mute change does not reach a listener registered on the input scope.
    hw->changeMute(5, kAudioObjectPropertyScopeOutput, 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(AudioDeviceListenersTest, UnknownOrAlreadyRemovedIdMakesNoCall) {
    hw->addDevice(3, mic("Mic"));
    const auto id = AudioDevice::addMicMuteListener(3, counter());
    AudioDevice::removeMicMuteListener(3, id);
    // Clears the recorded calls so that only the removals below are counted.
    hw->calls.clear();
    // Removing the already-removed id, -1 or 42 makes no hardware call.
    for (AudioDevice::ListenerId unknown : {id, AudioDevice::ListenerId(-1), AudioDevice::ListenerId(42)})
        AudioDevice::removeMicMuteListener(3, unknown);
    EXPECT_TRUE(hw->calls.empty());
}

TEST_F(AudioDeviceListenersTest, FailedRegistrationStillGetsAnIdAndFailedRemovalStillEmptiesTheEntry) {
    hw->addDevice(3, mic("Mic"));
    // Both registration and removal return status -50 from here on.
    hw->fail({.op = Op::AddListener, .status = -50});
    hw->fail({.op = Op::RemoveListener, .status = -50});
    const auto id = AudioDevice::addMicMuteListener(3, counter());
    EXPECT_EQ(id, 0);
    // The table keeps the entry even though registration failed.
    EXPECT_EQ(AudioDeviceTestAccess::listeners().count(id), 1u);
    AudioDevice::removeMicMuteListener(3, id);
    // The entry is dropped even though removal failed.
    EXPECT_TRUE(AudioDeviceTestAccess::listeners().empty());
}

TEST_F(AudioDeviceListenersTest, QueuedDeliveryCallsOncePerDelivery) {
    hw->addDevice(3, mic("Mic"));
    // Queued delivery holds each change until deliverPending, which then calls the listener once.
    hw->delivery = FakeAudioHardware::Delivery::Queued;
    AudioDevice::addMicMuteListener(3, counter());
    hw->changeMute(3, kAudioObjectPropertyScopeInput, 1);
    EXPECT_EQ(calls, 0);
    hw->deliverPending();
    EXPECT_EQ(calls, 1);
}

// --- one listener per input device, by position ------------------------------

TEST_F(AudioDeviceListenersTest, DefaultListenerGoesOnEveryInputDeviceByPosition) {
    hw->addDevice(3, mic("A"));
    hw->addDevice(5, speaker("Out"));
    hw->addDevice(7, mic("B"));
    hw->addDevice(9, mic("C"));
    // Speaker 5 has no input side and is skipped. Positions 0, 1 and 2 are put on 3, 7 and 9 in
    // list order.
    AudioDevice::addMicDefaultListener(counter());

    EXPECT_EQ(positions(), (Positions{0, 1, 2}));
    EXPECT_EQ(objectsOf(Op::AddListener), (Ids{3, 7, 9}));
    for (const auto& c : hw->callsOf(Op::AddListener))
        EXPECT_EQ(c.address, kInputMute);
    for (AudioObjectID id : {3u, 7u, 9u}) {
        calls = 0;
        hw->changeMute(id, kAudioObjectPropertyScopeInput, 1);
        EXPECT_EQ(calls, 1) << id;
    }

    AudioDevice::removeMicDefaultListener();
    EXPECT_TRUE(positions().empty());
    // Removal goes through the same devices, 3, 7 and 9, and leaves no listener on the fake
    // hardware.
    EXPECT_EQ(objectsOf(Op::RemoveListener), (Ids{3, 7, 9}));
    EXPECT_EQ(hw->listenerCount(), 0u);
    calls = 0;
    hw->changeMute(7, kAudioObjectPropertyScopeInput, 0);
    EXPECT_EQ(calls, 0);
}

TEST_F(AudioDeviceListenersTest, NoInputDevicesOrUnreadableListRegisterAndRemoveNothing) {
    hw->addDevice(3, mic("A"));
    hw->addDevice(7, mic("B"));
    // After this first add, the table holds positions 0 and 1, and the calls are cleared so that
    // only what follows is checked.
    AudioDevice::addMicDefaultListener(counter());
    hw->calls.clear();

    // With an empty device list, adding and removing make no call and leave both table entries in
    // place.
    hw->deviceList = {};
    AudioDevice::addMicDefaultListener(counter());
    AudioDevice::removeMicDefaultListener();
    hw->deviceList = {3, 7};
    // A failed read of the device list likewise registers and removes nothing.
    hw->fail({.selector = kAudioHardwarePropertyDevices});
    AudioDevice::addMicDefaultListener(counter());
    AudioDevice::removeMicDefaultListener();

    EXPECT_TRUE(hw->callsOf(Op::AddListener).empty());
    EXPECT_TRUE(hw->callsOf(Op::RemoveListener).empty());
    EXPECT_EQ(positions(), (Positions{0, 1}));
}

TEST_F(AudioDeviceListenersTest, RemovalFollowsTheListAsItIsNow) {
    hw->addDevice(3, mic("A"));
    hw->addDevice(7, mic("B"));
    hw->addDevice(9, mic("C"));
    AudioDevice::addMicDefaultListener(counter());

    // Shrunk to one device: only position 0 goes, on the device now there.
    hw->deviceList = {9};
    AudioDevice::removeMicDefaultListener();
    EXPECT_EQ(objectsOf(Op::RemoveListener), (Ids{9}));
    EXPECT_EQ(positions(), (Positions{1, 2}));

    // Grown back: position 0 is empty, so the walk stops before 1 and 2.
    hw->deviceList = {3, 7, 9};
    hw->calls.clear();
    AudioDevice::removeMicDefaultListener();
    EXPECT_TRUE(hw->callsOf(Op::RemoveListener).empty());
    EXPECT_EQ(positions(), (Positions{1, 2}));
}

TEST_F(AudioDeviceListenersTest, LaterAddReplacesTheTableEntryButNotTheRegistration) {
    hw->addDevice(3, mic("A"));
    AudioDevice::addMicDefaultListener(counter());
    // The second add overwrites position 0 in the table, but the first registration stays on the
    // device. Removal therefore takes off only the later one, and one listener is left.
    AudioDevice::addMicDefaultListener(counter());
    EXPECT_EQ(positions(), (Positions{0}));
    AudioDevice::removeMicDefaultListener();
    EXPECT_EQ(hw->listenerCount(3, kInputMute), 1u);
}

} // namespace
