/*
 * Implements the audio hardware interface over a PulseAudio client whose mainloop thread runs all
 * callbacks. It keeps a PulseDeviceTable mirror of sinks and sources, and every read answers from
 * that mirror. In the Callbacks functions, connection state drives contextReady or contextLost,
 * and subscription events mark objects dirty and restart a short flush timer that requests their
 * info. Info replies update the mirror and queue change notices to the main thread. Public calls
 * take the loop lock, wait in awaitServer for the mirror, then look up or write. A lost connection
 * clears the mirror and reconnects after a doubling delay.
 */
#include "platform/audio/PulseAudioHardware.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <algorithm>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

using Kind = PulseDeviceTable::Kind;
using namespace std::chrono_literals;

// How long a call waits for the server: to finish connecting, to bring the
// mirror up to date, or to acknowledge a write. Past it the call fails with
// a status rather than hanging the main thread; the server answers in a
// millisecond or two when it is well, and a switch of the mode must not stall
// for long when it is not. What the caller could not apply it applies again
// when the server is announced back.
constexpr auto kServerWait = 300ms;
// The reconnect delay runs 250, 500, 1000, 2000, 4000, then stays at 5000 ms until a connection is
// ready again.
constexpr auto kFirstRetry = 250ms;
constexpr auto kLongestRetry = 5000ms;
// Quiet time after a change event before the changed objects are asked for.
constexpr auto kRefreshDelay = 1ms;

// Streams are not objects of their own here; their ids only need to differ
// from device ids.
constexpr std::uint32_t kStreamIdBit = 0x80000000u;

// Sources answer in the input scope, sinks in the output scope.
std::uint32_t ownScope(Kind kind) {
    return kind == Kind::Source ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput;
}

float volumeScalar(const pa_cvolume& volume) {
    // Averages the channels relative to normal volume and clamps the result to 0..1, so a boosted
    // volume above normal reads as 1.
    return std::clamp(float(pa_cvolume_avg(&volume)) / float(PA_VOLUME_NORM), 0.0f, 1.0f);
}

QString describe(const char* description, const char* name) {
    // Falls back to the name when the description is null or empty.
    return QString::fromUtf8(description && *description ? description : name);
}

} // namespace

struct PulseAudioHardware::Value {
    enum class Type { Ids, Word, Scalar, Text } type = Type::Word;
    std::vector<std::uint32_t> ids;
    std::uint32_t word = 0;
    float scalar = 0.0f;
    QString text;

    // Word and Scalar report 4 bytes. Text reports a pointer's size because reads hand out a new
    // QString pointer.
    std::uint32_t size() const {
        switch (type) {
        case Type::Ids:
            return std::uint32_t(ids.size() * sizeof(std::uint32_t));
        case Type::Text:
            return sizeof(QString*);
        default:
            return 4;
        }
    }
};

// Lives on writeMute's stack. muteWritten sets done and succeeded and then wakes the waiting
// caller.
struct PulseAudioHardware::MuteWrite {
    PulseAudioHardware* self;
    Kind kind;
    std::uint32_t index;
    bool mute;
    bool done = false;
    bool succeeded = false;
};

struct PulseAudioHardware::Callbacks {
    static void contextState(pa_context* context, void* userdata) {
        auto* self = static_cast<PulseAudioHardware*>(userdata);
        // Ignores reports from any context other than the current one. Every state report also
        // counts as hearing from the server.
        if (context != self->context_) return;
        self->serverHeard();
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            self->contextReady();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->contextLost();
            break;
        default:
            break;
        }
    }

    static void event(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
        auto* self = static_cast<PulseAudioHardware*>(userdata);
        self->serverHeard();
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            self->serverDirty_ = true;
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            const Kind kind = facility == PA_SUBSCRIPTION_EVENT_SINK ? Kind::Sink : Kind::Source;
            if (removed) {
                // Dropping the index from dirty_ keeps the next flush from requesting a device
                // that is gone.
                self->dirty_.erase({kind, index});
                self->table_.remove(kind, index);
            } else {
                self->dirty_.insert({kind, index});
            }
        } else {
            return;
        }
        // Restarts the timer, so a burst of events collapses into one flush after 1 ms of quiet.
        self->scheduleFlush();
    }

    static void flush(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        static_cast<PulseAudioHardware*>(userdata)->flushRefreshes();
    }

    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* self = static_cast<PulseAudioHardware*>(userdata);
        self->serverHeard();
        // Each tracked info request ends with one call carrying nonzero eol. That call balances
        // the track that counted the request.
        if (eol != 0) return self->refreshDone();
        // Checked before update, so the first sight of an index also announces a change of the
        // device list.
        const bool added = self->table_.idOf(Kind::Sink, info->index) == kAudioObjectUnknown;
        if (self->table_.update(Kind::Sink, info->index, info->name, describe(info->description, info->name),
                                info->mute != 0, volumeScalar(info->volume)))
            self->announceMuteChange(Kind::Sink, info->index);
        if (added) self->announceDevicesChanged();
    }

    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<PulseAudioHardware*>(userdata);
        self->serverHeard();
        if (eol != 0) return self->refreshDone();
        // A sink's monitor is not a microphone.
        if (info->monitor_of_sink != PA_INVALID_INDEX) return;
        const bool added = self->table_.idOf(Kind::Source, info->index) == kAudioObjectUnknown;
        if (self->table_.update(Kind::Source, info->index, info->name,
                                describe(info->description, info->name), info->mute != 0,
                                volumeScalar(info->volume)))
            self->announceMuteChange(Kind::Source, info->index);
        if (added) self->announceDevicesChanged();
    }

    // This reply has no eol step: one call ends the request. A null info leaves the previous
    // default names in place.
    static void serverInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<PulseAudioHardware*>(userdata);
        self->serverHeard();
        if (info) {
            self->table_.defaultSinkName = info->default_sink_name ? info->default_sink_name : "";
            self->table_.defaultSourceName = info->default_source_name ? info->default_source_name : "";
        }
        self->refreshDone();
    }

    static void muteWritten(pa_context*, int success, void* userdata) {
        auto* write = static_cast<MuteWrite*>(userdata);
        PulseAudioHardware* self = write->self;
        self->serverHeard();
        // done and succeeded are set before signalling, so writeMute sees them when it wakes.
        write->done = true;
        write->succeeded = success != 0;
        // The acknowledgement comes after every earlier reply on this
        // connection, so the mirror is right from here on.
        if (write->succeeded && self->table_.setMute(write->kind, write->index, write->mute))
            self->announceMuteChange(write->kind, write->index);
        self->loop_.signal();
    }

    static void retry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
        auto* self = static_cast<PulseAudioHardware*>(userdata);
        // Frees the fired timer and clears retry_ before reconnecting, so contextLost may schedule
        // a new one.
        api->time_free(event);
        self->retry_ = nullptr;
        self->disposeContext();
        self->connectContext();
    }
};

PulseAudioHardware::PulseAudioHardware(QByteArray server)
    : server_(std::move(server)), retryDelay_(kFirstRetry), mainThread_(std::make_unique<QObject>()) {
    // Queued notices run on the thread owning mainThread_. That is the application thread when one
    // exists; otherwise it is the constructing thread.
    if (auto* app = QCoreApplication::instance()) mainThread_->moveToThread(app->thread());
    if (!loop_.start()) {
        qCWarning(lcAudio, "PulseAudio: cannot start the client thread; audio devices are unavailable");
        return;
    }
    PulseMainloop::Locker lock(loop_);
    connectContext();
    // Give the first calls a server to talk to when one is there.
    awaitServer();
}

PulseAudioHardware::~PulseAudioHardware() {
    {
        // The timers and the context are released under the lock, and the loop is stopped only
        // after the lock is released.
        PulseMainloop::Locker lock(loop_);
        if (retry_) loop_.api()->time_free(retry_);
        retry_ = nullptr;
        if (flush_) loop_.api()->time_free(flush_);
        flush_ = nullptr;
        disposeContext();
    }
    loop_.stop();
}

void PulseAudioHardware::connectContext() {
    context_ = pa_context_new(loop_.api(), "VorloMAX");
    // Every failure here goes through contextLost, which schedules the next attempt.
    if (!context_) return contextLost();
    link_ = Link::Connecting;
    synced_ = false;
    pa_context_set_state_callback(context_, Callbacks::contextState, this);
    pa_context_set_subscribe_callback(context_, Callbacks::event, this);
    // No autospawn: a tray app must not leave a sound server of its own behind.
    if (pa_context_connect(context_, server_.isEmpty() ? nullptr : server_.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        contextLost();
}

void PulseAudioHardware::disposeContext() {
    if (!context_) return;
    // Clearing the callbacks first keeps the disconnect's own state change from reaching
    // contextLost.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseAudioHardware::contextLost() {
    // Already down with an attempt pending, so repeated failure reports do not stack timers. The
    // warning is printed once per outage, until contextReady resets reportedDown_.
    if (link_ == Link::Down && retry_) return;
    if (!reportedDown_ && link_ == Link::Ready)
        qCWarning(lcAudio, "PulseAudio: lost the sound server (%s); reconnecting",
                  context_ ? pa_strerror(pa_context_errno(context_)) : "no context");
    else if (!reportedDown_)
        qCWarning(lcAudio, "PulseAudio: no sound server (%s); retrying in the background",
                  context_ ? pa_strerror(pa_context_errno(context_)) : "no context");
    reportedDown_ = true;
    // Set only when a ready connection drops, so the very first connection announces no return of
    // the server.
    if (link_ == Link::Ready) wasLost_ = true;
    link_ = Link::Down;
    synced_ = false;
    // Operations of the lost context are cancelled and never call back.
    pendingRefreshes_ = 0;
    dirty_.clear();
    serverDirty_ = false;
    table_.clear();
    // Wakes any waiter, so awaitServer stops at once instead of running out its time.
    loop_.signal();

    const struct timeval when = PulseMainloop::after(retryDelay_);
    retry_ = loop_.api()->time_new(loop_.api(), &when, Callbacks::retry, this);
    retryDelay_ = std::min(retryDelay_ * 2, std::chrono::milliseconds(kLongestRetry));
}

void PulseAudioHardware::contextReady() {
    if (reportedDown_) qCInfo(lcAudio, "PulseAudio: connected to the sound server");
    reportedDown_ = false;
    retryDelay_ = kFirstRetry;
    link_ = Link::Ready;
    const auto events = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                               PA_SUBSCRIPTION_MASK_SERVER);
    // The subscription request is not tracked. The three info requests are, and synced_ becomes
    // true once all three have ended.
    if (pa_operation* op = pa_context_subscribe(context_, events, nullptr, nullptr)) pa_operation_unref(op);
    track(pa_context_get_server_info(context_, Callbacks::serverInfo, this));
    track(pa_context_get_sink_info_list(context_, Callbacks::sinkInfo, this));
    track(pa_context_get_source_info_list(context_, Callbacks::sourceInfo, this));
    loop_.signal();
}

void PulseAudioHardware::scheduleFlush() {
    const struct timeval when = PulseMainloop::after(kRefreshDelay);
    if (!flush_)
        flush_ = loop_.api()->time_new(loop_.api(), &when, Callbacks::flush, this);
    else
        loop_.api()->time_restart(flush_, &when);
}

void PulseAudioHardware::flushRefreshes() {
    // Refreshes are requested only on a ready connection, but the dirty marks are dropped either
    // way, since contextLost clears them too.
    if (link_ == Link::Ready && context_) {
        for (const auto& [kind, index] : dirty_)
            track(kind == Kind::Sink
                      ? pa_context_get_sink_info_by_index(context_, index, Callbacks::sinkInfo, this)
                      : pa_context_get_source_info_by_index(context_, index, Callbacks::sourceInfo, this));
        if (serverDirty_) track(pa_context_get_server_info(context_, Callbacks::serverInfo, this));
    }
    dirty_.clear();
    serverDirty_ = false;
}

void PulseAudioHardware::track(pa_operation* refresh) {
    // Counts only requests actually started, so a refused one cannot keep the counter above zero.
    if (!refresh) return;
    ++pendingRefreshes_;
    pa_operation_unref(refresh);
}

void PulseAudioHardware::refreshDone() {
    // synced_ is set only when the last outstanding reply ends on a ready connection. wasLost_ is
    // consumed, so a return is announced once.
    if (pendingRefreshes_ > 0 && --pendingRefreshes_ == 0 && link_ == Link::Ready) {
        synced_ = true;
        if (std::exchange(wasLost_, false)) announceServerBack();
    }
    loop_.signal();
}

void PulseAudioHardware::announceServerBack() {
    const AudioObjectPropertyAddress address{kAudioHardwarePropertyServiceRestarted,
                                             kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMaster};
    // Listeners run on the main thread, and no loop lock is held while they run.
    QMetaObject::invokeMethod(
        mainThread_.get(), [this, address] { deliverChange(kAudioObjectSystemObject, address); },
        Qt::QueuedConnection);
}

void PulseAudioHardware::announceDevicesChanged() {
    const AudioObjectPropertyAddress address{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMaster};
    QMetaObject::invokeMethod(
        mainThread_.get(), [this, address] { deliverChange(kAudioObjectSystemObject, address); },
        Qt::QueuedConnection);
}

bool PulseAudioHardware::awaitServer(Freshness freshness) {
    // The loop thread would wait for itself.
    if (loop_.inLoopThread()) return false;
    // One wait in vain is enough: a server that is there but does not answer
    // would otherwise cost every call of a burst the whole wait.
    if (stalled_) return false;
    // A read awaits the replies to events that already arrived, so that it
    // sees what those events announced. A write needs only the device to be
    // known: it must not wait a round trip for the refresh that the previous
    // write's own change event asked for.
    if (freshness == Freshness::Current) flushRefreshes();
    const bool answered = loop_.waitUntil(
        [this, freshness] {
            // A down link ends the wait at once. Known waits for the first full sync; Current also
            // waits until no refresh is outstanding or marked.
            if (link_ == Link::Down) return true;
            if (link_ != Link::Ready) return false;
            if (freshness == Freshness::Known) return synced_;
            return pendingRefreshes_ == 0 && dirty_.empty() && !serverDirty_;
        },
        kServerWait);
    if (!answered) serverStalled("in time");
    return link_ == Link::Ready && synced_;
}

void PulseAudioHardware::serverStalled(const char* what) {
    // Only a wait that ran out gets here, and no call waits while stalled:
    // one line per stall.
    stalled_ = true;
    qCWarning(lcAudio, "PulseAudio: the sound server did not answer %s; calls fail at once until it does",
              what);
    // Something must come back to end this state even when nothing else is
    // outstanding (a cancelled write's reply never reaches us): ask for the
    // defaults, which also refreshes them.
    if (link_ == Link::Ready && context_)
        track(pa_context_get_server_info(context_, Callbacks::serverInfo, this));
}

void PulseAudioHardware::serverHeard() {
    if (!stalled_) return;
    // The first reply after a stall clears it and announces the server back, so clients re-apply
    // what failed meanwhile.
    stalled_ = false;
    qCInfo(lcAudio, "PulseAudio: heard from the sound server; calls wait for it again");
    announceServerBack();
}

OSStatus PulseAudioHardware::lookup(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    Value& out) const {
    using Type = Value::Type;
    // Callers hold the loop lock, so the mirror cannot change during the lookup.
    if (object == kAudioObjectSystemObject) {
        switch (address.mSelector) {
        case kAudioHardwarePropertyDevices:
            out.type = Type::Ids;
            out.ids = table_.ids();
            return kAudioHardwareNoError;
        case kAudioHardwarePropertyDefaultInputDevice:
            out.word = table_.idByName(Kind::Source, table_.defaultSourceName);
            return kAudioHardwareNoError;
        case kAudioHardwarePropertyDefaultOutputDevice:
            out.word = table_.idByName(Kind::Sink, table_.defaultSinkName);
            return kAudioHardwareNoError;
        default:
            return kAudioHardwareUnknownPropertyError;
        }
    }
    const PulseDeviceTable::Device* device = table_.find(object);
    if (!device) return kAudioHardwareBadObjectError;
    const bool inOwnScope = address.mScope == ownScope(device->kind);
    const bool master = address.mElement == kAudioObjectPropertyElementMaster;
    switch (address.mSelector) {
    case kAudioObjectPropertyName:
        out.type = Type::Text;
        out.text = device->description;
        return kAudioHardwareNoError;
    case kAudioDevicePropertyDeviceUID:
        out.type = Type::Text;
        out.text = QString::fromStdString(device->name);
        return kAudioHardwareNoError;
    case kAudioDevicePropertyStreams:
        // One stream, in the device's own direction.
        out.type = Type::Ids;
        // A sink asked in the input scope gets an empty list, which still succeeds with size 0.
        if (inOwnScope || address.mScope == kAudioObjectPropertyScopeGlobal)
            out.ids = {device->id | kStreamIdBit};
        return kAudioHardwareNoError;
    case kAudioDevicePropertyMute:
        if (!inOwnScope || !master) return kAudioHardwareUnknownPropertyError;
        out.word = device->mute ? 1 : 0;
        return kAudioHardwareNoError;
    case kAudioDevicePropertyVolumeScalar:
        // Only sinks expose a volume; a source's volume reads as unknown.
        if (device->kind != Kind::Sink || !inOwnScope || !master) return kAudioHardwareUnknownPropertyError;
        out.type = Type::Scalar;
        out.scalar = device->volume;
        return kAudioHardwareNoError;
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus PulseAudioHardware::getPropertyDataSize(AudioObjectID object,
                                                 const AudioObjectPropertyAddress& address,
                                                 std::uint32_t* outSize) {
    if (!outSize) return kAudioHardwareIllegalOperationError;
    PulseMainloop::Locker lock(loop_);
    if (!awaitServer()) return kAudioHardwareNotRunningError;
    Value value;
    if (OSStatus status = lookup(object, address, value)) return status;
    *outSize = value.size();
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             std::uint32_t* ioSize, void* outData) {
    // Value is filled under the lock, and the buffer is written only after the lock is released.
    if (!ioSize || !outData) return kAudioHardwareIllegalOperationError;
    Value value;
    {
        PulseMainloop::Locker lock(loop_);
        if (!awaitServer()) return kAudioHardwareNotRunningError;
        if (OSStatus status = lookup(object, address, value)) return status;
    }
    switch (value.type) {
    case Value::Type::Ids: {
        // A list fills what the buffer holds, as the caller sized it.
        const std::size_t count = std::min<std::size_t>(*ioSize / sizeof(std::uint32_t), value.ids.size());
        std::memcpy(outData, value.ids.data(), count * sizeof(std::uint32_t));
        *ioSize = std::uint32_t(count * sizeof(std::uint32_t));
        return kAudioHardwareNoError;
    }
    case Value::Type::Word:
        if (*ioSize < sizeof(std::uint32_t)) return kAudioHardwareBadPropertySizeError;
        std::memcpy(outData, &value.word, sizeof(std::uint32_t));
        *ioSize = sizeof(std::uint32_t);
        return kAudioHardwareNoError;
    case Value::Type::Scalar:
        if (*ioSize < sizeof(float)) return kAudioHardwareBadPropertySizeError;
        std::memcpy(outData, &value.scalar, sizeof(float));
        *ioSize = sizeof(float);
        return kAudioHardwareNoError;
    case Value::Type::Text: {
        if (*ioSize < sizeof(QString*)) return kAudioHardwareBadPropertySizeError;
        // Each read allocates a distinct QString that the caller must delete.
        auto* text = new QString(value.text);
        std::memcpy(outData, &text, sizeof(QString*));
        *ioSize = sizeof(QString*);
        return kAudioHardwareNoError;
    }
    }
    return kAudioHardwareUnspecifiedError;
}

bool PulseAudioHardware::hasProperty(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    PulseMainloop::Locker lock(loop_);
    if (!awaitServer()) return false;
    Value value;
    return lookup(object, address, value) == kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                             std::uint32_t size, const void* data) {
    PulseMainloop::Locker lock(loop_);
    // A write needs only a known device, not a fully refreshed mirror.
    if (!awaitServer(Freshness::Known)) return kAudioHardwareNotRunningError;
    Value value;
    if (OSStatus status = lookup(object, address, value)) return status;
    // Only a device's mute is writable.
    if (address.mSelector != kAudioDevicePropertyMute || object == kAudioObjectSystemObject)
        return kAudioHardwareIllegalOperationError;
    // Size is checked before data, so a null pointer with the wrong size reports a bad size.
    if (size != sizeof(std::uint32_t)) return kAudioHardwareBadPropertySizeError;
    if (!data) return kAudioHardwareIllegalOperationError;
    std::uint32_t mute = 0;
    std::memcpy(&mute, data, sizeof mute);
    // Copied out: while the write waits, the loop thread may drop the device
    // or the whole table.
    const PulseDeviceTable::Device& device = *table_.find(object);
    return writeMute(device.kind, device.index, device.name, mute != 0);
}

// Waits up to kServerWait for the acknowledgement or for the operation to stop running. The lock
// is taken by setPropertyData.
OSStatus PulseAudioHardware::writeMute(Kind kind, std::uint32_t index, std::string name, bool mute) {
    MuteWrite write{this, kind, index, mute};
    pa_operation* op =
        kind == Kind::Sink
            ? pa_context_set_sink_mute_by_index(context_, index, mute, Callbacks::muteWritten, &write)
            : pa_context_set_source_mute_by_index(context_, index, mute, Callbacks::muteWritten, &write);
    if (!op) return kAudioHardwareNotRunningError;
    loop_.waitUntil([&] { return write.done || pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                    kServerWait);
    if (!write.done) {
        // Still running: the server kept quiet. Otherwise the connection went
        // down meanwhile, which reports itself.
        const bool unanswered = pa_operation_get_state(op) == PA_OPERATION_RUNNING;
        // `write` lives on this stack: no callback may reach it after we return.
        pa_operation_cancel(op);
        pa_operation_unref(op);
        if (unanswered) serverStalled(("to a mute change of \"" + name + "\"").c_str());
        return kAudioHardwareNotRunningError;
    }
    pa_operation_unref(op);
    // A refusal by the server reports an unspecified error, not a stopped server.
    return write.succeeded ? kAudioHardwareNoError : kAudioHardwareUnspecifiedError;
}

void PulseAudioHardware::announceMuteChange(Kind kind, std::uint32_t index) {
    const AudioObjectID device = table_.idOf(kind, index);
    // A device that is gone from the mirror announces nothing.
    if (device == kAudioObjectUnknown) return;
    const AudioObjectPropertyAddress address{kAudioDevicePropertyMute, ownScope(kind),
                                             kAudioObjectPropertyElementMaster};
    QMetaObject::invokeMethod(
        mainThread_.get(), [this, device, address] { deliverChange(device, address); }, Qt::QueuedConnection);
}

void PulseAudioHardware::deliverChange(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    // matching returns a copy, so listeners may register or remove others while being called.
    for (const auto& listener : listeners_.matching(object, address))
        (*listener)(1, &address);
}

OSStatus PulseAudioHardware::addPropertyListener(AudioObjectID object,
                                                 const AudioObjectPropertyAddress& address,
                                                 AudioPropertyListenerRef listener) {
    if (!listener) return kAudioHardwareIllegalOperationError;
    // Listeners on the system object are accepted without a server. A device listener needs the
    // mirror to know the device.
    if (object != kAudioObjectSystemObject) {
        PulseMainloop::Locker lock(loop_);
        if (!awaitServer()) return kAudioHardwareNotRunningError;
        if (!table_.find(object)) return kAudioHardwareBadObjectError;
    }
    listeners_.add(object, address, std::move(listener));
    return kAudioHardwareNoError;
}

OSStatus PulseAudioHardware::removePropertyListener(AudioObjectID object,
                                                    const AudioObjectPropertyAddress& address,
                                                    const AudioPropertyListenerRef& listener) {
    // Works also for a device that is gone, so its listener is released.
    return listeners_.remove(object, address, listener) ? kAudioHardwareNoError
                                                        : kAudioHardwareIllegalOperationError;
}

std::unique_ptr<AudioHardware> makePulseAudioHardware() {
    // Uses the constructor's default server argument.
    return std::make_unique<PulseAudioHardware>();
}

} // namespace platform
