#pragma once

#include <chrono>
#include <functional>
#include <pulse/thread-mainloop.h>

struct pa_mainloop_api;
struct pa_time_event;

namespace platform {

// A libpulse threaded main loop: the loop thread runs every callback with the
// loop's lock held; other threads take the lock to touch libpulse or anything
// the callbacks touch, and wait on the loop's condition, which callbacks
// signal after each change.
class PulseMainloop {
public:
    PulseMainloop();
    ~PulseMainloop();
    PulseMainloop(const PulseMainloop&) = delete;
    PulseMainloop& operator=(const PulseMainloop&) = delete;

    bool start();
    void stop();

    pa_mainloop_api* api() const;
    // The moment `delay` from now, as the loop's time events take it.
    static struct timeval after(std::chrono::milliseconds delay);
    bool inLoopThread() const;

    void lock();
    void unlock();
    // Wakes every waiter; called from callbacks (lock held).
    void signal();

    // Waits with the lock held until `done` holds or `timeout` passes; the
    // lock is released while waiting. Returns whether `done` holds.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    class Locker {
    public:
        explicit Locker(PulseMainloop& loop) : loop_(loop) { loop_.lock(); }
        ~Locker() { loop_.unlock(); }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        PulseMainloop& loop_;
    };

private:
    static void tick(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    void armTick();

    pa_threaded_mainloop* loop_;
    bool running_ = false;
    // Wakes waiters now and then so that they notice their deadline; armed
    // only while someone waits, shared by all of them.
    pa_time_event* tick_ = nullptr;
    bool tickArmed_ = false;
    int waiters_ = 0;
};

} // namespace platform
