#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/PropertyListenerTable.h"
#include "platform/audio/PulseDeviceTable.h"
#include "platform/audio/PulseMainloop.h"

#include <QByteArray>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <utility>

struct pa_context;
struct pa_operation;
struct pa_time_event;

class QObject;

namespace platform {

// The audio hardware over a PulseAudio server (or PipeWire's pipewire-pulse).
// Every sink and every source that is not a sink's monitor is a device. The
// server's sinks, sources and defaults are mirrored in a table that the
// server's change events keep current, so reads cost no round trip; a write
// waits for the server's acknowledgement and updates the table before it
// returns. While the server is away every call answers
// kAudioHardwareNotRunningError at once and the connection is retried; so
// does every call after one has waited in vain for a server that is there but
// does not answer, until the server is heard from again; the server's return
// is announced at kAudioHardwarePropertyServiceRestarted. A device's mute
// change is announced at the device's own scope: input for a source, output
// for a sink.
class PulseAudioHardware final : public AudioHardware {
public:
    // `server` as libpulse takes it ("unix:/path"); empty for the usual lookup
    // (PULSE_SERVER, client.conf, the session's runtime directory).
    explicit PulseAudioHardware(QByteArray server = {});
    ~PulseAudioHardware() override;

    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::uint32_t* outSize) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::uint32_t* ioSize, void* outData) override;
    bool hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) override;
    OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::uint32_t size, const void* data) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 AudioPropertyListenerRef listener) override;
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    const AudioPropertyListenerRef& listener) override;

private:
    enum class Link { Connecting, Ready, Down };
    // What a call needs of the mirror: every change announced so far, or only the devices known.
    enum class Freshness { Current, Known };
    struct Value;
    struct MuteWrite;

    // All of these run with the loop's lock held.
    void connectContext();
    void disposeContext();
    void contextLost();
    void contextReady();
    void scheduleFlush();
    void flushRefreshes();
    void track(pa_operation* refresh);
    void refreshDone();
    bool awaitServer(Freshness freshness = Freshness::Current);
    void serverStalled(const char* what);
    void serverHeard();
    OSStatus lookup(AudioObjectID object, const AudioObjectPropertyAddress& address, Value& out) const;
    OSStatus writeMute(PulseDeviceTable::Kind kind, std::uint32_t index, std::string name, bool mute);
    void announceMuteChange(PulseDeviceTable::Kind kind, std::uint32_t index);
    // kAudioHardwarePropertyServiceRestarted on the system object.
    void announceServerBack();
    // A device appeared: kAudioHardwarePropertyDevices on the system object.
    void announceDevicesChanged();

    void deliverChange(AudioObjectID object, const AudioObjectPropertyAddress& address);

    // libpulse's C callbacks, run on the loop thread.
    struct Callbacks;
    friend struct Callbacks;

    const QByteArray server_;
    PulseMainloop loop_;
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    std::chrono::milliseconds retryDelay_;
    Link link_ = Link::Down;
    bool synced_ = false;
    bool reportedDown_ = false;
    // A wait for the server ran out: calls fail at once instead of each
    // waiting again, until any reply, event or state change comes in.
    bool stalled_ = false;
    // The connection was up and went down; its return is announced once synced.
    bool wasLost_ = false;
    int pendingRefreshes_ = 0;
    // Server objects whose change events are not yet followed by a refresh.
    // They are asked for in one batch, shortly after a burst of events or at
    // once when a read needs them, so that the refreshes do not sit between
    // the acknowledgements of consecutive writes.
    std::set<std::pair<PulseDeviceTable::Kind, std::uint32_t>> dirty_;
    bool serverDirty_ = false;
    pa_time_event* flush_ = nullptr;
    PulseDeviceTable table_;
    PropertyListenerTable listeners_;
    // Lives on the main thread; listener calls are queued to it.
    std::unique_ptr<QObject> mainThread_;
};

std::unique_ptr<AudioHardware> makePulseAudioHardware();

} // namespace platform
