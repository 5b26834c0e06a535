#pragma once

// The mute state of every microphone (every source that is not a sink's
// monitor) as the sound server reports it, on a libpulse connection of the
// caller's own with a loop thread of its own, so that the moment the server
// shows a state is taken while the caller's thread is busy. Free of
// GoogleTest so that benchmarks can use it too.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <pulse/pulseaudio.h>
#include <string>

namespace test {

class SourceMuteWatch {
public:
    using Clock = std::chrono::steady_clock;

    SourceMuteWatch() = default;
    ~SourceMuteWatch() { stop(); }
    SourceMuteWatch(const SourceMuteWatch&) = delete;
    SourceMuteWatch& operator=(const SourceMuteWatch&) = delete;

    // Connects to the server of the environment (PULSE_SERVER) and reads
    // every source; false with the reason when that fails.
    bool start(std::string& why) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return fail(why, "cannot make a PulseAudio loop");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "source mute watch");
        if (!context_) return fail(why, "cannot make a PulseAudio context");
        pa_context_set_state_callback(context_, &SourceMuteWatch::contextState, this);
        pa_context_set_subscribe_callback(context_, &SourceMuteWatch::changed, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail(why, std::string("cannot connect to PulseAudio: ") +
                                 pa_strerror(pa_context_errno(context_)));
        Locked lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) return fail(why, "cannot start the PulseAudio loop");
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(context_);
            if (s == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(s)) return fail(why, "the PulseAudio connection failed");
            pa_threaded_mainloop_wait(loop_);
        }
        // Subscribed before the list is read, so that no change falls between.
        await(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SOURCE, &SourceMuteWatch::done, this));
        await(pa_context_get_source_info_list(context_, &SourceMuteWatch::sourceInfo, this));
        return true;
    }

    void stop() {
        if (loop_) pa_threaded_mainloop_stop(loop_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
    }

    // From now on, takes the first moment at which the server shows every
    // microphone at `muted`.
    void expect(bool muted) {
        Locked lock(loop_);
        target_ = muted;
        reachedAt_.reset();
        check();
    }
    std::optional<Clock::time_point> reachedAt() const {
        Locked lock(loop_);
        return reachedAt_;
    }
    // Whether every microphone is muted now, as last reported.
    bool allMuted() const {
        Locked lock(loop_);
        for (const auto& [index, muted] : mutes_)
            if (!muted) return false;
        return !mutes_.empty();
    }
    int microphones() const {
        Locked lock(loop_);
        return int(mutes_.size());
    }

private:
    struct Locked {
        explicit Locked(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    bool fail(std::string& why, std::string reason) {
        why = std::move(reason);
        return false;
    }

    // With the lock held.
    void await(pa_operation* op) {
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(op);
    }

    void check() {
        if (!target_ || reachedAt_ || mutes_.empty()) return;
        for (const auto& [index, muted] : mutes_)
            if (muted != *target_) return;
        reachedAt_ = Clock::now();
    }

    // The callbacks run on the loop thread, with the lock held.
    static void contextState(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<SourceMuteWatch*>(self)->loop_, 0);
    }
    static void done(pa_context*, int, void* self) {
        pa_threaded_mainloop_signal(static_cast<SourceMuteWatch*>(self)->loop_, 0);
    }
    static void changed(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
        auto* self = static_cast<SourceMuteWatch*>(data);
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            self->mutes_.erase(index);
            self->check();
            return;
        }
        // The event carries no state: ask for the source's.
        if (pa_operation* op =
                pa_context_get_source_info_by_index(c, index, &SourceMuteWatch::sourceInfo, self))
            pa_operation_unref(op);
    }
    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* self = static_cast<SourceMuteWatch*>(data);
        if (eol) {
            pa_threaded_mainloop_signal(self->loop_, 0);
            return;
        }
        if (!info || info->monitor_of_sink != PA_INVALID_INDEX) return;
        self->mutes_[info->index] = info->mute != 0;
        self->check();
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::map<std::uint32_t, bool> mutes_; // by source index
    std::optional<bool> target_;
    std::optional<Clock::time_point> reachedAt_;
};

} // namespace test
