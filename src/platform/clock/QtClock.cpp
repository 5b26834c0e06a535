#include "platform/clock/QtClock.h"

#include "platform/Service.h"

#include <QCoreApplication>
#include <QTimer>
#include <thread>

namespace platform {

Clock& clock() {
    return Service<Clock>::get();
}

QDateTime QtClock::now() const {
    return QDateTime::currentDateTime();
}

void QtClock::singleShot(std::chrono::milliseconds delay, std::function<void()> work) {
    // The application object as context: the work runs on the main thread.
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(work));
}

void QtClock::sleep(std::chrono::microseconds pause) {
    std::this_thread::sleep_for(pause);
}

} // namespace platform
