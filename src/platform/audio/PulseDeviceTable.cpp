/*
 * Keeps the server's sinks and sources in three maps: devices_ by id, byServerObject_ from (kind,
 * index) to id, and byName_ from (kind, name) to id and last mute state. byName_ outlives removal,
 * so a device that returns under the same kind and name gets its old id back. remove and clear
 * drop only the live maps and never reset nextId_.
 */
#include "platform/audio/PulseDeviceTable.h"

namespace platform {

bool PulseDeviceTable::update(Kind kind, std::uint32_t index, std::string name, QString description,
                              bool mute, float volume) {
    if (Device* known = lookup(kind, index)) {
        const bool muteChanged = known->mute != mute;
        // A renamed device drops its old name's memory and its new name points at its unchanged
        // id.
        if (known->name != name) {
            byName_.erase({kind, known->name});
            byName_[{kind, name}] = {known->id, mute};
        }
        known->name = std::move(name);
        known->description = std::move(description);
        known->mute = mute;
        known->volume = volume;
        // Keeps the remembered mute in step even when the name did not change, so a later return
        // compares against this state.
        byName_[{kind, known->name}].mute = mute;
        return muteChanged;
    }
    AudioObjectID id = kAudioObjectUnknown;
    bool muteChanged = false;
    // Reuses a remembered id only while no live device holds it; a second server object with the
    // same kind and name as a live one gets a fresh id.
    if (auto seen = byName_.find({kind, name}); seen != byName_.end() && !devices_.count(seen->second.id)) {
        id = seen->second.id;
        // Sink "out" known as id 2, unmuted, removed on a restart and seen again muted: it gets id
        // 2 and update returns true.
        muteChanged = seen->second.mute != mute;
    } else {
        // Fresh ids only grow, so an id is never handed to a second name.
        id = nextId_++;
    }
    byName_[{kind, name}] = {id, mute};
    devices_[id] = Device{id, kind, index, std::move(name), std::move(description), mute, volume};
    byServerObject_[{kind, index}] = id;
    return muteChanged;
}

bool PulseDeviceTable::setMute(Kind kind, std::uint32_t index, bool mute) {
    Device* device = lookup(kind, index);
    if (!device || device->mute == mute) return false;
    device->mute = mute;
    byName_[{kind, device->name}].mute = mute;
    return true;
}

void PulseDeviceTable::remove(Kind kind, std::uint32_t index) {
    auto it = byServerObject_.find({kind, index});
    if (it == byServerObject_.end()) return;
    devices_.erase(it->second);
    byServerObject_.erase(it);
}

void PulseDeviceTable::clear() {
    devices_.clear();
    byServerObject_.clear();
    defaultSinkName.clear();
    defaultSourceName.clear();
}

const PulseDeviceTable::Device* PulseDeviceTable::find(AudioObjectID id) const {
    auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : &it->second;
}

AudioObjectID PulseDeviceTable::idOf(Kind kind, std::uint32_t index) const {
    auto it = byServerObject_.find({kind, index});
    return it == byServerObject_.end() ? kAudioObjectUnknown : it->second;
}

AudioObjectID PulseDeviceTable::idByName(Kind kind, const std::string& name) const {
    if (name.empty()) return kAudioObjectUnknown;
    // Linear scan of live devices; the lowest matching id wins.
    for (const auto& [id, device] : devices_)
        if (device.kind == kind && device.name == name) return id;
    return kAudioObjectUnknown;
}

std::vector<AudioObjectID> PulseDeviceTable::ids() const {
    std::vector<AudioObjectID> result;
    result.reserve(devices_.size());
    // std::map yields ascending ids, so a returning device sorts where it first appeared.
    for (const auto& entry : devices_)
        result.push_back(entry.first);
    return result;
}

PulseDeviceTable::Device* PulseDeviceTable::lookup(Kind kind, std::uint32_t index) {
    auto it = byServerObject_.find({kind, index});
    // at() relies on update and remove keeping byServerObject_ and devices_ in step.
    return it == byServerObject_.end() ? nullptr : &devices_.at(it->second);
}

} // namespace platform
