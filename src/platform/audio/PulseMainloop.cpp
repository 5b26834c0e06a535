/*
 * Wraps a libpulse threaded main loop with start and stop flags, lock access and a bounded wait.
 * waitUntil counts its waiters and arms one shared 100 ms time event. Each tick signals every
 * waiter so each rechecks its own deadline. The event is created lazily, re-armed while anyone
 * waits, and freed after the loop stops.
 */
#include "platform/audio/PulseMainloop.h"

#include <pulse/mainloop-api.h>
#include <pulse/timeval.h>
#include <sys/time.h>

namespace platform {

PulseMainloop::PulseMainloop() : loop_(pa_threaded_mainloop_new()) {}

PulseMainloop::~PulseMainloop() {
    // Stops the loop thread first, so no callback can fire while the time event and loop are
    // freed.
    stop();
    if (tick_) api()->time_free(tick_);
    if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseMainloop::start() {
    if (!loop_) return false;
    // A failed start leaves running_ false, so a later call tries again.
    if (!running_) running_ = pa_threaded_mainloop_start(loop_) == 0;
    return running_;
}

void PulseMainloop::stop() {
    if (running_) pa_threaded_mainloop_stop(loop_);
    running_ = false;
}

pa_mainloop_api* PulseMainloop::api() const {
    return pa_threaded_mainloop_get_api(loop_);
}

bool PulseMainloop::inLoopThread() const {
    return pa_threaded_mainloop_in_thread(loop_) != 0;
}

void PulseMainloop::lock() {
    pa_threaded_mainloop_lock(loop_);
}

void PulseMainloop::unlock() {
    pa_threaded_mainloop_unlock(loop_);
}

void PulseMainloop::signal() {
    pa_threaded_mainloop_signal(loop_, 0);
}

struct timeval PulseMainloop::after(std::chrono::milliseconds delay) {
    struct timeval when;
    // Milliseconds become microseconds: 250 ms adds 250000 µs to the current time of day.
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(delay.count()) * PA_USEC_PER_MSEC);
    return when;
}

namespace {

constexpr std::chrono::milliseconds kTick{100};

} // namespace

void PulseMainloop::tick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* loop = static_cast<PulseMainloop*>(self);
    // Re-arms only while someone still waits; otherwise the event lies idle until the next
    // waitUntil arms it.
    loop->tickArmed_ = false;
    if (loop->waiters_ > 0) loop->armTick();
    loop->signal();
}

void PulseMainloop::armTick() {
    const struct timeval when = after(kTick);
    if (!tick_)
        tick_ = api()->time_new(api(), &when, tick, this);
    else
        api()->time_restart(tick_, &when);
    tickArmed_ = true;
}

bool PulseMainloop::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // Already done: no timer is armed and the lock is never released.
    if (done()) return true;
    // pa_threaded_mainloop_wait has no timeout of its own: the shared tick
    // wakes us instead, so a server that stops answering cannot hang the
    // caller. One timer per wait would cost the loop a wake-up each time.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ++waiters_;
    if (!tickArmed_) armTick();
    // The deadline is checked only on wake-ups, so a wait can overrun by up to about one tick: a
    // 250 ms timeout may end near 300 ms.
    while (!done() && std::chrono::steady_clock::now() < deadline)
        pa_threaded_mainloop_wait(loop_);
    --waiters_;
    // Rechecked, so a condition met just at the deadline still counts as success.
    return done();
}

} // namespace platform
