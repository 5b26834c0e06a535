#pragma once

// Waiting on the main thread's event loop, for tests and benchmarks alike
// (free of GoogleTest).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace test {

// Runs the main thread's events until `done` holds; false when it still does
// not after `ms` (it is asked once more at the end).
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // A slice of a real event loop that may block, as the application's
        // own does: services that read on "about to block" run here too.
        QEventLoop slice;
        QTimer::singleShot(10, &slice, &QEventLoop::quit);
        slice.exec();
    }
    return true;
}

// Runs the main thread's events for `ms`, for checks that nothing more arrives.
inline void settle(int ms = 400) {
    waitFor([] { return false; }, ms);
}

} // namespace test
