/*
 * Untyped audio property calls: size fetches a property's byte count and throws on a non-zero
 * status, while has only reports presence.
 */
#include "Libraries/CoreAudioData.h"

namespace CoreAudioData {

std::uint32_t size(const Property& property) {
    const auto address = property.address();
    std::uint32_t bytes = 0;
    NSError::checkOSStatus(
        [&] { return platform::audioHardware().getPropertyDataSize(property.id, address, &bytes); });
    return bytes;
}

bool has(const Property& property) {
    return platform::audioHardware().hasProperty(property.id, property.address());
}

} // namespace CoreAudioData
