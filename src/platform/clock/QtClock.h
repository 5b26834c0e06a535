#pragma once

#include "platform/clock/Clock.h"

namespace platform {

// Linux backend: wall time, QTimer on the main thread's event loop, usleep.
class QtClock final : public Clock {
public:
    QDateTime now() const override;
    void singleShot(std::chrono::milliseconds delay, std::function<void()> work) override;
    void sleep(std::chrono::microseconds pause) override;
};

} // namespace platform
