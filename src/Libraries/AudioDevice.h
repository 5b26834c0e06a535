#pragma once

#include "Libraries/CoreAudioData.h"
#include "Libraries/NSError.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// A kind of default device: the system object's property that names it.
struct AudioDeviceType {
    std::uint32_t selector;
    bool isInput;
    bool isOutput;

    static const AudioDeviceType input;
    static const AudioDeviceType output;
};

// A snapshot of one audio device, read in one pass; it never refreshes itself.
// Static members list devices and keep the mute-listener registrations.
class AudioDevice {
public:
    enum class Error {
        invalidDeviceId,
        invalidDevice,
        volumeNotSupported,
        invalidVolumeValue,
        muteNotSupported
    };

    // What the device layer throws besides status errors (NSError).
    class DeviceError : public std::exception {
    public:
        explicit DeviceError(Error error) : error(error) {}
        const char* what() const noexcept override;
        Error error;
    };

    using ListenerId = std::int64_t;

    // Reads the device with that id. Throws DeviceError(invalidDeviceId) when
    // its name or uid cannot be read, or the NSError of a failed stream query.
    explicit AudioDevice(platform::AudioObjectID withId);

    // Every readable device in the hardware's order; empty when the list
    // cannot be read.
    static std::vector<AudioDevice> all();
    // The devices of all() with input streams, order kept.
    static std::vector<AudioDevice> input();
    // As input(), but a list that cannot be read throws its NSError.
    static std::vector<AudioDevice> getAllInputDevices();
    static AudioDevice getDefaultDevice(const AudioDeviceType& type);

    // Writes the mute state on the device's own side and records it here.
    // Throws DeviceError(muteNotSupported) without a call when `mute` is
    // absent, or the NSError of a failed write (then `mute` keeps its value).
    void setMute(bool value);

    // "AudioDevice(id: 3, name: "Mic", ..., mute: Optional(true))"
    QString description() const;

    // Mute listeners, always on the input-scope mute property. Statuses of
    // the registration calls are not reported.
    static ListenerId addMicMuteListener(platform::AudioObjectID deviceID, std::function<void()> listener);
    static void removeMicMuteListener(platform::AudioObjectID deviceID, ListenerId listenerId);
    // One listener per input device, keyed by its position in input().
    static void addMicDefaultListener(std::function<void()> listener);
    static void removeMicDefaultListener();

    platform::AudioObjectID id;
    QString name;
    QString uid;
    bool isInput;
    bool isOutput;
    std::optional<double> volume; // output-scope volume scalar
    std::optional<bool> mute;     // input scope when isInput, else output scope

private:
    friend struct AudioDeviceTestAccess;

    static std::vector<AudioDevice> readDevices(bool inputOnly);
    std::uint32_t muteScope() const;

    static std::map<ListenerId, platform::AudioPropertyListenerRef>& listeners();
    static ListenerId& nextListenerId();
    static std::map<ListenerId, platform::AudioPropertyListenerRef>& listenersDefault();
};
