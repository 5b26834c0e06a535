/*
 * Keeps listener registrations as a flat vector of (object, address, listener) entries behind one
 * mutex, which every member holds for its whole body. add appends without looking for duplicates,
 * so a listener registered twice shows up twice in matching and needs two removes. remove drops
 * only the first exact match, comparing listeners by reference identity.
 */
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

std::vector<AudioPropertyListenerRef>
PropertyListenerTable::matching(AudioObjectID object, const AudioObjectPropertyAddress& address) const {
    std::lock_guard guard(mutex_);
    std::vector<AudioPropertyListenerRef> result;
    for (const Entry& e : entries_)
        if (e.object == object && e.address == address) result.push_back(e.listener);
    return result;
}

std::size_t PropertyListenerTable::size() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

} // namespace platform
