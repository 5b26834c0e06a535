/*
 * Tests the touch-bar controller against the fake audio hardware `hw` from test::AudioTest and a
 * fake control strip installed as a service. Each test fills `hw` with microphones, loads the
 * shared controller, and then checks three things: the button's bezel colour and image name, what
 * the strip shows, and the mute values left on the devices after taps. The image changes only
 * through updateStateBar, which loadWithListener hooks to the microphone mute listener. SetUp and
 * TearDown both reset the shared controller, and TearDown also removes the listener, so no
 * controller or callback carries over to the next test.
 */
#include "TouchBar.h"

#include "Core/MuteMic.h"
#include "support/FakeAudio.h"

#include <gtest/gtest.h>

namespace {

using platform::ControlStrip;
using platform::kAudioObjectPropertyScopeInput;

class TouchBarTest : public test::AudioTest {
protected:
    void SetUp() override {
        test::AudioTest::SetUp();
        // `strip` keeps a pointer to the installed fake so tests can read its visible items and
        // count its calls.
        strip = platform::Service<ControlStrip>::install(std::make_unique<ControlStrip>());
        TouchBarController::resetSharedForTesting();
    }
    void TearDown() override {
        MuteMic::removeListener();
        TouchBarController::resetSharedForTesting();
        test::AudioTest::TearDown();
    }

    // Switching the mode on, as far as the button is concerned.
    TouchBarController& loadWithListener() {
        TouchBarController& controller = TouchBarController::shared();
        controller.load();
        // Without this listener the image stays as load left it; taps and outside mute changes
        // repaint only through it.
        MuteMic::addListener([] { TouchBarController::shared().updateStateBar(); });
        return controller;
    }

    // A device counts only if it has input streams, and an unset mute reads as unmuted. With mutes
    // {1, unset} this returns false, and with no microphone it returns true.
    bool allMicsMuted() const {
        for (const auto& [id, device] : hw->devices)
            if (device.inputStreams > 0 && device.inputMute.value_or(0) == 0) return false;
        return true;
    }

    ControlStrip* strip = nullptr;
};

TEST_F(TouchBarTest, LoadShowsTheButtonWithColourForTheStateAndTheMicOnImage) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> micMutes; // empty: no microphone at all
        QColor bezel;
    };
    // The bezel is muted only when every microphone is muted, so {1, 0} shows the unmuted colour,
    // while the empty case shows the muted one.
    const Case cases[] = {
        {"all muted", {1, 1}, TouchBarController::mutedColor},
        {"some muted", {1, 0}, TouchBarController::unmutedColor},
        {"none muted", {0, 0}, TouchBarController::unmutedColor},
        {"no microphone", {}, TouchBarController::mutedColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both containers are cleared so no device from an earlier case remains.
        hw->devices.clear();
        hw->deviceList.clear();
        for (std::size_t i = 0; i < c.micMutes.size(); ++i)
            hw->addDevice(20 + i, test::mic(QString("mic%1").arg(i), c.micMutes[i]));
        // The reset makes this case's load build a fresh controller over the new devices.
        TouchBarController::resetSharedForTesting();

        TouchBarController& controller = TouchBarController::shared();
        controller.load();
        EXPECT_EQ(controller.touchButton->imageName, "mic-on") << "the image follows only after an update";
        EXPECT_EQ(controller.touchButton->bezelColor, c.bezel);
        ASSERT_EQ(strip->visibleItems().size(), 1u);
        EXPECT_EQ(strip->visibleItems()[0]->view, controller.touchButton);
        EXPECT_FALSE(strip->showsCloseBoxWhenFrontMost());
        // Unloading empties the strip, so the next case again expects exactly one visible item.
        controller.unload();
    }
}

TEST_F(TouchBarTest, ColoursAreTheOnesOfTheDesign) {
    // Each channel is checked as a fraction of 255: muted is red 190, green 0 and alpha 0.95;
    // unmuted is red 92 and green 184.
    EXPECT_NEAR(TouchBarController::mutedColor.redF(), 190 / 255.0, 1e-4);
    EXPECT_EQ(TouchBarController::mutedColor.greenF(), 0);
    EXPECT_NEAR(TouchBarController::mutedColor.alphaF(), 0.95, 1e-3);
    EXPECT_NEAR(TouchBarController::unmutedColor.greenF(), 184 / 255.0, 1e-4);
    EXPECT_NEAR(TouchBarController::unmutedColor.redF(), 92 / 255.0, 1e-4);
}

TEST_F(TouchBarTest, TapInvertsEveryMicrophoneAndTheListenerRepaints) {
    hw->addDevice(11, test::mic("mic1", 1));
    hw->addDevice(12, test::mic("mic2", 1));
    hw->defaultInput = 11;
    TouchBarController& controller = loadWithListener();
    EXPECT_EQ(controller.touchButton->bezelColor, TouchBarController::mutedColor);

    // Because every microphone is muted, the tap unmutes them all, and the listener then repaints
    // the bezel and image.
    controller.touchButton->tap(); // all muted: unmute all
    EXPECT_FALSE(allMicsMuted());
    EXPECT_EQ(controller.touchButton->bezelColor, TouchBarController::unmutedColor);
    EXPECT_EQ(controller.touchButton->imageName, "mic-on");

    // Now that none is muted, the tap mutes every one.
    controller.touchButton->tap();
    EXPECT_TRUE(allMicsMuted());
    EXPECT_EQ(controller.touchButton->bezelColor, TouchBarController::mutedColor);
    EXPECT_EQ(controller.touchButton->imageName, "mic-off");
}

TEST_F(TouchBarTest, PartlyMutedReadsUnmutedAndATapMutesAll) {
    hw->addDevice(11, test::mic("mic1", 1));
    hw->addDevice(12, test::mic("mic2", 0));
    hw->defaultInput = 11;
    TouchBarController& controller = loadWithListener();
    // The update is called by hand because load alone never sets the image; one unmuted microphone
    // still reads mic-on.
    controller.updateStateBar();
    EXPECT_EQ(controller.touchButton->imageName, "mic-on");
    controller.touchButton->tap();
    EXPECT_TRUE(allMicsMuted());
    EXPECT_EQ(controller.touchButton->imageName, "mic-off");
}

TEST_F(TouchBarTest, ExternalMuteChangeRepaints) {
    hw->addDevice(11, test::mic("mic1", 0));
    hw->defaultInput = 11;
    TouchBarController& controller = loadWithListener();
    // The mute is changed on `hw` directly, so only the listener can repaint the button.
    hw->changeMute(11, kAudioObjectPropertyScopeInput, 1); // e.g. the global shortcut
    EXPECT_EQ(controller.touchButton->imageName, "mic-off");
    EXPECT_EQ(controller.touchButton->bezelColor, TouchBarController::mutedColor);
}

TEST_F(TouchBarTest, UnloadThenLoadPlacesTheSameItemWithANewButton) {
    hw->addDevice(11, test::mic("mic1", 0));
    TouchBarController& controller = TouchBarController::shared();
    controller.load();
    const auto firstItem = controller.item;
    const auto firstButton = controller.touchButton;
    controller.unload();
    EXPECT_TRUE(strip->visibleItems().empty());
    // The presence flag for startItem stays set after unload.
    EXPECT_TRUE(strip->presence(TouchBarController::startItem)) << "unload leaves the presence alone";

    controller.load();
    // A reload reuses the same item but builds a new button.
    EXPECT_EQ(controller.item, firstItem);
    EXPECT_NE(controller.touchButton, firstButton);
    ASSERT_EQ(strip->visibleItems().size(), 1u);
    EXPECT_EQ(strip->visibleItems()[0]->view, controller.touchButton);
}

TEST_F(TouchBarTest, RepaintAfterUnloadPlacesNothing) {
    hw->addDevice(11, test::mic("mic1", 0));
    TouchBarController& controller = TouchBarController::shared();
    controller.load();
    controller.unload();
    int stripCalls = 0;
    strip->onCall = [&](ControlStrip::Call) { ++stripCalls; };
    // No listener is installed here, so the update below is called by hand.
    hw->devices[11].inputMute = 1;
    controller.updateStateBar();
    EXPECT_EQ(controller.touchButton->imageName, "mic-off");
    // After unload the button still follows the state, but the strip gets no call.
    EXPECT_EQ(stripCalls, 0);
    EXPECT_TRUE(strip->visibleItems().empty());
}

TEST_F(TouchBarTest, TapWithNoMicrophoneChangesNothing) {
    TouchBarController& controller = loadWithListener();
    EXPECT_EQ(controller.touchButton->bezelColor, TouchBarController::mutedColor);
    controller.touchButton->tap();
    // With no microphone the tap records nothing in sets().
    EXPECT_TRUE(sets().empty());
    EXPECT_EQ(controller.touchButton->bezelColor, TouchBarController::mutedColor);
}

} // namespace
