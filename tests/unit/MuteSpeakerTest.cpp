#include "Core/MuteSpeaker.h"

#include "support/FakeAudio.h"

#include <gtest/gtest.h>

using namespace platform;
using test::mic;
using test::speaker;

namespace {

class MuteSpeakerTest : public test::AudioTest {
protected:
    std::string writeCapturing(bool value) {
        testing::internal::CaptureStdout();
        MuteSpeaker::setIsEnabled(value);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(MuteSpeakerTest, MutesAndUnmutesTheDefaultOutputButAlwaysReadsFalse) {
    hw->addDevice(3, speaker("Other", 0));
    hw->addDevice(5, speaker("Out", 0));
    hw->defaultOutput = 5;
    EXPECT_EQ(writeCapturing(true), "");
    EXPECT_EQ(hw->devices.at(5).outputMute, 1u);
    EXPECT_EQ(hw->devices.at(3).outputMute, 0u);
    EXPECT_FALSE(MuteSpeaker::isEnabled());
    EXPECT_EQ(writeCapturing(false), "");
    EXPECT_EQ(hw->devices.at(5).outputMute, 0u);
}

TEST_F(MuteSpeakerTest, DefaultOutputWithInputStreamsHasItsInputSideSet) {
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
        EXPECT_EQ(hw->devices.at(5).outputMute, c.mute);
    }
}

} // namespace
