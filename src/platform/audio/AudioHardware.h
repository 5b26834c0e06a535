#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// The audio hardware's object/property model: every device is an object with
// properties at (selector, scope, element) addresses; calls answer with a
// status, 0 for success. Property values are plain bytes of fixed size:
// std::uint32_t for ids, flags and mute, float for the volume scalar, and for
// text (name, uid) one `QString*` that the caller takes ownership of.
using AudioObjectID = std::uint32_t;
using OSStatus = std::int32_t;

constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;

constexpr std::uint32_t kAudioHardwarePropertyDevices = fourCC("dev#");
constexpr std::uint32_t kAudioHardwarePropertyDefaultInputDevice = fourCC("dIn ");
constexpr std::uint32_t kAudioHardwarePropertyDefaultOutputDevice = fourCC("dOut");
// Announced on the system object when the sound server is back after it went
// away or stopped answering; it has no value to read.
constexpr std::uint32_t kAudioHardwarePropertyServiceRestarted = fourCC("srst");
constexpr std::uint32_t kAudioObjectPropertyName = fourCC("lnam");
constexpr std::uint32_t kAudioDevicePropertyDeviceUID = fourCC("uid ");
constexpr std::uint32_t kAudioDevicePropertyStreams = fourCC("stm#");
constexpr std::uint32_t kAudioDevicePropertyMute = fourCC("mute");
constexpr std::uint32_t kAudioDevicePropertyVolumeScalar = fourCC("volm");

constexpr std::uint32_t kAudioObjectPropertyScopeGlobal = fourCC("glob");
constexpr std::uint32_t kAudioObjectPropertyScopeInput = fourCC("inpt");
constexpr std::uint32_t kAudioObjectPropertyScopeOutput = fourCC("outp");
constexpr std::uint32_t kAudioObjectPropertyElementMaster = 0;

constexpr OSStatus kAudioHardwareNoError = 0;
constexpr OSStatus kAudioHardwareNotRunningError = OSStatus(fourCC("stop"));
constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(fourCC("what"));
constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCC("who?"));
constexpr OSStatus kAudioHardwareBadPropertySizeError = OSStatus(fourCC("!siz"));
constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCC("nope"));
constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCC("!obj"));
constexpr OSStatus kAudioHardwareUnsupportedOperationError = OSStatus(fourCC("unop"));

struct AudioObjectPropertyAddress {
    std::uint32_t mSelector;
    std::uint32_t mScope;
    std::uint32_t mElement;
    bool operator==(const AudioObjectPropertyAddress&) const = default;
};

// A property listener. Its identity (the shared pointer) is what removal
// matches, so the same object must be handed back to remove it.
using AudioPropertyListener =
    std::function<void(std::uint32_t count, const AudioObjectPropertyAddress* addresses)>;
using AudioPropertyListenerRef = std::shared_ptr<AudioPropertyListener>;

class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    virtual OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         std::uint32_t* outSize) = 0;
    // `ioSize` holds the buffer's size on the way in and the bytes written on the way out.
    virtual OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     std::uint32_t* ioSize, void* outData) = 0;
    virtual bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) = 0;
    virtual OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                     std::uint32_t size, const void* data) = 0;

    // Listeners are called on the main thread after the property changes.
    virtual OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                         AudioPropertyListenerRef listener) = 0;
    virtual OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            const AudioPropertyListenerRef& listener) = 0;
};

AudioHardware& audioHardware();

} // namespace platform
