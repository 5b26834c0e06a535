// The mute-listener tables of AudioDevice. Registrations are kept so that the
// very listener object can be handed back for removal.
#include "Libraries/AudioDevice.h"

#include <memory>

using namespace platform;

namespace {

// Input-scope mute on the master element is the only property these listeners watch, whatever
// device they are put on.
constexpr AudioObjectPropertyAddress kMicMuteAddress{kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput,
                                                     kAudioObjectPropertyElementMaster};

// The caller learns only that something changed, once per delivery.
AudioPropertyListenerRef makeListener(std::function<void()> listener) {
    return std::make_shared<AudioPropertyListener>(
        [listener = std::move(listener)](std::uint32_t, const AudioObjectPropertyAddress*) { listener(); });
}

} // namespace

std::map<AudioDevice::ListenerId, AudioPropertyListenerRef>& AudioDevice::listeners() {
    static std::map<ListenerId, AudioPropertyListenerRef> table;
    return table;
}

AudioDevice::ListenerId& AudioDevice::nextListenerId() {
    // Ids start at 0 and only grow, so no id is handed out twice in one process, even after its
    // removal.
    static ListenerId next = 0;
    return next;
}

std::map<AudioDevice::ListenerId, AudioPropertyListenerRef>& AudioDevice::listenersDefault() {
    static std::map<ListenerId, AudioPropertyListenerRef> table;
    return table;
}

AudioDevice::ListenerId AudioDevice::addMicMuteListener(AudioObjectID deviceID,
                                                        std::function<void()> listener) {
    const ListenerId listenerId = nextListenerId()++;
    auto registered = makeListener(std::move(listener));
    listeners()[listenerId] = registered;
    // A failed registration still keeps its id and entry.
    audioHardware().addPropertyListener(deviceID, kMicMuteAddress, registered);
    return listenerId;
}

void AudioDevice::removeMicMuteListener(AudioObjectID deviceID, ListenerId listenerId) {
    auto entry = listeners().find(listenerId);
    // An unknown or already removed id is ignored without a hardware call.
    if (entry == listeners().end()) return;
    auto registered = std::move(entry->second);
    // The entry leaves the table before the hardware call, so a removal that throws does not leave
    // it behind.
    listeners().erase(entry);
    audioHardware().removePropertyListener(deviceID, kMicMuteAddress, registered);
}

void AudioDevice::addMicDefaultListener(std::function<void()> listener) {
    const std::vector<AudioDevice> devices = input();
    for (std::size_t position = 0; position < devices.size(); ++position) {
        // Each device gets its own listener object wrapping a copy of `listener`; a second call
        // overwrites the entries at the same positions.
        auto registered = makeListener(listener);
        listenersDefault()[ListenerId(position)] = registered;
        audioHardware().addPropertyListener(devices[position].id, kMicMuteAddress, registered);
    }
}

void AudioDevice::removeMicDefaultListener() {
    // Positions are matched against a freshly read input() list, and the loop stops at the first
    // position without an entry.
    const std::vector<AudioDevice> devices = input();
    for (std::size_t position = 0; position < devices.size(); ++position) {
        auto entry = listenersDefault().find(ListenerId(position));
        if (entry == listenersDefault().end()) return;
        auto registered = std::move(entry->second);
        listenersDefault().erase(entry);
        audioHardware().removePropertyListener(devices[position].id, kMicMuteAddress, registered);
    }
}
