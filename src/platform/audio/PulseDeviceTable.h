#pragma once

#include "platform/audio/AudioHardware.h"

#include <QString>
#include <map>
#include <string>
#include <vector>

namespace platform {

// The sound server's sinks and (non-monitor) sources as devices, with the
// state last read from the server. A device's id follows its kind and
// PulseAudio name: a device that comes back (the server restarted, a module
// was reloaded) gets its old id again, so that listeners registered on it keep
// hearing it. Ids come from a counter starting at 2 (0 is "unknown", 1 the
// system object); no two devices that exist at once share one.
class PulseDeviceTable {
public:
    enum class Kind { Sink, Source };

    struct Device {
        AudioObjectID id = kAudioObjectUnknown;
        Kind kind = Kind::Sink;
        std::uint32_t index = 0;
        std::string name;
        QString description;
        bool mute = false;
        float volume = 0.0f;
    };

    // Adds or refreshes the device for server object (kind, index). Returns
    // whether a device that was known before, under this id, changed its
    // mute state, also one that comes back.
    bool update(Kind kind, std::uint32_t index, std::string name, QString description, bool mute,
                float volume);
    bool setMute(Kind kind, std::uint32_t index, bool mute);
    void remove(Kind kind, std::uint32_t index);
    // Forgets every device (the server went away); ids stay unused.
    void clear();

    const Device* find(AudioObjectID id) const;
    AudioObjectID idOf(Kind kind, std::uint32_t index) const;
    AudioObjectID idByName(Kind kind, const std::string& name) const;
    // Device ids in the order the devices became known.
    std::vector<AudioObjectID> ids() const;

    std::string defaultSinkName;
    std::string defaultSourceName;

private:
    Device* lookup(Kind kind, std::uint32_t index);

    std::map<AudioObjectID, Device> devices_;
    std::map<std::pair<Kind, std::uint32_t>, AudioObjectID> byServerObject_;
    // Every name seen, with its id and last mute state; kept when devices go.
    struct Seen {
        AudioObjectID id;
        bool mute;
    };
    std::map<std::pair<Kind, std::string>, Seen> byName_;
    AudioObjectID nextId_ = 2;
};

} // namespace platform
