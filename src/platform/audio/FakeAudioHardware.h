#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/PropertyListenerTable.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace platform {

// Scriptable in-memory audio hardware. Tests lay out devices, the device list
// and the default devices, make chosen calls fail, read back every call in
// order and fire mute changes at the registered listeners.
//
// Property model (all at element 0 unless noted):
// - system object: 'dev#' (the id list, whole ids only), 'dIn ', 'dOut';
// - device: 'lnam', 'uid ' (any scope, a new QString* per read), 'stm#'
//   (input/output scope, global = both), 'mute' (UInt32) and 'volm' (Float32)
//   in the input or output scope where present.
// An id that is neither the system object nor a device answers '!obj'.
class FakeAudioHardware final : public AudioHardware {
public:
    struct Device {
        QString name;
        QString uid;
        std::uint32_t inputStreams = 0;
        std::uint32_t outputStreams = 0;
        std::optional<std::uint32_t> inputMute; // absent: no mute control on that side
        std::optional<std::uint32_t> outputMute;
        std::optional<float> inputVolume;
        std::optional<float> outputVolume;
        bool muteWritable = true;
    };

    enum class Op { GetSize, Get, Has, Set, AddListener, RemoveListener };

    struct Call {
        Op op;
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        std::uint32_t size = 0;                          // Get: size asked for; Set: size given
        std::optional<std::uint32_t> value{};            // Set of a 4-byte value: what was written
        const AudioPropertyListener* listener = nullptr; // Add/RemoveListener: the identity
    };

    // A call matching every given field answers `status` (has: false) and
    // changes nothing. Absent fields match anything.
    struct Failure {
        std::optional<Op> op{};
        std::optional<AudioObjectID> object{};
        std::optional<std::uint32_t> selector{};
        std::optional<std::uint32_t> scope{};
        OSStatus status = kAudioHardwareUnspecifiedError;
    };

    enum class Delivery { Immediate, Queued };

    // AudioHardware
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::uint32_t* outSize) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::uint32_t* ioSize, void* outData) override;
    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) override;
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::uint32_t size, const void* data) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 AudioPropertyListenerRef listener) override;
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    const AudioPropertyListenerRef& listener) override;

    // Test control.
    // Adds (or replaces) a device and appends its id to the device list.
    void addDevice(AudioObjectID id, Device device);
    void fail(Failure failure) { failures.push_back(failure); }

    // Sets a mute value behind the client's back and tells the listeners at
    // that address, as the server does when another program changes it.
    void changeMute(AudioObjectID id, std::uint32_t scope, std::uint32_t value);
    // Announces the sound server back (kAudioHardwarePropertyServiceRestarted).
    void serverBack();
    // Calls every listener registered at that address once (queued or not).
    void notify(AudioObjectID object, const AudioObjectPropertyAddress& address);
    // Runs the queued deliveries, in the order they were queued.
    void deliverPending();

    std::size_t listenerCount(AudioObjectID object, const AudioObjectPropertyAddress& address) const;
    std::size_t listenerCount() const { return m_listeners.size(); }
    std::vector<Call> callsOf(Op op) const;

    std::map<AudioObjectID, Device> devices;
    std::vector<AudioObjectID> deviceList; // what 'dev#' reports, ids that name no device allowed
    AudioObjectID defaultInput = kAudioObjectUnknown;
    AudioObjectID defaultOutput = kAudioObjectUnknown;
    std::vector<Failure> failures;
    std::vector<Call> calls;
    Delivery delivery = Delivery::Immediate;
    // Runs right after a successful size query of 'dev#', so a test can change
    // the list between the size query and the read.
    std::function<void()> afterDeviceListSize;

private:
    const Failure* failureFor(Op op, AudioObjectID object, const AudioObjectPropertyAddress& address) const;
    std::optional<std::uint32_t>* muteSlot(Device& device, std::uint32_t scope);

    PropertyListenerTable m_listeners;
    std::vector<std::function<void()>> m_pending;
};

} // namespace platform
