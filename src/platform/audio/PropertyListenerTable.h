#pragma once

#include "platform/audio/AudioHardware.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace platform {

// Registered property listeners. A change reaches the listeners registered at
// exactly that object and address, as in Core Audio: a listener in the input
// scope hears nothing of a change in the output scope. Shared by the backends
// and the fake so that tests see the matching the app meets. Safe to use from
// any thread.
class PropertyListenerTable {
public:
    void add(AudioObjectID object, const AudioObjectPropertyAddress& address,
             AudioPropertyListenerRef listener);
    // Removes one registration with this very listener object; false when there was none.
    bool remove(AudioObjectID object, const AudioObjectPropertyAddress& address,
                const AudioPropertyListenerRef& listener);
    // The listeners to call for a change at (object, address), in registration
    // order; a copy, so that they may add or remove listeners while they run.
    std::vector<AudioPropertyListenerRef> matching(AudioObjectID object,
                                                   const AudioObjectPropertyAddress& address) const;
    std::size_t size() const;

private:
    struct Entry {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        AudioPropertyListenerRef listener;
    };

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace platform
