#pragma once

#include "platform/audio/AudioHardware.h"

#include <mutex>
#include <vector>

namespace platform {

// Registered property listeners, matched by object and selector when a
// change is delivered. Safe to use from any thread.
class PropertyListenerTable {
public:
    struct Entry {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        AudioPropertyListenerRef listener;
    };

    void add(AudioObjectID object, const AudioObjectPropertyAddress& address,
             AudioPropertyListenerRef listener);
    // Removes one registration with this very listener object; false when there was none.
    bool remove(AudioObjectID object, const AudioObjectPropertyAddress& address,
                const AudioPropertyListenerRef& listener);
    // Every registration on `object` for `selector`, whatever its scope.
    std::vector<Entry> matching(AudioObjectID object, std::uint32_t selector) const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace platform
