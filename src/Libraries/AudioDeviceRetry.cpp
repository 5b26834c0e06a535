/*
 * Keeps the pending mute switches in one process-wide State and keeps a single property listener
 * on the hardware only while any switch is pending. keep() stores or replaces a switch and
 * registers the listener for both announcements when none sits on the installed backend.
 * tryAgain() runs on each announcement, drops every switch that now succeeds and unregisters once
 * none are left. forget() drops one switch and unregisters too when it was the last.
 */
#include "Libraries/AudioDeviceRetry.h"

#include "platform/Logging.h"
#include "platform/Service.h"
#include "platform/audio/AudioHardware.h"

#include <map>
#include <memory>

using namespace platform;

namespace AudioDeviceRetry {

namespace {

constexpr AudioObjectPropertyAddress kServerBack{kAudioHardwarePropertyServiceRestarted,
                                                 kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMaster};
constexpr AudioObjectPropertyAddress kDevicesChanged{
    kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMaster};

struct State {
    std::map<std::string, std::function<bool()>> pending;
    AudioPropertyListenerRef listener;
    AudioHardware* hardware = nullptr; // where `listener` is registered
};

State& state() {
    static State s;
    return s;
}

AudioHardware* installedHardware() {
    return Service<AudioHardware>::installed() ? &audioHardware() : nullptr;
}

void unregister() {
    State& s = state();
    // A backend replaced meanwhile took its registrations with it.
    if (s.listener && s.hardware && s.hardware == installedHardware()) {
        s.hardware->removePropertyListener(kAudioObjectSystemObject, kServerBack, s.listener);
        s.hardware->removePropertyListener(kAudioObjectSystemObject, kDevicesChanged, s.listener);
    }
    s.listener.reset();
    s.hardware = nullptr;
}

void tryAgain() {
    State& s = state();
    // Copied: a retry may keep or forget entries while it runs.
    const auto retries = s.pending;
    for (const auto& [name, apply] : retries) {
        // An entry forgotten by an earlier retry in this same pass is skipped.
        if (!s.pending.count(name)) continue;
        if (apply()) {
            qCInfo(lcAudio).noquote() << "Sound server or device back: applied the"
                                      << QString::fromStdString(name) << "mute switch that it missed";
            s.pending.erase(name);
        }
    }
    if (s.pending.empty()) unregister();
}

} // namespace

void keep(const std::string& name, std::function<bool()> apply) {
    State& s = state();
    if (!s.pending.count(name))
        qCWarning(lcAudio).noquote() << "Sound server or device away: the" << QString::fromStdString(name)
                                     << "mute switch is applied when it is back";
    s.pending[name] = std::move(apply);
    // A listener already on the installed backend is enough; on the first entry, or after the
    // backend was replaced, a new listener goes onto the current one.
    if (s.listener && s.hardware && s.hardware == installedHardware()) return;
    s.listener = std::make_shared<AudioPropertyListener>(
        [](std::uint32_t, const AudioObjectPropertyAddress*) { tryAgain(); });
    s.hardware = &audioHardware();
    s.hardware->addPropertyListener(kAudioObjectSystemObject, kServerBack, s.listener);
    s.hardware->addPropertyListener(kAudioObjectSystemObject, kDevicesChanged, s.listener);
}

void forget(const std::string& name) {
    State& s = state();
    // erase returns 0 for an unknown name, so forgetting a name that is not pending never
    // unregisters.
    if (s.pending.erase(name) && s.pending.empty()) unregister();
}

bool isPending(const std::string& name) {
    return state().pending.count(name) != 0;
}

void reset() {
    // The fresh State drops the listener without removing it from any hardware.
    state() = State{};
}

} // namespace AudioDeviceRetry
