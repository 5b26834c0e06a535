#include "platform/audio/PulseMainloop.h"

#include <pulse/mainloop-api.h>
#include <pulse/timeval.h>
#include <sys/time.h>

namespace platform {

PulseMainloop::PulseMainloop() : loop_(pa_threaded_mainloop_new()) {}

PulseMainloop::~PulseMainloop() {
    stop();
    if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseMainloop::start() {
    if (!loop_) return false;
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

namespace {

struct Deadline {
    PulseMainloop* loop;
    bool expired = false;
};

void deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->expired = true;
    deadline->loop->signal();
}

} // namespace

bool PulseMainloop::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    // pa_threaded_mainloop_wait has no timeout of its own: a timer on the loop
    // wakes us instead, so a server that stops answering cannot hang the caller.
    Deadline deadline{this};
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC);
    pa_mainloop_api* loopApi = api();
    pa_time_event* timer = loopApi->time_new(loopApi, &when, deadlinePassed, &deadline);
    while (!done() && !deadline.expired)
        pa_threaded_mainloop_wait(loop_);
    loopApi->time_free(timer);
    return done();
}

} // namespace platform
