#pragma once

#include "platform/clock/Clock.h"

#include <vector>

namespace platform {

// Manual time. Delayed work runs only when a test advances the clock; pauses
// are recorded and move the clock on without blocking.
class FakeClock final : public Clock {
public:
    QDateTime now() const override { return m_now; }
    void singleShot(std::chrono::milliseconds delay, std::function<void()> work) override;
    void sleep(std::chrono::microseconds pause) override;

    // Runs every piece of work that falls due within `step`, in due order.
    void advance(std::chrono::milliseconds step);
    void setNow(const QDateTime& now) { m_now = now; }
    std::size_t pending() const { return m_tasks.size(); }

    std::vector<std::chrono::microseconds> sleeps;

private:
    struct Task {
        QDateTime due;
        std::uint64_t order;
        std::function<void()> work;
    };
    QDateTime m_now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    std::vector<Task> m_tasks;
    std::uint64_t m_order = 0;
};

} // namespace platform
