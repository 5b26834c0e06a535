#include "platform/audio/PropertyListenerTable.h"

#include <algorithm>

namespace platform {

void PropertyListenerTable::add(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                AudioPropertyListenerRef listener) {
    std::lock_guard guard(mutex_);
    entries_.push_back(Entry{object, address, std::move(listener)});
}

bool PropertyListenerTable::remove(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                   const AudioPropertyListenerRef& listener) {
    std::lock_guard guard(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.object == object && e.address == address && e.listener == listener;
    });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

std::vector<PropertyListenerTable::Entry> PropertyListenerTable::matching(AudioObjectID object,
                                                                          std::uint32_t selector) const {
    std::lock_guard guard(mutex_);
    std::vector<Entry> result;
    for (const Entry& e : entries_)
        if (e.object == object && e.address.mSelector == selector) result.push_back(e);
    return result;
}

} // namespace platform
