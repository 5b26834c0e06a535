/*
 * Serves audio property reads, writes and listener registrations from the public devices map,
 * deviceList and default ids instead of a sound server. Each AudioHardware entry first appends a
 * Call to `calls`, then checks `failures` through failureFor, and only then resolves the address
 * through the file-local lookup into a typed Property, which the getters size or copy out. Mute
 * writes and changeMute reach listeners through notify, which calls them at once or, under Queued
 * delivery, parks them in m_pending until deliverPending runs them.
 */
#include "platform/audio/FakeAudioHardware.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// What one property holds at the moment of the call.
struct Property {
    // Kind picks the field that carries the value: words for Word (one element) and WordList,
    // number for Float, text for Text.
    enum class Kind { Word, WordList, Float, Text } kind = Kind::Word;
    std::vector<std::uint32_t> words;
    float number = 0;
    QString text;

    // This is the size a size query reports. Text reports a pointer's size because a read hands
    // out a newly allocated QString pointer, not characters. A WordList of three ids reports 12.
    std::uint32_t byteSize() const {
        switch (kind) {
        case Kind::Word:
        case Kind::Float:
            return 4;
        case Kind::WordList:
            return std::uint32_t(words.size() * sizeof(std::uint32_t));
        case Kind::Text:
            return sizeof(QString*);
        }
        // Reached only when kind holds a value outside the enumerators.
        return 0;
    }
};

// A single word is kept as the only element of words, which getPropertyData copies from
// words.data().
Property word(std::uint32_t value) {
    return {Property::Kind::Word, {value}, 0, {}};
}

// Builds count consecutive ids from device*1000+first. For example, device 7 with first 500 and
// count 2 gives 7500 and 7501. Inputs start at 0 and outputs at 500, so the two sides stay apart
// while a side has at most 500 streams.
std::vector<std::uint32_t> streamIds(AudioObjectID device, std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < count; ++i)
        ids.push_back(device * 1000 + first + i);
    return ids;
}

// Mute and volume are answered only in the input or output scope; global and any other scope read
// as unknown.
bool isSideScope(std::uint32_t scope) {
    return scope == kAudioObjectPropertyScopeInput || scope == kAudioObjectPropertyScopeOutput;
}

} // namespace

// Returns the first rule in `failures` whose set fields all equal the call's. An earlier, broader
// rule therefore shadows later ones, and a Failure with no field set matches every call. Returns
// nullptr when no rule matches.
const FakeAudioHardware::Failure*
FakeAudioHardware::failureFor(Op op, AudioObjectID object, const AudioObjectPropertyAddress& address) const {
    for (const Failure& f : failures) {
        if (f.op && *f.op != op) continue;
        if (f.object && *f.object != object) continue;
        if (f.selector && *f.selector != address.mSelector) continue;
        if (f.scope && *f.scope != address.mScope) continue;
        return &f;
    }
    return nullptr;
}

// Any scope other than input or output gives nullptr, so the result must be checked before use.
std::optional<std::uint32_t>* FakeAudioHardware::muteSlot(Device& device, std::uint32_t scope) {
    if (scope == kAudioObjectPropertyScopeInput) return &device.inputMute;
    if (scope == kAudioObjectPropertyScopeOutput) return &device.outputMute;
    return nullptr;
}

namespace {

// Looks a property up; on failure `status` says why.
std::optional<Property> lookup(const std::map<AudioObjectID, FakeAudioHardware::Device>& devices,
                               const std::vector<AudioObjectID>& deviceList, AudioObjectID defaultInput,
                               AudioObjectID defaultOutput, AudioObjectID object,
                               const AudioObjectPropertyAddress& address, OSStatus* status) {
    *status = kAudioHardwareUnknownPropertyError;
    // status already holds the unknown-property code, so every nullopt below reports that, except
    // an id naming no device. A non-master element is refused for every object, even before the
    // object is checked.
    if (address.mElement != kAudioObjectPropertyElementMaster) return std::nullopt;
    if (object == kAudioObjectSystemObject) {
        switch (address.mSelector) {
        case kAudioHardwarePropertyDevices:
            // deviceList is returned as stored: in addDevice order, possibly with repeats or ids
            // that name no device.
            return Property{Property::Kind::WordList, deviceList, 0, {}};
        case kAudioHardwarePropertyDefaultInputDevice:
            return word(defaultInput);
        case kAudioHardwarePropertyDefaultOutputDevice:
            return word(defaultOutput);
        default:
            return std::nullopt;
        }
    }
    auto it = devices.find(object);
    if (it == devices.end()) {
        *status = kAudioHardwareBadObjectError;
        return std::nullopt;
    }
    const FakeAudioHardware::Device& d = it->second;
    // Both flags are false in the global scope, which the stream case below reads as "both sides".
    const bool input = address.mScope == kAudioObjectPropertyScopeInput;
    const bool output = address.mScope == kAudioObjectPropertyScopeOutput;
    switch (address.mSelector) {
    case kAudioObjectPropertyName:
        return Property{Property::Kind::Text, {}, 0, d.name};
    case kAudioDevicePropertyDeviceUID:
        return Property{Property::Kind::Text, {}, 0, d.uid};
    // The global scope yields inputs first, then outputs. For example, device 3 with one input and
    // two output streams gives 3000, 3500, 3501. The input scope omits the outputs, and the output
    // scope omits the inputs.
    case kAudioDevicePropertyStreams: {
        std::vector<std::uint32_t> ids;
        if (!output) ids = streamIds(object, 0, d.inputStreams);
        if (!input) {
            auto out = streamIds(object, 500, d.outputStreams);
            ids.insert(ids.end(), out.begin(), out.end());
        }
        return Property{Property::Kind::WordList, ids, 0, {}};
    }
    case kAudioDevicePropertyMute: {
        // For a non-side scope the output members are picked, but isSideScope rejects the read
        // before they are used.
        const auto& mute = input ? d.inputMute : d.outputMute;
        if (!isSideScope(address.mScope) || !mute) return std::nullopt;
        return word(*mute);
    }
    case kAudioDevicePropertyVolumeScalar: {
        const auto& volume = input ? d.inputVolume : d.outputVolume;
        if (!isSideScope(address.mScope) || !volume) return std::nullopt;
        return Property{Property::Kind::Float, {}, *volume, {}};
    }
    default:
        return std::nullopt;
    }
}

} // namespace

OSStatus FakeAudioHardware::getPropertyDataSize(AudioObjectID object,
                                                const AudioObjectPropertyAddress& address,
                                                std::uint32_t* outSize) {
    // The call is recorded before any check, so refused and failed queries still show up in calls.
    calls.push_back({.op = Op::GetSize, .object = object, .address = address});
    // Refused like the real backends do, also for an empty value.
    if (!outSize) return kAudioHardwareIllegalOperationError;
    // A scripted failure takes precedence over every real answer, including an unknown object.
    if (const Failure* f = failureFor(Op::GetSize, object, address)) return f->status;
    OSStatus status;
    auto property = lookup(devices, deviceList, defaultInput, defaultOutput, object, address, &status);
    if (!property) return status;
    *outSize = property->byteSize();
    // Runs only after a successful size query of the system device list. A test can use it to
    // change deviceList so that the next read finds a different count from the size just given.
    if (object == kAudioObjectSystemObject && address.mSelector == kAudioHardwarePropertyDevices &&
        afterDeviceListSize)
        afterDeviceListSize();
    return kAudioHardwareNoError;
}

OSStatus FakeAudioHardware::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            std::uint32_t* ioSize, void* outData) {
    // Records the size the caller offered, or 0 when ioSize is null.
    calls.push_back({.op = Op::Get, .object = object, .address = address, .size = ioSize ? *ioSize : 0});
    // Refused like the real backends do, also when nothing would be copied.
    if (!ioSize || !outData) return kAudioHardwareIllegalOperationError;
    if (const Failure* f = failureFor(Op::Get, object, address)) return f->status;
    OSStatus status;
    auto property = lookup(devices, deviceList, defaultInput, defaultOutput, object, address, &status);
    if (!property) return status;
    switch (property->kind) {
    case Property::Kind::WordList: {
        // Like the real thing: as many whole ids as fit, the rest of the buffer untouched.
        const std::size_t n = std::min<std::size_t>(*ioSize / sizeof(std::uint32_t), property->words.size());
        if (n) std::memcpy(outData, property->words.data(), n * sizeof(std::uint32_t));
        *ioSize = std::uint32_t(n * sizeof(std::uint32_t));
        return kAudioHardwareNoError;
    }
    case Property::Kind::Word:
    case Property::Kind::Float:
        // A buffer larger than 4 bytes is accepted, and ioSize is shrunk to 4.
        if (*ioSize < 4) return kAudioHardwareBadPropertySizeError;
        if (property->kind == Property::Kind::Word)
            std::memcpy(outData, property->words.data(), 4);
        else
            std::memcpy(outData, &property->number, 4);
        *ioSize = 4;
        return kAudioHardwareNoError;
    case Property::Kind::Text: {
        if (*ioSize < sizeof(QString*)) return kAudioHardwareBadPropertySizeError;
        // Each read allocates a distinct QString. Only the pointer goes into outData, and the
        // caller must delete it.
        QString* text = new QString(property->text); // the caller owns it
        std::memcpy(outData, &text, sizeof text);
        *ioSize = sizeof(QString*);
        return kAudioHardwareNoError;
    }
    }
    return kAudioHardwareUnspecifiedError;
}

bool FakeAudioHardware::hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    calls.push_back({.op = Op::Has, .object = object, .address = address});
    // A matching failure gives false without a lookup. The lookup status is discarded, so any
    // lookup error also reads as false.
    if (failureFor(Op::Has, object, address)) return false;
    OSStatus status;
    return lookup(devices, deviceList, defaultInput, defaultOutput, object, address, &status).has_value();
}

OSStatus FakeAudioHardware::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            std::uint32_t size, const void* data) {
    // value is recorded only for exactly 4 bytes with non-null data; otherwise call.value stays
    // empty.
    Call call{.op = Op::Set, .object = object, .address = address, .size = size};
    std::uint32_t value = 0;
    if (size == 4 && data) {
        std::memcpy(&value, data, 4);
        call.value = value;
    }
    calls.push_back(call);
    if (const Failure* f = failureFor(Op::Set, object, address)) return f->status;
    OSStatus status;
    // The checks run in this order: scripted failure, existence, selector, writability, size,
    // data. A write to an absent property therefore reports lookup's status even when its size is
    // also wrong.
    if (!lookup(devices, deviceList, defaultInput, defaultOutput, object, address, &status)) return status;
    // Only mute is writable here.
    if (address.mSelector != kAudioDevicePropertyMute) return kAudioHardwareIllegalOperationError;
    // A successful mute lookup means the object is a device and the scope is a side whose mute is
    // present. So at() finds it, slot is non-null and **slot holds a value.
    Device& device = devices.at(object);
    if (!device.muteWritable) return kAudioHardwareIllegalOperationError;
    if (size != 4) return kAudioHardwareBadPropertySizeError;
    if (!data) return kAudioHardwareIllegalOperationError;
    auto* slot = muteSlot(device, address.mScope);
    // Only a real change notifies; writing the current value succeeds silently.
    const bool changed = **slot != value;
    *slot = value;
    if (changed) notify(object, address);
    return kAudioHardwareNoError;
}

OSStatus FakeAudioHardware::addPropertyListener(AudioObjectID object,
                                                const AudioObjectPropertyAddress& address,
                                                AudioPropertyListenerRef listener) {
    // The listener pointer is recorded as an identity before any check, even when null.
    calls.push_back(
        {.op = Op::AddListener, .object = object, .address = address, .listener = listener.get()});
    if (const Failure* f = failureFor(Op::AddListener, object, address)) return f->status;
    // Scripted failures are checked before a null listener. The system object is always accepted;
    // any other id must be in devices.
    if (!listener) return kAudioHardwareIllegalOperationError;
    if (object != kAudioObjectSystemObject && !devices.count(object)) return kAudioHardwareBadObjectError;
    m_listeners.add(object, address, std::move(listener));
    return kAudioHardwareNoError;
}

OSStatus FakeAudioHardware::removePropertyListener(AudioObjectID object,
                                                   const AudioObjectPropertyAddress& address,
                                                   const AudioPropertyListenerRef& listener) {
    calls.push_back(
        {.op = Op::RemoveListener, .object = object, .address = address, .listener = listener.get()});
    if (const Failure* f = failureFor(Op::RemoveListener, object, address)) return f->status;
    // Removes one registration exactly matching object, address and listener. A second remove of
    // the same registration fails.
    return m_listeners.remove(object, address, listener) ? kAudioHardwareNoError
                                                         : kAudioHardwareIllegalOperationError;
}

void FakeAudioHardware::addDevice(AudioObjectID id, Device device) {
    // Reusing an id replaces the device but appends the id again, so deviceList then names it
    // twice.
    devices[id] = std::move(device);
    deviceList.push_back(id);
}

// devices.at throws for an unknown id. Unlike a write, this notifies even when the value is
// unchanged or the scope has no mute slot.
void FakeAudioHardware::changeMute(AudioObjectID id, std::uint32_t scope, std::uint32_t value) {
    Device& device = devices.at(id);
    if (auto* slot = muteSlot(device, scope)) *slot = value;
    notify(id, {kAudioDevicePropertyMute, scope, kAudioObjectPropertyElementMaster});
}

void FakeAudioHardware::serverBack() {
    notify(kAudioObjectSystemObject, {kAudioHardwarePropertyServiceRestarted, kAudioObjectPropertyScopeGlobal,
                                      kAudioObjectPropertyElementMaster});
}

void FakeAudioHardware::notify(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    // matching returns a copy, so listeners may add or remove registrations during delivery. Each
    // listener receives the single address with count 1.
    for (auto& listener : m_listeners.matching(object, address)) {
        // Captures the listener and a copy of the address, so a queued delivery outlives the
        // caller's address.
        auto deliver = [listener, address] { (*listener)(1, &address); };
        if (delivery == Delivery::Queued)
            m_pending.push_back(deliver);
        else
            deliver();
    }
}

void FakeAudioHardware::deliverPending() {
    // Takes from the front, so work queued by a running listener is appended and runs in this same
    // drain, after everything queued before it.
    while (!m_pending.empty()) {
        auto work = std::move(m_pending.front());
        m_pending.erase(m_pending.begin());
        work();
    }
}

// Counts only registrations at exactly this object and address.
std::size_t FakeAudioHardware::listenerCount(AudioObjectID object,
                                             const AudioObjectPropertyAddress& address) const {
    return m_listeners.matching(object, address).size();
}

std::vector<FakeAudioHardware::Call> FakeAudioHardware::callsOf(Op op) const {
    std::vector<Call> out;
    // Keeps the recording order of the matching calls.
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [op](const Call& c) { return c.op == op; });
    return out;
}

} // namespace platform
