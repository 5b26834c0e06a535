#pragma once

#include "Libraries/NSError.h"
#include "platform/audio/AudioHardware.h"

#include <cstdint>

// Typed wrappers over the audio hardware's property calls. A non-zero status
// of size, get and set is thrown as an NSError of the status domain.
namespace CoreAudioData {

// One property of one object; unnamed fields take the system object, the
// global scope and the master element.
struct Property {
    platform::AudioObjectID id = platform::kAudioObjectSystemObject;
    std::uint32_t selector = 0;
    std::uint32_t scope = platform::kAudioObjectPropertyScopeGlobal;
    std::uint32_t element = platform::kAudioObjectPropertyElementMaster;

    platform::AudioObjectPropertyAddress address() const { return {selector, scope, element}; }
};

// The property's data size in bytes.
std::uint32_t size(const Property& property);

// Reads into `value`, which must hold `initialSize` bytes (one T by default).
// The size the hardware reports back is not used.
template <class T> void get(const Property& property, T* value, std::uint32_t initialSize = sizeof(T)) {
    const auto address = property.address();
    std::uint32_t ioSize = initialSize;
    NSError::checkOSStatus(
        [&] { return platform::audioHardware().getPropertyData(property.id, address, &ioSize, value); });
}

// Whether the object has the property at that address; never throws.
bool has(const Property& property);

// Writes one T.
template <class T> void set(const Property& property, const T* value) {
    const auto address = property.address();
    NSError::checkOSStatus(
        [&] { return platform::audioHardware().setPropertyData(property.id, address, sizeof(T), value); });
}

} // namespace CoreAudioData
