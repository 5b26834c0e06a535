/*
 * Checks the audio wrappers against the fake hardware: NSError built from OSStatus codes, the
 * CoreAudioData property calls, AudioDevice snapshots read at construction, device lists, default
 * devices, setMute and description. The fake records each call with its object, address, size and
 * value, and can be told to fail calls by kind, object, selector or scope. Tests use this to check
 * both the order of reads and how each failure shows up. deviceErrorOf and statusCodeOf run a
 * callable and return the error it threw, recording a test failure if nothing was thrown.
 */
#include "Libraries/AudioDevice.h"

#include "support/FakeAudio.h"

#include <gtest/gtest.h>

using namespace platform;
using test::AudioTest;
using test::mic;
using test::speaker;
using Op = FakeAudioHardware::Op;

namespace {

// Catches only AudioDevice::DeviceError. Any other exception leaves the helper uncaught.
template <class F> AudioDevice::Error deviceErrorOf(F&& f) {
    try {
        f();
    } catch (const AudioDevice::DeviceError& e) {
        return e.error;
    }
    ADD_FAILURE() << "no AudioDevice::DeviceError thrown";
    return AudioDevice::Error::invalidDevice;
}

// Also requires the thrown error to be in the OSStatus domain.
template <class F> std::int64_t statusCodeOf(F&& f) {
    try {
        f();
    } catch (const NSError& e) {
        EXPECT_EQ(e.domain(), "NSOSStatusErrorDomain");
        return e.code();
    }
    ADD_FAILURE() << "no NSError thrown";
    return 0;
}

std::vector<AudioObjectID> idsOf(const std::vector<AudioDevice>& devices) {
    std::vector<AudioObjectID> ids;
    for (const auto& d : devices)
        ids.push_back(d.id);
    return ids;
}

} // namespace

// --- status errors -----------------------------------------------------------

TEST(NSErrorTest, StatusBecomesSignExtendedCodeAndZeroIsNoError) {
    struct Case {
        std::int32_t status;
        std::int64_t code;
    };
    // Zero means no error, so no value is returned.
    EXPECT_FALSE(NSError::osstatus(0).has_value());
    // A negative status keeps its value. A positive one stays positive. INT32_MIN comes out as the
    // same negative 64-bit code, so the widening to 64 bits is sign-extended.
    for (const Case& c : {Case{-50, -50}, Case{kAudioHardwareBadObjectError, 0x216F626A},
                          Case{INT32_MIN, std::int64_t(INT32_MIN)}}) {
        auto error = NSError::osstatus(c.status);
        ASSERT_TRUE(error.has_value()) << c.status;
        EXPECT_EQ(error->domain(), "NSOSStatusErrorDomain");
        EXPECT_EQ(error->code(), c.code);
    }
}

TEST(NSErrorTest, CheckOSStatusRunsTheCallOnceAndThrowsOnlyErrors) {
    int runs = 0;
    // A zero status neither throws nor runs the call twice.
    EXPECT_NO_THROW(NSError::checkOSStatus([&] { return ++runs, 0; }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(statusCodeOf([&] { NSError::checkOSStatus([&] { return ++runs, -50; }); }), -50);
    EXPECT_EQ(runs, 2);
}

// --- property wrappers -------------------------------------------------------

using CoreAudioDataTest = AudioTest;

TEST_F(CoreAudioDataTest, DefaultsToSystemObjectGlobalScopeMasterElementAndOneValueSize) {
    hw->defaultInput = 7;
    AudioObjectID id = 0;
    CoreAudioData::get({.selector = kAudioHardwarePropertyDefaultInputDevice}, &id);
    EXPECT_EQ(id, 7u);
    CoreAudioData::size({.selector = kAudioHardwarePropertyDevices});

    ASSERT_EQ(hw->calls.size(), 2u);
    for (const auto& call : hw->calls) {
        EXPECT_EQ(call.object, kAudioObjectSystemObject);
        EXPECT_EQ(call.address.mScope, kAudioObjectPropertyScopeGlobal);
        EXPECT_EQ(call.address.mElement, kAudioObjectPropertyElementMaster);
    }
    // The first read was offered 4 bytes, the size of one AudioObjectID.
    EXPECT_EQ(hw->calls[0].size, 4u);

    hw->addDevice(3, mic("Mic"));
    QString* text = nullptr;
    CoreAudioData::get({.id = 3, .selector = kAudioObjectPropertyName}, &text);
    // Reading the name hands back a QString pointer owned by the caller, so the test takes
    // ownership. The offered size is that of the pointer.
    std::unique_ptr<QString> owned(text);
    EXPECT_EQ(hw->calls.back().size, sizeof(QString*));
    EXPECT_EQ(*owned, "Mic");

    const std::uint32_t one = 1;
    CoreAudioData::set(
        {.id = 3, .selector = kAudioDevicePropertyMute, .scope = kAudioObjectPropertyScopeInput}, &one);
    EXPECT_EQ(hw->calls.back().size, 4u);
    EXPECT_EQ(hw->calls.back().value, 1u);
}

TEST_F(CoreAudioDataTest, FailuresThrowTheirStatusExceptHasWhichAnswersFalse) {
    hw->addDevice(3, mic("Mic"));
    // Every call on object 3 fails with -50.
    hw->fail({.object = 3, .status = -50});
    const CoreAudioData::Property mute{
        .id = 3, .selector = kAudioDevicePropertyMute, .scope = kAudioObjectPropertyScopeInput};
    std::uint32_t value = 0;
    const std::uint32_t one = 1;
    EXPECT_EQ(statusCodeOf([&] { CoreAudioData::size(mute); }), -50);
    EXPECT_EQ(statusCodeOf([&] { CoreAudioData::get(mute, &value); }), -50);
    EXPECT_EQ(statusCodeOf([&] { CoreAudioData::set(mute, &one); }), -50);
    // has() answers false instead of throwing, both for a failing property and for an id (99) that
    // names no device.
    EXPECT_FALSE(CoreAudioData::has(mute));
    EXPECT_FALSE(CoreAudioData::has({.id = 99, .selector = kAudioDevicePropertyMute}));
}

// --- reading one device ------------------------------------------------------

using AudioDeviceTest = AudioTest;

TEST_F(AudioDeviceTest, DirectionDecidesWhereMuteIsReadVolumeIsAlwaysOutputScope) {
    struct Case {
        const char* what;
        std::uint32_t inStreams, outStreams;
        std::optional<std::uint32_t> inMute, outMute;
        std::optional<float> inVolume, outVolume;
        bool isInput, isOutput;
        std::optional<bool> mute;
        std::optional<double> volume;
    };
    // Mute is read from the input side when there are input streams, and from the output side
    // otherwise. Volume is always read from the output scope. A mute value of 2 counts as muted. A
    // device with no mute control on its own side has no mute, even if the other side has one.
    const Case cases[] = {
        {"input only", 1, 0, 1, 0, 0.3f, std::nullopt, true, false, true, std::nullopt},
        {"both directions take the input side", 1, 2, 0, 1, std::nullopt, 0.25f, true, true, false, 0.25},
        {"no streams take the output side", 0, 0, 0, 1, std::nullopt, std::nullopt, false, false, true,
         std::nullopt},
        {"output only", 0, 2, 1, 0, std::nullopt, 1.0f, false, true, false, 1.0},
        {"mute value 2 is muted", 1, 0, 2, std::nullopt, std::nullopt, std::nullopt, true, false, true,
         std::nullopt},
        {"no mute control on its side", 1, 0, std::nullopt, 1, std::nullopt, std::nullopt, true, false,
         std::nullopt, std::nullopt},
    };
    AudioObjectID id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAudioHardware::Device d;
        d.name = "Dev";
        d.uid = "dev-uid";
        d.inputStreams = c.inStreams;
        d.outputStreams = c.outStreams;
        d.inputMute = c.inMute;
        d.outputMute = c.outMute;
        d.inputVolume = c.inVolume;
        d.outputVolume = c.outVolume;
        // Each case gets a new id, starting at 11, so no case reads another case's device.
        hw->addDevice(++id, d);
        const AudioDevice device(id);
        EXPECT_EQ(device.id, id);
        EXPECT_EQ(device.name, "Dev");
        EXPECT_EQ(device.uid, "dev-uid");
        EXPECT_EQ(device.isInput, c.isInput);
        EXPECT_EQ(device.isOutput, c.isOutput);
        EXPECT_EQ(device.mute, c.mute);
        EXPECT_EQ(device.volume, c.volume);
    }
}

TEST_F(AudioDeviceTest, UnreadableMuteOrVolumeIsAbsentNotAnError) {
    hw->addDevice(3, speaker("Out", 1));
    // Mute and volume reads both fail, but the device is still built, with both values empty.
    hw->fail({.op = Op::Get, .selector = kAudioDevicePropertyMute});
    hw->fail({.op = Op::Get, .selector = kAudioDevicePropertyVolumeScalar});
    const AudioDevice device(3);
    EXPECT_FALSE(device.mute.has_value());
    EXPECT_FALSE(device.volume.has_value());
}

TEST_F(AudioDeviceTest, FirstFailingReadEndsTheSnapshot) {
    struct Case {
        const char* what;
        FakeAudioHardware::Failure failure;
        std::size_t callsMade;
        std::optional<AudioDevice::Error> error; // else a status error of code -50
    };
    // Reads run in order: name, uid, input stream size, then output stream size. callsMade counts
    // the failing call itself, so nothing runs after the failure. A failure reading the name or
    // uid becomes invalidDeviceId, while a stream-size failure keeps its raw status.
    const Case cases[] = {
        {"name",
         {.op = Op::Get, .selector = kAudioObjectPropertyName, .status = -50},
         1,
         AudioDevice::Error::invalidDeviceId},
        {"uid",
         {.op = Op::Get, .selector = kAudioDevicePropertyDeviceUID, .status = -50},
         2,
         AudioDevice::Error::invalidDeviceId},
        {"input streams",
         {.op = Op::GetSize,
          .selector = kAudioDevicePropertyStreams,
          .scope = kAudioObjectPropertyScopeInput,
          .status = -50},
         3,
         std::nullopt},
        {"output streams",
         {.op = Op::GetSize,
          .selector = kAudioDevicePropertyStreams,
          .scope = kAudioObjectPropertyScopeOutput,
          .status = -50},
         4,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hw->calls.clear();
        hw->failures = {c.failure};
        // Adding device 3 again each round resets the fake device for the next case.
        hw->addDevice(3, mic("Mic"));
        if (c.error)
            EXPECT_EQ(deviceErrorOf([] { AudioDevice device(3); }), *c.error);
        else
            EXPECT_EQ(statusCodeOf([] { AudioDevice device(3); }), -50);
        EXPECT_EQ(hw->calls.size(), c.callsMade);
    }
}

TEST_F(AudioDeviceTest, IdNamingNoDeviceIsInvalidDeviceId) {
    // Id 0 names no device.
    EXPECT_EQ(deviceErrorOf([] { AudioDevice device(0); }), AudioDevice::Error::invalidDeviceId);
}

// --- listing -----------------------------------------------------------------

TEST_F(AudioDeviceTest, ListsKeepHardwareOrderAndInputFilters) {
    hw->addDevice(5, speaker("Out"));
    hw->addDevice(3, mic("Mic A"));
    hw->addDevice(9, mic("Mic B"));
    // Lists keep the order in which the hardware lists the devices, 5, 3 and 9, and the input
    // filters drop speaker 5.
    EXPECT_EQ(idsOf(AudioDevice::all()), (std::vector<AudioObjectID>{5, 3, 9}));
    EXPECT_EQ(idsOf(AudioDevice::input()), (std::vector<AudioObjectID>{3, 9}));
    EXPECT_EQ(idsOf(AudioDevice::getAllInputDevices()), (std::vector<AudioObjectID>{3, 9}));
}

TEST_F(AudioDeviceTest, NoDevicesGiveEmptyListsWithoutError) {
    EXPECT_TRUE(AudioDevice::all().empty());
    EXPECT_TRUE(AudioDevice::input().empty());
    EXPECT_TRUE(AudioDevice::getAllInputDevices().empty());
    // The empty list was read into a real buffer, which the hardware requires.
    const auto reads = hw->callsOf(FakeAudioHardware::Op::Get);
    // Each of the three listings made exactly one read, and each read had size 0.
    ASSERT_EQ(reads.size(), 3u);
    for (const auto& read : reads)
        EXPECT_EQ(read.size, 0u);
}

TEST_F(AudioDeviceTest, FakeRefusesNullBuffersLikeTheBackends) {
    // The fake rejects a null size or a null buffer with an illegal-operation status.
    const platform::AudioObjectPropertyAddress list{kAudioHardwarePropertyDevices,
                                                    kAudioObjectPropertyScopeGlobal, 0};
    std::uint32_t size = 0;
    EXPECT_EQ(hw->getPropertyData(kAudioObjectSystemObject, list, &size, nullptr),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(hw->getPropertyData(kAudioObjectSystemObject, list, nullptr, &size),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(hw->getPropertyDataSize(kAudioObjectSystemObject, list, nullptr),
              kAudioHardwareIllegalOperationError);
}

TEST_F(AudioDeviceTest, UnreadableDevicesAndUnfilledIdsDropOut) {
    hw->addDevice(3, mic("Mic A"));
    hw->addDevice(4, mic("Gone"));
    hw->addDevice(5, mic("Mic B"));
    // The list now has four entries: 3, 4, 5 and 77.
    hw->deviceList.push_back(77); // names no device
    hw->fail({.op = Op::Get, .object = 4, .selector = kAudioDevicePropertyDeviceUID});
    // The list loses two entries between the size query and the read.
    hw->afterDeviceListSize = [this] { hw->deviceList = {3, 4}; };

    // The size query found 4 ids, or 16 bytes, but only 3 and 4 were filled in. The two unfilled
    // slots stay 0, and reading device 0 fails, so they drop out. Device 4 drops out because its
    // uid read fails, which leaves only 3.
    EXPECT_EQ(idsOf(AudioDevice::getAllInputDevices()), (std::vector<AudioObjectID>{3}));
    // The read was offered room for all four ids and the two unfilled ones stayed 0.
    const auto reads = hw->callsOf(Op::Get);
    EXPECT_EQ(reads.front().size, 16u);
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const auto& c) { return c.object == 0; }), 2);
}

// Both a failed size query and a failed read give empty lists from all() and input(), but
// getAllInputDevices throws the status.
TEST_F(AudioDeviceTest, UnreadableDeviceListIsEmptyForAllButThrownByGetAllInputDevices) {
    hw->addDevice(3, mic("Mic"));
    for (Op op : {Op::GetSize, Op::Get}) {
        SCOPED_TRACE(int(op));
        hw->failures = {
            {.op = op, .selector = kAudioHardwarePropertyDevices, .status = kAudioHardwareNotRunningError}};
        EXPECT_TRUE(AudioDevice::all().empty());
        EXPECT_TRUE(AudioDevice::input().empty());
        EXPECT_EQ(statusCodeOf([] { AudioDevice::getAllInputDevices(); }), kAudioHardwareNotRunningError);
    }
}

// --- default device ----------------------------------------------------------

TEST_F(AudioDeviceTest, DefaultDeviceOfEachKind) {
    hw->addDevice(3, mic("Mic"));
    hw->addDevice(5, speaker("Out"));
    hw->defaultInput = 3;
    hw->defaultOutput = 5;
    EXPECT_EQ(AudioDevice::getDefaultDevice(AudioDeviceType::input).name, "Mic");
    EXPECT_EQ(AudioDevice::getDefaultDevice(AudioDeviceType::output).name, "Out");
    // The first call reads the default input selector.
    EXPECT_EQ(hw->calls.front().address.mSelector, kAudioHardwarePropertyDefaultInputDevice);
}

TEST_F(AudioDeviceTest, NoDefaultDeviceIsInvalidDeviceIdAndFailedReadIsItsStatus) {
    hw->addDevice(3, mic("Mic"));
    // With no default input set, the result is invalidDeviceId, while a failed read of the default
    // output keeps its status.
    EXPECT_EQ(deviceErrorOf([] { AudioDevice::getDefaultDevice(AudioDeviceType::input); }),
              AudioDevice::Error::invalidDeviceId);
    hw->fail({.selector = kAudioHardwarePropertyDefaultOutputDevice, .status = -50});
    EXPECT_EQ(statusCodeOf([] { AudioDevice::getDefaultDevice(AudioDeviceType::output); }), -50);
}

// --- writing mute ------------------------------------------------------------

TEST_F(AudioDeviceTest, SetMuteWritesTheDevicesOwnSideEvenWhenUnchanged) {
    // The write goes to the mute address on the device's own side: input whenever there are input
    // streams, output otherwise.
    struct Case {
        const char* what;
        FakeAudioHardware::Device device;
        std::uint32_t scope;
    };
    auto both = mic("Headset", 1);
    both.outputStreams = 1;
    both.outputMute = 0;
    auto none = speaker("Nothing", 1);
    none.outputStreams = 0;
    const Case cases[] = {
        {"input only", mic("Mic", 1), kAudioObjectPropertyScopeInput},
        {"both directions", both, kAudioObjectPropertyScopeInput},
        {"no streams", none, kAudioObjectPropertyScopeOutput},
        {"output only", speaker("Out", 1), kAudioObjectPropertyScopeOutput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hw->calls.clear();
        hw->devices.clear();
        hw->addDevice(3, c.device);
        AudioDevice device(3);
        // The copy is taken before the writes, to show that setMute changes only the object it is
        // called on.
        AudioDevice copy = device;
        device.setMute(true); // already muted: still written
        device.setMute(false);
        const auto writes = sets();
        ASSERT_EQ(writes.size(), 2u);
        for (const auto& w : writes) {
            EXPECT_EQ(w.object, 3u);
            EXPECT_EQ(w.address, test::muteAddress(c.scope));
            EXPECT_EQ(w.size, 4u);
        }
        EXPECT_EQ(writes[0].value, 1u);
        EXPECT_EQ(writes[1].value, 0u);
        EXPECT_EQ(device.mute, false);
        EXPECT_EQ(copy.mute, true) << "a copy keeps what it read";
    }
}

TEST_F(AudioDeviceTest, SetMuteWithoutControlThrowsAndMakesNoCall) {
    hw->addDevice(3, mic("Mic", std::nullopt));
    AudioDevice device(3);
    hw->calls.clear();
    // With no mute control, the call throws before any hardware call, and mute stays empty.
    EXPECT_EQ(deviceErrorOf([&] { device.setMute(true); }), AudioDevice::Error::muteNotSupported);
    EXPECT_TRUE(hw->calls.empty());
    EXPECT_FALSE(device.mute.has_value());
}

TEST_F(AudioDeviceTest, FailedWriteThrowsItsStatusAndKeepsTheOldState) {
    auto locked = mic("Locked", 0);
    // The fake refuses writes to this device's mute, so setMute throws that status, and both the
    // snapshot and the hardware keep mute at 0.
    locked.muteWritable = false;
    hw->addDevice(3, locked);
    AudioDevice device(3);
    EXPECT_EQ(statusCodeOf([&] { device.setMute(true); }), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(device.mute, false);
    EXPECT_EQ(hw->devices.at(3).inputMute, 0u);
}

TEST_F(AudioDeviceTest, DescriptionNamesTheTypeAndEveryField) {
    hw->addDevice(3, mic("Built-in \"Mic\"", 1));
    hw->addDevice(5, speaker("Out", std::nullopt));
    // Quotes in strings are escaped with backslashes, an empty value prints as nil, and a present
    // value as Optional(...).
    EXPECT_EQ(AudioDevice(3).description(), "AudioDevice(id: 3, name: \"Built-in \\\"Mic\\\"\", uid: "
                                            "\"Built-in \\\"Mic\\\"-uid\", isInput: true, "
                                            "isOutput: false, volume: nil, mute: Optional(true))");
    EXPECT_EQ(AudioDevice(5).description(),
              "AudioDevice(id: 5, name: \"Out\", uid: \"Out-uid\", isInput: false, "
              "isOutput: true, volume: Optional(0.5), mute: nil)");
}
