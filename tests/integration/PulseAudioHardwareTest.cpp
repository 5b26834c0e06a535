// The PulseAudio backend against the session's sound server (one null sink
// "vorlo_speaker", null sources "vorlo_mic1..3"). Every mute state is read
// back from the server with pactl, never from the backend that wrote it.
#include "platform/audio/PulseAudioHardware.h"

#include "Core/MuteMic.h"
#include "Core/MuteSpeaker.h"
#include "Libraries/AudioDeviceRetry.h"
#include "platform/Service.h"
#include "support/FakeAudio.h"
#include "support/PulseDaemon.h"
#include "support/SessionTools.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

using namespace platform;

namespace {

const QStringList& kMics = test::kSessionMics;
const QString& kSpeaker = test::kSessionSpeaker;

using test::pactl;
using test::serverMute;

using test::settle;
using test::waitFor;

// Every address built here uses the master element; the scope defaults to global, which is what
// the system object's device list, defaults, names and UIDs are asked at.
AudioObjectPropertyAddress address(std::uint32_t selector,
                                   std::uint32_t scope = kAudioObjectPropertyScopeGlobal) {
    return {selector, scope, kAudioObjectPropertyElementMaster};
}

// Fetches the device list in two calls: first the byte size, then a buffer of size /
// sizeof(AudioObjectID) ids. The vector is trimmed to the size the second call writes back, since
// that size can be smaller than the first answer. If either call fails, the result is empty, so a
// server that is away reads as no devices at all.
std::vector<AudioObjectID> deviceIds(AudioHardware& hw) {
    std::uint32_t size = 0;
    if (hw.getPropertyDataSize(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), &size))
        return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (hw.getPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), &size,
                           ids.data()))
        return {};
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

// The backend answers a string property with a pointer to a QString it allocated, so the size
// passed is a pointer's size (the sizeof(void*) rows in the scope table below). The caller copies
// the string and deletes it. A failed call or a null pointer gives an empty string.
QString text(AudioHardware& hw, AudioObjectID id, std::uint32_t selector) {
    QString* value = nullptr;
    std::uint32_t size = sizeof value;
    if (hw.getPropertyData(id, address(selector), &size, &value) || !value) return {};
    const QString result = *value;
    delete value;
    return result;
}

// Linear search by UID over the current device list. When the UID is absent it returns
// kAudioObjectUnknown, which the waitFor loops below poll against while a device appears or
// disappears.
AudioObjectID idOf(AudioHardware& hw, const QString& uid) {
    for (AudioObjectID id : deviceIds(hw))
        if (text(hw, id, kAudioDevicePropertyDeviceUID) == uid) return id;
    return kAudioObjectUnknown;
}

// Reads one 4-byte property and returns the buffer whatever the status. A caller that passes no
// status pointer therefore sees the untouched initial value when the read fails.
std::uint32_t word(AudioHardware& hw, AudioObjectID id, AudioObjectPropertyAddress at,
                   OSStatus* status = nullptr) {
    std::uint32_t value = 0xFFFFFFFF;
    std::uint32_t size = sizeof value;
    const OSStatus s = hw.getPropertyData(id, at, &size, &value);
    if (status) *status = s;
    return value;
}

// The scope must match the device's direction: output for the sink, input for a source. The other
// scope is refused as an unknown property.
OSStatus setMute(AudioHardware& hw, AudioObjectID id, std::uint32_t scope, std::uint32_t mute) {
    return hw.setPropertyData(id, address(kAudioDevicePropertyMute, scope), sizeof mute, &mute);
}

// Puts the session's devices back as the session starts them: nothing muted.
void unmuteSessionDevices() {
    // Goes through pactl rather than the backend, so it works before the backend exists and after
    // it is gone.
    for (const QString& mic : kMics)
        pactl({QStringLiteral("set-source-mute"), mic, QStringLiteral("0")});
    pactl({QStringLiteral("set-sink-mute"), kSpeaker, QStringLiteral("0")});
}

class PulseAudioHardwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only sessions that export PULSE_SERVER reach the shared sinks and sources this fixture
        // uses.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "run inside scripts/session exec";
        // Unmutes before the backend is built, so every test starts from an unmuted server
        // whatever a failed earlier test left behind.
        unmuteSessionDevices();
        hw = std::make_unique<PulseAudioHardware>();
    }
    void TearDown() override {
        // The backend goes first, so the cleanup writes below come from pactl alone.
        hw.reset();
        unmuteSessionDevices();
    }

    std::unique_ptr<PulseAudioHardware> hw;
};

TEST_F(PulseAudioHardwareTest, ListsTheSinkAndMicrophonesButNoMonitor) {
    const std::vector<AudioObjectID> ids = deviceIds(*hw);
    QStringList uids;
    for (AudioObjectID id : ids) {
        // No device may share or fall below the system object's id.
        EXPECT_GT(id, kAudioObjectSystemObject);
        uids << text(*hw, id, kAudioDevicePropertyDeviceUID);
    }
    QStringList expected = kMics;
    expected << kSpeaker;
    // The order in which the backend lists devices is not part of the contract, so both lists are
    // sorted before comparing.
    uids.sort();
    expected.sort();
    EXPECT_EQ(uids, expected);

    // The server does have monitor sources; none of them is a device.
    const auto [ok, sources] =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    ASSERT_TRUE(ok);
    EXPECT_TRUE(sources.contains(QStringLiteral("vorlo_speaker.monitor")));

    // Names come from the server's description, not the source name. The session makes mic1 the
    // default input and the speaker the default output.
    const AudioObjectID mic2 = idOf(*hw, QStringLiteral("vorlo_mic2"));
    EXPECT_EQ(text(*hw, mic2, kAudioObjectPropertyName), QStringLiteral("Vorlo-Microphone-2"));
    EXPECT_EQ(word(*hw, kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultInputDevice)),
              idOf(*hw, QStringLiteral("vorlo_mic1")));
    EXPECT_EQ(word(*hw, kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultOutputDevice)),
              idOf(*hw, kSpeaker));
}

// A mute exists only in the device's own direction. Streams exist in both directions but are empty
// in the other one; for example, a mic reports 4 bytes at input scope and 0 at output scope.
// Volume is the speaker's only.
TEST_F(PulseAudioHardwareTest, AnswersEachPropertyOnlyInItsScope) {
    const AudioObjectID mic = idOf(*hw, QStringLiteral("vorlo_mic1"));
    const AudioObjectID speaker = idOf(*hw, kSpeaker);
    struct Case {
        AudioObjectID device;
        std::uint32_t selector;
        std::uint32_t scope;
        bool has;
        std::uint32_t size; // when it has the property
    };
    const Case cases[] = {
        {mic, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput, true, 4},
        {mic, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, true, 0},
        {mic, kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput, true, 4},
        {mic, kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, false, 0},
        {mic, kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, false, 0},
        {mic, kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, true, sizeof(void*)},
        {speaker, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput, true, 0},
        {speaker, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, true, 4},
        {speaker, kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput, true, 4},
        {speaker, kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput, false, 0},
        {speaker, kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput, true, 4},
        {speaker, kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal, true, sizeof(void*)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.device << " selector " << std::hex << c.selector
                                        << " scope " << c.scope);
        const auto at = address(c.selector, c.scope);
        EXPECT_EQ(hw->hasProperty(c.device, at), c.has);
        // Starts at a value none of the expected sizes has, so a size left unwritten cannot pass
        // the check.
        std::uint32_t size = 0xFFFF;
        EXPECT_EQ(hw->getPropertyDataSize(c.device, at, &size),
                  c.has ? kAudioHardwareNoError : kAudioHardwareUnknownPropertyError);
        if (c.has) {
            EXPECT_EQ(size, c.size);
        }
    }

    // The null sink plays at full volume unless told otherwise.
    float volume = -1;
    std::uint32_t size = sizeof volume;
    ASSERT_EQ(hw->getPropertyData(speaker,
                                  address(kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeOutput),
                                  &size, &volume),
              kAudioHardwareNoError);
    EXPECT_FLOAT_EQ(volume, 1.0f);
}

TEST_F(PulseAudioHardwareTest, RefusesBadObjectsSizesAndProperties) {
    const AudioObjectID mic = idOf(*hw, QStringLiteral("vorlo_mic1"));
    const auto muteIn = address(kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput);
    std::uint32_t value = 0;

    // Mute is four bytes; a buffer of two must be refused before anything is written into it.
    std::uint32_t small = 2;
    EXPECT_EQ(hw->getPropertyData(mic, muteIn, &small, &value), kAudioHardwareBadPropertySizeError);
    std::uint8_t oneByte = 1;
    EXPECT_EQ(hw->setPropertyData(mic, muteIn, sizeof oneByte, &oneByte), kAudioHardwareBadPropertySizeError);
    // An id the backend never listed is refused as a bad object, for writes and reads alike.
    EXPECT_EQ(setMute(*hw, 0x7FFF0000, kAudioObjectPropertyScopeInput, 1), kAudioHardwareBadObjectError);
    std::uint32_t size = sizeof value;
    EXPECT_EQ(hw->getPropertyData(0x7FFF0000, muteIn, &size, &value), kAudioHardwareBadObjectError);
    EXPECT_EQ(hw->getPropertyData(mic, address(fourCC("abcd")), &size, &value),
              kAudioHardwareUnknownPropertyError);
    // The mic exists but has no mute at output scope, so the error names the property, not the
    // object.
    EXPECT_EQ(setMute(*hw, mic, kAudioObjectPropertyScopeOutput, 1), kAudioHardwareUnknownPropertyError);
    // None of the refused writes reached the server.
    EXPECT_EQ(serverMute(QStringLiteral("vorlo_mic1"), false), false);
}

// Alternating 1, 0, 1, 0 covers both transitions twice for each device. A write that only works
// from one starting state is caught this way.
TEST_F(PulseAudioHardwareTest, MutesAndUnmutesEveryDeviceOnTheServer) {
    struct Device {
        QString name;
        bool isSink;
    };
    std::vector<Device> devices{{kSpeaker, true}};
    for (const QString& mic : kMics)
        devices.push_back({mic, false});
    for (std::uint32_t mute : {1u, 0u, 1u, 0u}) {
        for (const Device& d : devices) {
            SCOPED_TRACE(d.name.toStdString() + (mute ? " mute" : " unmute"));
            const std::uint32_t scope =
                d.isSink ? kAudioObjectPropertyScopeOutput : kAudioObjectPropertyScopeInput;
            // Looked up by UID on every pass, so the check also covers ids staying stable across
            // writes.
            const AudioObjectID id = idOf(*hw, d.name);
            ASSERT_EQ(setMute(*hw, id, scope, mute), kAudioHardwareNoError);
            // Applied on the server once the write returns, and read back at once.
            EXPECT_EQ(serverMute(d.name, d.isSink), mute != 0);
            EXPECT_EQ(word(*hw, id, address(kAudioDevicePropertyMute, scope)), mute);
        }
    }
}

// The source is loaded and unloaded through pactl while the backend is running. The test expects
// the backend to follow both changes and to refuse the stale id afterwards.
TEST_F(PulseAudioHardwareTest, SourceAddedWhileRunningIsListedMutedAndDroppedWhenRemoved) {
    const QString name = QStringLiteral("vorlo_hotplug_mic");
    const auto [loaded, module] = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                         QStringLiteral("source_name=") + name});
    ASSERT_TRUE(loaded);
    // The destructor unloads the module on every way out, including a failed ASSERT. After the
    // explicit unload further down, this second unload's result is ignored.
    struct Unload {
        QString module;
        ~Unload() { pactl({QStringLiteral("unload-module"), module}); }
    } unload{module};

    AudioObjectID id = kAudioObjectUnknown;
    // The backend learns of the new source asynchronously, so the id is polled. It is assigned
    // inside the lambda, so the found value is kept.
    ASSERT_TRUE(waitFor([&] { return (id = idOf(*hw, name)) != kAudioObjectUnknown; }));
    ASSERT_EQ(setMute(*hw, id, kAudioObjectPropertyScopeInput, 1), kAudioHardwareNoError);
    EXPECT_EQ(serverMute(name, false), true);

    ASSERT_TRUE(pactl({QStringLiteral("unload-module"), module}).first);
    EXPECT_TRUE(waitFor([&] { return idOf(*hw, name) == kAudioObjectUnknown; }));
    // Once the source is gone, its old id is a bad object rather than a server error.
    EXPECT_EQ(setMute(*hw, id, kAudioObjectPropertyScopeInput, 0), kAudioHardwareBadObjectError);
}

// Counts calls of one listener and where they ran.
struct Probe {
    // Counts calls, notes whether any call ran off the Qt main thread, and records the mute the
    // backend reported during the last call.
    int calls = 0;
    bool offMainThread = false;
    // Stays at its initial value when the listener never ran.
    std::uint32_t muteSeen = 0xFFFFFFFF;
    AudioPropertyListenerRef listener;

    // The listener captures this and hw by reference, so the probe must stay registered no longer
    // than it lives. Reading the mute inside the callback checks that the backend's own state is
    // already updated when it announces a change.
    Probe(AudioHardware& hw, AudioObjectID device, std::uint32_t scope) {
        listener =
            std::make_shared<AudioPropertyListener>([this, &hw, device, scope](std::uint32_t, const auto*) {
                ++calls;
                offMainThread |= QThread::currentThread() != qApp->thread();
                muteSeen = word(hw, device, address(kAudioDevicePropertyMute, scope));
            });
    }
};

// Changes made with pactl, another client, must reach the listener on the main thread. Each change
// must come with the backend already showing the new mute, and only at the device's own scope. A
// volume change and a removed listener must produce no call.
TEST_F(PulseAudioHardwareTest, ChangesByAnotherClientReachListenersOnTheMainThread) {
    const AudioObjectID mic = idOf(*hw, QStringLiteral("vorlo_mic2"));
    const AudioObjectID speaker = idOf(*hw, kSpeaker);
    const auto muteIn = address(kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput);
    const auto muteOut = address(kAudioDevicePropertyMute, kAudioObjectPropertyScopeOutput);
    Probe micProbe(*hw, mic, kAudioObjectPropertyScopeInput);
    Probe speakerProbe(*hw, speaker, kAudioObjectPropertyScopeOutput);
    ASSERT_EQ(hw->addPropertyListener(mic, muteIn, micProbe.listener), kAudioHardwareNoError);
    ASSERT_EQ(hw->addPropertyListener(speaker, muteOut, speakerProbe.listener), kAudioHardwareNoError);
    // A change is reported at the device's own scope only: listeners in the
    // other direction, where these devices have no mute, never hear of it.
    Probe micOutProbe(*hw, mic, kAudioObjectPropertyScopeInput);
    Probe speakerInProbe(*hw, speaker, kAudioObjectPropertyScopeOutput);
    ASSERT_EQ(hw->addPropertyListener(mic, muteOut, micOutProbe.listener), kAudioHardwareNoError);
    ASSERT_EQ(hw->addPropertyListener(speaker, muteIn, speakerInProbe.listener), kAudioHardwareNoError);

    ASSERT_TRUE(
        pactl({QStringLiteral("set-source-mute"), QStringLiteral("vorlo_mic2"), QStringLiteral("1")}).first);
    // Notifications arrive later through the event loop, so the count is polled rather than
    // checked right away.
    ASSERT_TRUE(waitFor([&] { return micProbe.calls > 0; }));
    EXPECT_FALSE(micProbe.offMainThread);
    EXPECT_EQ(micProbe.muteSeen, 1u); // the backend's reads already show the change
    ASSERT_TRUE(pactl({QStringLiteral("set-sink-mute"), kSpeaker, QStringLiteral("1")}).first);
    ASSERT_TRUE(waitFor([&] { return speakerProbe.calls > 0; }));
    EXPECT_EQ(speakerProbe.muteSeen, 1u);

    // A volume change is no mute change.
    ASSERT_TRUE(
        pactl({QStringLiteral("set-source-volume"), QStringLiteral("vorlo_mic2"), QStringLiteral("50%")})
            .first);
    // Gives any late or duplicate notification time to arrive before the count is checked.
    settle();
    EXPECT_EQ(micProbe.calls, 1);
    // Restores the volume by hand; the fixture's cleanup only resets mute.
    pactl({QStringLiteral("set-source-volume"), QStringLiteral("vorlo_mic2"), QStringLiteral("100%")});

    // A write of our own is announced too, once.
    ASSERT_EQ(setMute(*hw, mic, kAudioObjectPropertyScopeInput, 0), kAudioHardwareNoError);
    // After the wait, a settle and a second check catch a duplicate announcement of the same
    // write.
    ASSERT_TRUE(waitFor([&] { return micProbe.calls == 2; }));
    EXPECT_EQ(micProbe.muteSeen, 0u);
    settle();
    EXPECT_EQ(micProbe.calls, 2);

    ASSERT_EQ(hw->removePropertyListener(mic, muteIn, micProbe.listener), kAudioHardwareNoError);
    // The mic's listener is gone, so this change must leave its count at two.
    pactl({QStringLiteral("set-source-mute"), QStringLiteral("vorlo_mic2"), QStringLiteral("1")});
    settle();
    EXPECT_EQ(micProbe.calls, 2);
    EXPECT_FALSE(micProbe.offMainThread || speakerProbe.offMainThread);
    EXPECT_EQ(micOutProbe.calls, 0);
    EXPECT_EQ(speakerInProbe.calls, 0);
    // The remaining listeners are removed before the probes, which they point into, go out of
    // scope.
    hw->removePropertyListener(speaker, muteOut, speakerProbe.listener);
    hw->removePropertyListener(mic, muteOut, micOutProbe.listener);
    hw->removePropertyListener(speaker, muteIn, speakerInProbe.listener);
}

// MuteMic over the real backend, installed as the app installs it.
class MuteMicOnPulseAudioTest : public PulseAudioHardwareTest {
protected:
    // The backend moves into the Service, leaving hw null, the way the app installs it.
    // AudioDeviceTestAccess is cleared first, so state from an earlier test cannot leak in.
    void SetUp() override {
        PulseAudioHardwareTest::SetUp();
        AudioDeviceTestAccess::reset();
        Service<AudioHardware>::install(std::move(hw));
    }
    void TearDown() override {
        // Does not call the base TearDown, whose hw is already empty. The MuteMic listener is
        // dropped while the hardware is still installed, then the service is uninstalled and the
        // devices are reset.
        MuteMic::removeListener();
        Service<AudioHardware>::uninstall();
        AudioDeviceTestAccess::reset();
        unmuteSessionDevices();
    }
};

// Each server mute is checked right after setIsEnabled returns, with no wait, so the switch must
// have reached the server by then. The speaker must never be touched.
TEST_F(MuteMicOnPulseAudioTest, MutesAndUnmutesEveryMicrophoneOnTheServer) {
    for (bool muted : {true, false}) {
        MuteMic::setIsEnabled(muted);
        for (const QString& mic : kMics)
            EXPECT_EQ(serverMute(mic, false), muted) << mic.toStdString();
        EXPECT_EQ(MuteMic::isEnabled(), muted);
        EXPECT_EQ(serverMute(kSpeaker, true), false);
    }
    // One microphone unmuted by someone else: not every microphone is muted.
    MuteMic::setIsEnabled(true);
    pactl({QStringLiteral("set-source-mute"), QStringLiteral("vorlo_mic3"), QStringLiteral("0")});
    // isEnabled holds only while every mic is muted. The external unmute reaches it
    // asynchronously, hence the wait.
    EXPECT_TRUE(waitFor([] { return !MuteMic::isEnabled(); }));
}

// Toggling the default input (mic1) is expected to reach the MuteMic listener twice, and toggling
// another mic once. The wait accepts the first calls, and the settle then catches any beyond the
// expected count.
TEST_F(MuteMicOnPulseAudioTest, ListenerHearsTheDefaultMicrophoneTwiceAndOthersOnce) {
    int calls = 0;
    bool offMainThread = false;
    MuteMic::addListener([&] {
        ++calls;
        offMainThread |= QThread::currentThread() != qApp->thread();
    });
    struct Case {
        QString mic;
        int calls;
    };
    for (const Case& c : {Case{QStringLiteral("vorlo_mic1"), 2}, Case{QStringLiteral("vorlo_mic2"), 1}}) {
        SCOPED_TRACE(c.mic.toStdString());
        calls = 0;
        ASSERT_TRUE(pactl({QStringLiteral("set-source-mute"), c.mic, QStringLiteral("toggle")}).first);
        EXPECT_TRUE(waitFor([&] { return calls >= c.calls; }));
        settle();
        EXPECT_EQ(calls, c.calls);
    }
    EXPECT_FALSE(offMainThread);

    // After removal, a toggle of the default mic must reach nobody.
    MuteMic::removeListener();
    calls = 0;
    pactl({QStringLiteral("set-source-mute"), QStringLiteral("vorlo_mic1"), QStringLiteral("toggle")});
    settle();
    EXPECT_EQ(calls, 0);
}

// A sound server of the test's own, killed and restarted under the backend.
TEST(PulseAudioRestartTest, FailsCleanlyWhileTheServerIsAwayAndRecoversAfterItsReturn) {
    const QString mic = QStringLiteral("restart_mic");
    test::PulseDaemon daemon({mic});
    ASSERT_TRUE(daemon.start());
    // Connects to the test's own daemon, not the session server.
    PulseAudioHardware hw(daemon.server());
    ASSERT_NE(idOf(hw, mic), kAudioObjectUnknown);

    daemon.kill();
    const auto devices = address(kAudioHardwarePropertyDevices);
    std::uint32_t size = 0;
    // The backend finds the server gone asynchronously, so the test polls until the size query
    // stops succeeding. From then on, every call tested here must report NotRunning.
    ASSERT_TRUE(
        waitFor([&] { return hw.getPropertyDataSize(kAudioObjectSystemObject, devices, &size) != 0; }));
    EXPECT_EQ(hw.getPropertyDataSize(kAudioObjectSystemObject, devices, &size),
              kAudioHardwareNotRunningError);
    std::uint32_t id = 0;
    size = sizeof id;
    EXPECT_EQ(hw.getPropertyData(kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultInputDevice),
                                 &size, &id),
              kAudioHardwareNotRunningError);
    EXPECT_FALSE(hw.hasProperty(kAudioObjectSystemObject, devices));
    // While the server is away, even a write reports NotRunning.
    EXPECT_EQ(setMute(hw, 2, kAudioObjectPropertyScopeInput, 1), kAudioHardwareNotRunningError);
    EXPECT_EQ(deviceIds(hw), std::vector<AudioObjectID>{});

    ASSERT_TRUE(daemon.start());
    AudioObjectID again = kAudioObjectUnknown;
    // Reconnection after a restart is the backend's own job; the test only starts the daemon and
    // waits, with a raised limit.
    ASSERT_TRUE(waitFor([&] { return (again = idOf(hw, mic)) != kAudioObjectUnknown; }, 15000));
    ASSERT_EQ(setMute(hw, again, kAudioObjectPropertyScopeInput, 1), kAudioHardwareNoError);
    // Read back from the daemon itself, so a mute that lived only in the backend would not pass.
    EXPECT_EQ(daemon.pactl({QStringLiteral("get-source-mute"), mic}).second, QStringLiteral("Mute: yes"));
}

// A device that appears (plugged in, or a module loaded) is announced on the
// device list, on the main thread, so that a switch waiting for it can be
// applied; a device that was already there is not announced again.
TEST(PulseAudioRestartTest, ADeviceThatAppearsIsAnnouncedOnTheDeviceList) {
    test::PulseDaemon daemon({QStringLiteral("list_mic")});
    ASSERT_TRUE(daemon.start());
    PulseAudioHardware hw(daemon.server());
    ASSERT_NE(idOf(hw, QStringLiteral("list_mic")), kAudioObjectUnknown);
    // Lets the announcements of the devices found at startup arrive first, so they are not counted
    // as new.
    settle(); // the devices found at the start are announced too, before the listener
    int heard = 0;
    bool offMainThread = false;
    auto listener =
        std::make_shared<AudioPropertyListener>([&](std::uint32_t, const AudioObjectPropertyAddress*) {
            ++heard;
            offMainThread = offMainThread || QThread::currentThread() != qApp->thread();
        });
    ASSERT_EQ(
        hw.addPropertyListener(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), listener),
        kAudioHardwareNoError);
    // A mute change on a known device must not count as a change of the device list.
    daemon.pactl({QStringLiteral("set-source-mute"), QStringLiteral("list_mic"), QStringLiteral("1")});
    settle();
    EXPECT_EQ(heard, 0) << "a change of a known device is no new device";

    ASSERT_TRUE(daemon
                    .pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                            QStringLiteral("sink_name=list_headset")})
                    .first);
    // The listener may only be told once the new sink is in the list, so idOf must find it right
    // after the first announcement.
    EXPECT_TRUE(waitFor([&] { return heard > 0; }));
    EXPECT_NE(idOf(hw, QStringLiteral("list_headset")), kAudioObjectUnknown)
        << "announced before it is listed";
    EXPECT_FALSE(offMainThread);
    hw.removePropertyListener(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), listener);
}

// Counts the backend's log lines that contain a phrase; log lines come from
// the main thread and from the client thread.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    int count(const QString& phrase) const {
        // The handler runs on the client thread as well as the main thread, so reads take the same
        // lock as writes.
        std::lock_guard guard(mutex());
        return int(lines().filter(phrase).size());
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        {
            std::lock_guard guard(mutex());
            lines() << message;
        }
        // Forwards every message, so captured lines still show up in the test output.
        if (previous_) previous_(type, context, message);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }

    static inline QtMessageHandler previous_ = nullptr;
};

// Phrases the tests below expect in the backend's log: one when the server stops answering, one
// when it answers again.
const QString kStalled = QStringLiteral("did not answer");
const QString kHeardAgain = QStringLiteral("calls wait for it again");

// A sound server of the test's own with one microphone, stopped and ended
// under the backend while calls wait on it.
class PrivateServerTest : public ::testing::Test {
protected:
    // SetUp runs after the members are built, so the log capture already sees the backend's
    // startup messages.
    void SetUp() override {
        ASSERT_TRUE(daemon.start());
        hw = std::make_unique<PulseAudioHardware>(daemon.server());
        mic = idOf(*hw, kMic);
        ASSERT_NE(mic, kAudioObjectUnknown);
    }

    // Members are built in declaration order and destroyed in reverse. kMic must stay above
    // daemon, whose initializer reads it. hw is destroyed before the daemon it talks to.
    const QString kMic = QStringLiteral("private_mic");
    test::PulseDaemon daemon{{kMic}};
    std::unique_ptr<PulseAudioHardware> hw;
    AudioObjectID mic = kAudioObjectUnknown;
    LogCapture log;
};

// A paused daemon still accepts the request on its socket but never answers. The first call waits
// and logs a stall; the later ones fail at once without logging again. On resume, one line reports
// the server is back, and a write that timed out turns out to have been applied.
TEST_F(PrivateServerTest, StoppedServerCostsOneWaitThenCallsFailAtOnceUntilItAnswersAgain) {
    const auto muteIn = address(kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput);
    daemon.pause();
    // The socket takes the request; no acknowledgement comes.
    EXPECT_EQ(setMute(*hw, mic, kAudioObjectPropertyScopeInput, 1), kAudioHardwareNotRunningError);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(setMute(*hw, mic, kAudioObjectPropertyScopeInput, 0), kAudioHardwareNotRunningError);
        OSStatus status = kAudioHardwareNoError;
        // Only the status matters here; the value read is ignored.
        word(*hw, mic, muteIn, &status);
        EXPECT_EQ(status, kAudioHardwareNotRunningError);
        std::uint32_t size = 0;
        EXPECT_EQ(
            hw->getPropertyDataSize(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices), &size),
            kAudioHardwareNotRunningError);
        EXPECT_FALSE(hw->hasProperty(mic, muteIn));
        // Even registering a listener is refused while the server is unanswering.
        EXPECT_EQ(hw->addPropertyListener(mic, muteIn, std::make_shared<AudioPropertyListener>()),
                  kAudioHardwareNotRunningError);
    }
    EXPECT_EQ(log.count(kStalled), 1) << "only the first call waited for the server";
    EXPECT_EQ(log.count(kHeardAgain), 0);

    daemon.resume();
    ASSERT_TRUE(waitFor([&] { return log.count(kHeardAgain) == 1; }));
    // The write that got no answer in time was still carried out.
    EXPECT_EQ(daemon.pactl({QStringLiteral("get-source-mute"), kMic}).second, QStringLiteral("Mute: yes"));
    ASSERT_EQ(setMute(*hw, mic, kAudioObjectPropertyScopeInput, 0), kAudioHardwareNoError);
    EXPECT_EQ(daemon.pactl({QStringLiteral("get-source-mute"), kMic}).second, QStringLiteral("Mute: no"));
    EXPECT_EQ(word(*hw, mic, muteIn), 0u);
    EXPECT_EQ(log.count(kStalled), 1);
}

// The daemon is killed 100 ms into a write that waits up to 300 ms. The backend must see the
// connection drop, not report a stall, and must fail the write and clear its device list.
TEST_F(PrivateServerTest, ServerLostWhileAWriteWaitsFailsTheWriteAndDropsTheDevices) {
    daemon.pause();
    // Ends the stopped daemon while the write below waits (up to 300 ms) for
    // its acknowledgement: the connection goes down, and with it every device the
    // backend knew, the written one too.
    const qint64 pid = daemon.pid();
    std::thread killer([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid_t(pid), SIGKILL);
    });
    EXPECT_EQ(setMute(*hw, mic, kAudioObjectPropertyScopeInput, 1), kAudioHardwareNotRunningError);
    killer.join();
    // The first kill came from the thread as a raw signal; this call lets the daemon object reap
    // the process.
    daemon.kill(); // reaps it
    EXPECT_EQ(log.count(kStalled), 0) << "the write saw the connection go, not a silent server";
    EXPECT_EQ(deviceIds(*hw), std::vector<AudioObjectID>{});

    ASSERT_TRUE(daemon.start());
    AudioObjectID again = kAudioObjectUnknown;
    ASSERT_TRUE(waitFor([&] { return (again = idOf(*hw, kMic)) != kAudioObjectUnknown; }, 15000));
    // After the restart the mic may come back under a new id, so the one found again is used.
    EXPECT_EQ(setMute(*hw, again, kAudioObjectPropertyScopeInput, 1), kAudioHardwareNoError);
}

// The mode's audio switches over a sound server of the test's own that
// faults while the mode is on. Mute states are read back from the server.
class FaultingServerTest : public ::testing::TestWithParam<const char*> {
protected:
    // The default source and sink are set with pactl before the backend starts. The wait then
    // makes sure the backend has taken over mic a as its default input before the ids are recorded
    // for comparison after a restart.
    void SetUp() override {
        AudioDeviceTestAccess::reset();
        AudioDeviceRetry::reset();
        ASSERT_TRUE(daemon->start());
        ASSERT_TRUE(daemon->pactl({QStringLiteral("set-default-source"), kMics.first()}).first);
        ASSERT_TRUE(daemon->pactl({QStringLiteral("set-default-sink"), kSink}).first);
        // install keeps ownership and hands back a raw pointer, which stays valid until uninstall.
        hw = Service<AudioHardware>::install(std::make_unique<PulseAudioHardware>(daemon->server()));
        ASSERT_TRUE(waitFor([&] { return idOf(*hw, kMics.first()) == defaultInput(); }));
        MuteMic::addListener([this] { ++heard; });
        for (const QString& name : devices())
            ids[name] = idOf(*hw, name);
    }
    void TearDown() override {
        MuteMic::removeListener();
        // Once MuteMic's listener is gone, nothing may remain registered on any device or default.
        EXPECT_TRUE(AudioDeviceTestAccess::listeners().empty());
        EXPECT_TRUE(AudioDeviceTestAccess::listenersDefault().empty());
        Service<AudioHardware>::uninstall();
        AudioDeviceTestAccess::reset();
        AudioDeviceRetry::reset();
    }

    QStringList devices() const { return QStringList(kMics) << kSink; }
    AudioObjectID defaultInput() {
        return word(*hw, kAudioObjectSystemObject, address(kAudioHardwarePropertyDefaultInputDevice));
    }
    // Returns nullopt when pactl fails, for example while the daemon is down. allMuted then
    // answers false, because nullopt never equals true or false.
    std::optional<bool> muted(const QString& name) {
        const bool sink = name == kSink;
        const auto [ok, out] =
            daemon->pactl({sink ? QStringLiteral("get-sink-mute") : QStringLiteral("get-source-mute"), name});
        if (!ok) return std::nullopt;
        // pactl prints, for example, "Mute: yes", so the suffix decides.
        return out.endsWith(QStringLiteral("yes"));
    }
    bool allMuted(bool state) {
        for (const QString& name : devices())
            if (muted(name) != state) return false;
        return true;
    }
    // The mode going on (speaker) and the shortcut (microphones), then off.
    static void switchAll(bool mute) {
        // Swallows whatever the two switches print, so the test output stays readable.
        testing::internal::CaptureStdout();
        MuteSpeaker::setIsEnabled(mute);
        MuteMic::setIsEnabled(mute);
        testing::internal::GetCapturedStdout();
    }
    // Waits until the backend itself finds the server gone.
    bool backendSeesNoServer() {
        // A killed daemon is not noticed at once. Switching before this point could hit a backend
        // that still believes the server is there.
        return waitFor([&] {
            std::uint32_t size = 0;
            return hw->getPropertyDataSize(kAudioObjectSystemObject, address(kAudioHardwarePropertyDevices),
                                           &size) == kAudioHardwareNotRunningError;
        });
    }

    const QStringList kMics{QStringLiteral("fault_mic_a"), QStringLiteral("fault_mic_b")};
    const QString kSink = QStringLiteral("daemon_speaker");
    // PulseAudio, or PipeWire's server for PulseAudio clients (GNOME's default).
    std::unique_ptr<test::SoundServer> daemon =
        GetParam() == std::string("PipeWire")
            ? std::unique_ptr<test::SoundServer>(std::make_unique<test::PipeWireServer>(kMics))
            : std::make_unique<test::PulseDaemon>(kMics);
    AudioHardware* hw = nullptr;
    std::map<QString, AudioObjectID> ids;
    int heard = 0;
};

// Turns everything off while the daemon is dead. After the restart, the backend must apply the
// pending unmute to every device, keep the devices' old ids, and still deliver a later external
// change to the MuteMic listener exactly once.
TEST_P(FaultingServerTest, SwitchOffWhileTheServerRestartsIsAppliedWhenItIsBack) {
    switchAll(true);
    ASSERT_TRUE(allMuted(true));

    daemon->kill(); // SIGKILL, as a crash
    ASSERT_TRUE(backendSeesNoServer());
    switchAll(false); // the mode goes off while the server is away
    ASSERT_TRUE(daemon->start());
    // PulseAudio brings every device back muted; the switch off follows.
    EXPECT_TRUE(waitFor([&] { return allMuted(false); }, 15000));

    // The devices that came back keep their ids, and the listener still hears them.
    for (const auto& [name, id] : ids)
        EXPECT_EQ(idOf(*hw, name), id) << name.toStdString();
    // The switch off that was applied on the server's return reached the
    // listener through the main thread's queue; a loaded machine can leave
    // those calls queued past the check above. Let them through before counting.
    QCoreApplication::sendPostedEvents();
    // Reset after the queued calls are flushed, so only the change below is counted.
    heard = 0;
    ASSERT_TRUE(daemon->pactl({QStringLiteral("set-source-mute"), kMics.last(), QStringLiteral("1")}).first);
    EXPECT_TRUE(waitFor([&] { return heard == 1; })) << "heard " << heard;
}

// With the daemon stopped rather than killed, the switch off must land once it answers again, and
// no retry may remain pending afterwards.
TEST_P(FaultingServerTest, SwitchOffWhileTheServerIsStoppedIsAppliedWhenItAnswers) {
    switchAll(true);
    ASSERT_TRUE(allMuted(true));

    daemon->pause(); // SIGSTOP: the socket takes requests, nothing answers
    switchAll(false);
    daemon->resume();
    EXPECT_TRUE(waitFor([&] { return allMuted(false); }, 10000));
    EXPECT_FALSE(AudioDeviceRetry::isPending("microphones"));
    EXPECT_FALSE(AudioDeviceRetry::isPending("speaker"));
}

// The name generator turns each parameter into the test's suffix, for example /PipeWire.
INSTANTIATE_TEST_SUITE_P(Servers, FaultingServerTest, ::testing::Values("PulseAudio", "PipeWire"),
                         [](const auto& info) { return std::string(info.param); });

// A server without any sink or source: every microphone reads muted, and
// switching them prints nothing.
TEST(EmptyServerTest, NoDeviceReadsAllMicrophonesMutedAndPrintsNothing) {
    // Nothing in this test runs cleanup on failure, so state is reset at the start.
    AudioDeviceTestAccess::reset();
    test::PulseDaemon daemon({}, test::PulseDaemon::Sink::Without);
    ASSERT_TRUE(daemon.start());
    Service<AudioHardware>::install(std::make_unique<PulseAudioHardware>(daemon.server()));
    ASSERT_EQ(deviceIds(audioHardware()), std::vector<AudioObjectID>{});

    testing::internal::CaptureStdout();
    // With no source at all, every microphone counts as muted: none is found unmuted.
    const bool muted = MuteMic::isEnabled();
    MuteMic::setIsEnabled(false);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(muted);
    EXPECT_EQ(printed, "");
    // Switching an empty set of mics leaves no retry queued.
    EXPECT_FALSE(AudioDeviceRetry::isPending("microphones"));
    Service<AudioHardware>::uninstall();
}

} // namespace
