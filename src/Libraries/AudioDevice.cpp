/*
 * Builds AudioDevice snapshots from the properties CoreAudioData reads for one device id, lists
 * them from the hardware's device list, writes the mute switch and renders a snapshot as text. The
 * constructor is the one place a device is read: name and uid must be readable, while mute and
 * volume stay empty when their property is missing or unreadable. The listing functions differ in
 * how a list that cannot be read is treated and in whether output-only devices are filtered during
 * the read or afterwards.
 */
#include "Libraries/AudioDevice.h"

#include <charconv>
#include <memory>

using namespace platform;

const AudioDeviceType AudioDeviceType::input{kAudioHardwarePropertyDefaultInputDevice, true, false};
const AudioDeviceType AudioDeviceType::output{kAudioHardwarePropertyDefaultOutputDevice, false, true};

// The final return covers a value outside the enumeration, which no case of the switch matches.
const char* AudioDevice::DeviceError::what() const noexcept {
    switch (error) {
    case Error::invalidDeviceId:
        return "AudioDevice.Error.invalidDeviceId";
    case Error::invalidDevice:
        return "AudioDevice.Error.invalidDevice";
    case Error::volumeNotSupported:
        return "AudioDevice.Error.volumeNotSupported";
    case Error::invalidVolumeValue:
        return "AudioDevice.Error.invalidVolumeValue";
    case Error::muteNotSupported:
        return "AudioDevice.Error.muteNotSupported";
    }
    return "AudioDevice.Error";
}

namespace {

// A text property; the reference the hardware hands back is ours to free.
QString readText(AudioObjectID id, std::uint32_t selector) {
    QString* ref = nullptr;
    try {
        // A failed read of either text becomes DeviceError(invalidDeviceId), a std::exception, so
        // readDevices leaves such a device out.
        CoreAudioData::get({.id = id, .selector = selector}, &ref);
    } catch (const NSError&) {
        throw AudioDevice::DeviceError(AudioDevice::Error::invalidDeviceId);
    }
    std::unique_ptr<QString> owned(ref);
    return owned ? *owned : QString();
}

} // namespace

AudioDevice::AudioDevice(AudioObjectID withId) : id(withId) {
    name = readText(id, kAudioObjectPropertyName);
    uid = readText(id, kAudioDevicePropertyDeviceUID);
    // A device counts as input or output when it has any stream in that scope, so one device can
    // be both.
    isInput = CoreAudioData::size({.id = id,
                                   .selector = kAudioDevicePropertyStreams,
                                   .scope = kAudioObjectPropertyScopeInput}) != 0;
    isOutput = CoreAudioData::size({.id = id,
                                    .selector = kAudioDevicePropertyStreams,
                                    .scope = kAudioObjectPropertyScopeOutput}) != 0;

    const CoreAudioData::Property muteProperty{
        .id = id, .selector = kAudioDevicePropertyMute, .scope = muteScope()};
    // A missing property or a failed read leaves `mute` empty, which setMute treats as no support.
    if (CoreAudioData::has(muteProperty)) {
        std::uint32_t value = 0;
        try {
            CoreAudioData::get(muteProperty, &value);
            mute = value != 0;
        } catch (const NSError&) {
        }
    }

    const CoreAudioData::Property volumeProperty{
        .id = id, .selector = kAudioDevicePropertyVolumeScalar, .scope = kAudioObjectPropertyScopeOutput};
    if (CoreAudioData::has(volumeProperty)) {
        float value = 0;
        try {
            CoreAudioData::get(volumeProperty, &value);
            volume = double(value);
        } catch (const NSError&) {
        }
    }
}

std::uint32_t AudioDevice::muteScope() const {
    return isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
}

std::vector<AudioDevice> AudioDevice::readDevices(bool inputOnly) {
    const CoreAudioData::Property list{.selector = kAudioHardwarePropertyDevices};
    const std::uint32_t size = CoreAudioData::size(list);
    // Ids the read leaves unfilled (a list that shrank meanwhile) stay 0 and
    // name no device. The read is offered only the whole ids the buffer holds.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), kAudioObjectUnknown);
    // An empty list still gets a real buffer: the hardware refuses a null one.
    AudioObjectID none = kAudioObjectUnknown;
    CoreAudioData::get(list, ids.empty() ? &none : ids.data(),
                       std::uint32_t(ids.size() * sizeof(AudioObjectID)));

    std::vector<AudioDevice> devices;
    for (AudioObjectID deviceId : ids) {
        try {
            AudioDevice device(deviceId);
            if (!inputOnly || device.isInput) devices.push_back(std::move(device));
        } catch (const std::exception&) {
            // An unreadable device is left out.
        }
    }
    return devices;
}

std::vector<AudioDevice> AudioDevice::all() {
    try {
        // Only a failure to read the list itself reaches this catch; failures of single devices
        // were already dropped inside readDevices.
        return readDevices(false);
    } catch (const NSError&) {
        return {};
    }
}

std::vector<AudioDevice> AudioDevice::input() {
    std::vector<AudioDevice> devices = all();
    std::erase_if(devices, [](const AudioDevice& d) { return !d.isInput; });
    return devices;
}

std::vector<AudioDevice> AudioDevice::getAllInputDevices() {
    return readDevices(true);
}

AudioDevice AudioDevice::getDefaultDevice(const AudioDeviceType& type) {
    AudioObjectID deviceId = kAudioObjectUnknown;
    // If the read leaves the id unset it stays kAudioObjectUnknown and the constructor is run on
    // that id; an error of the read itself propagates to the caller.
    CoreAudioData::get({.selector = type.selector}, &deviceId);
    return AudioDevice(deviceId);
}

void AudioDevice::setMute(bool value) {
    // `mute` doubles as the support flag: it holds a value only when the constructor could read
    // the property.
    if (!mute) throw DeviceError(Error::muteNotSupported);
    const std::uint32_t encoded = value ? 1 : 0;
    CoreAudioData::set({.id = id, .selector = kAudioDevicePropertyMute, .scope = muteScope()}, &encoded);
    mute = value;
}

namespace {

QString quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Shortest text that reads back as the same double, always with a point or exponent.
QString doubleText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // to_chars writes 3.0 as 3, which becomes 3.0; 0.5 and 1e+20 already carry a point or an
    // exponent, and inf and nan both contain an n, so they stay as written.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

template <class T, class Format> QString optionalText(const std::optional<T>& value, Format format) {
    // An empty optional prints as nil and a full one as Optional around the formatted value, for
    // example Optional(0.5).
    return value ? QStringLiteral("Optional(%1)").arg(format(*value)) : QStringLiteral("nil");
}

} // namespace

QString AudioDevice::description() const {
    // The numeric id fills %1 on its own; the six strings then fill %2 to %7 in order through one
    // multi-argument call.
    return QStringLiteral(
               "AudioDevice(id: %1, name: %2, uid: %3, isInput: %4, isOutput: %5, volume: %6, mute: %7)")
        .arg(id)
        .arg(quoted(name), quoted(uid), boolText(isInput), boolText(isOutput),
             optionalText(volume, doubleText), optionalText(mute, boolText));
}
