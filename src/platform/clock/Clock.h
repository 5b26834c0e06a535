#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>

namespace platform {

// Time as the application sees it: the current moment, work on the main
// thread after a delay, and a blocking pause. Tests install FakeClock to run
// delays without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual void singleShot(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    virtual void sleep(std::chrono::microseconds pause) = 0;
};

Clock& clock();

} // namespace platform
