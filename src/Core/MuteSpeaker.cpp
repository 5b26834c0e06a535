#include "Core/MuteSpeaker.h"

#include "Libraries/AudioDevice.h"
#include "Libraries/AudioDeviceRetry.h"
#include "platform/Logging.h"

#include <iostream>
#include <optional>

namespace {

const std::string kDefaultRetry = "speaker";

bool serverAway(const std::exception& error) {
    const auto* status = dynamic_cast<const NSError*>(&error);
    return status && status->code() == platform::kAudioHardwareNotRunningError;
}

void printError() {
    std::cout << "Output audio error" << std::endl;
}

// Sets the default output device. `report` prints the line of a switch the
// user made; a retry of it only logs. False when the sound server was away,
// so that the switch is tried again when it is back. `uid` gets the device's.
bool muteOutput(bool value, bool report, QString* uid = nullptr) {
    try {
        AudioDevice device = AudioDevice::getDefaultDevice(AudioDeviceType::output);
        if (uid) *uid = device.uid;
        device.setMute(value);
        return true;
    } catch (const std::exception& error) {
        if (report)
            printError();
        else
            qCWarning(lcAudio) << "Retry of the speaker mute failed:" << error.what();
        return !serverAway(error);
    }
}

enum class Unmute { Done, Waiting };

// The output device named `uid`: the default one as a rule, so that the
// usual switch-off reads one device rather than all. None while it is not
// there: gone, or the devices could not be read (the sound server away).
std::optional<AudioDevice> outputDevice(const QString& uid) {
    try {
        AudioDevice device = AudioDevice::getDefaultDevice(AudioDeviceType::output);
        if (device.uid == uid) return device;
    } catch (const std::exception&) {
        // No default output (the speaker was its last one): look through them all.
    }
    for (AudioDevice& device : AudioDevice::all())
        if (device.uid == uid && device.isOutput) return device;
    return std::nullopt;
}

// Unmutes the output device named `uid`. Waiting while it is not there.
Unmute unmuteByUid(const QString& uid, bool report) {
    if (std::optional<AudioDevice> device = outputDevice(uid)) {
        try {
            device->setMute(false);
        } catch (const std::exception& error) {
            if (serverAway(error)) return Unmute::Waiting;
            // A device without a mute to set stays as it is for good.
            if (report)
                printError();
            else
                qCWarning(lcAudio).noquote() << "Cannot unmute the speaker" << uid << ":" << error.what();
        }
        return Unmute::Done;
    }
    return Unmute::Waiting;
}

} // namespace

void MuteSpeaker::setIsEnabled(bool value) {
    mute(value);
}

namespace {

// A switch of the default device that the server missed is kept for its return.
void switchDefault(bool value, QString* uid = nullptr) {
    if (muteOutput(value, true, uid))
        AudioDeviceRetry::forget(kDefaultRetry);
    else
        AudioDeviceRetry::keep(kDefaultRetry, [value] { return muteOutput(value, false); });
}

std::string unmuteRetry(const QString& uid) {
    return kDefaultRetry + " " + uid.toStdString();
}

} // namespace

void MuteSpeaker::mute(bool value) {
    switchDefault(value);
}

std::optional<QString> MuteSpeaker::muteDefaultDevice() {
    QString uid;
    switchDefault(true, &uid);
    if (uid.isEmpty()) return std::nullopt;
    // An unmute of this device still owed from an earlier switch-off is older
    // than this mute.
    AudioDeviceRetry::forget(unmuteRetry(uid));
    return uid;
}

bool MuteSpeaker::unmuteDevice(const QString& uid, std::function<void()> whenDone) {
    // A mute of the default device still waiting for the server is older
    // than this unmute and must not follow it.
    AudioDeviceRetry::forget(kDefaultRetry);
    const std::string name = unmuteRetry(uid);
    if (unmuteByUid(uid, true) == Unmute::Done) {
        AudioDeviceRetry::forget(name);
        return true;
    }
    qCInfo(lcAudio).noquote() << "The speaker" << uid
                              << "cannot be reached now; it is unmuted when it is back";
    AudioDeviceRetry::keep(name, [uid, whenDone = std::move(whenDone)] {
        if (unmuteByUid(uid, false) == Unmute::Waiting) return false;
        if (whenDone) whenDone();
        return true;
    });
    return false;
}
