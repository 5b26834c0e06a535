// The one listener table that the PulseAudio backend and the fake share.
#include "platform/audio/PropertyListenerTable.h"

#include <gtest/gtest.h>
#include <memory>

using namespace platform;

namespace {

// Arbitrary object id; the "another device" cases use kDevice + 1 so that they differ from the
// registration in the object alone.
constexpr AudioObjectID kDevice = 3;
// The one address every registration in these tests uses; each near-miss case below changes
// exactly one of its fields, or the object, and keeps the rest.
constexpr AudioObjectPropertyAddress kInputMute{kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput,
                                                kAudioObjectPropertyElementMaster};

// Each call makes a new shared object with a do-nothing callback, so two results are different
// listeners even though their functions behave alike; the removal test expects such a fresh one
// not to match.
AudioPropertyListenerRef makeListener() {
    return std::make_shared<AudioPropertyListener>([](std::uint32_t, const AudioObjectPropertyAddress*) {});
}

// Only a change at the exact object, selector, scope and element of the registration reaches the
// listener; every other case must return an empty list.
TEST(PropertyListenerTableTest, AChangeReachesOnlyListenersAtItsExactAddress) {
    PropertyListenerTable table;
    const auto listener = makeListener();
    table.add(kDevice, kInputMute, listener);
    struct Case {
        const char* what;
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        bool reached;
    };
    const Case cases[] = {
        {"same address", kDevice, kInputMute, true},
        {"output scope", kDevice, {kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, 0}, false},
        {"global scope", kDevice, {kAudioDevicePropertyMute, kAudioObjectPropertyScopeGlobal, 0}, false},
        {"another element", kDevice, {kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput, 1}, false},
        {"another selector",
         kDevice,
         {kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 0},
         false},
        {"another device", kDevice + 1, kInputMute, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reached = table.matching(c.object, c.address);
        EXPECT_EQ(reached.size(), c.reached ? 1u : 0u);
        // EXPECT_EQ does not stop the test, so this guard keeps front() off an empty vector when
        // the size check above has already failed.
        if (c.reached && !reached.empty()) {
            EXPECT_EQ(reached.front(), listener);
        }
    }
}

TEST(PropertyListenerTableTest, RemovalTakesOneRegistrationOfThatVeryListenerAtThatAddress) {
    PropertyListenerTable table;
    const auto listener = makeListener();
    table.add(kDevice, kInputMute, listener);
    // Duplicates stay as separate entries, so matching returns the same listener twice.
    table.add(kDevice, kInputMute, listener); // registered twice: called twice
    ASSERT_EQ(table.matching(kDevice, kInputMute).size(), 2u);

    // An equal function in another object, or the right one elsewhere, is not it.
    EXPECT_FALSE(table.remove(kDevice, kInputMute, makeListener()));
    EXPECT_FALSE(
        table.remove(kDevice, {kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, 0}, listener));
    EXPECT_FALSE(table.remove(kDevice + 1, kInputMute, listener));
    EXPECT_EQ(table.size(), 2u);

    // Each successful remove takes exactly one of the two entries; once both are gone, a third
    // remove returns false.
    EXPECT_TRUE(table.remove(kDevice, kInputMute, listener));
    EXPECT_EQ(table.matching(kDevice, kInputMute).size(), 1u);
    EXPECT_TRUE(table.remove(kDevice, kInputMute, listener));
    EXPECT_FALSE(table.remove(kDevice, kInputMute, listener));
    EXPECT_EQ(table.size(), 0u);
}

} // namespace
