/*
 * Simulated time for tests. singleShot queues work stamped with its due time and a sequence
 * number, and sleep records the pause and moves the clock forward. advance runs the queued work in
 * due order up to the target time.
 */
#include "platform/clock/FakeClock.h"

#include <algorithm>

namespace platform {

void FakeClock::singleShot(std::chrono::milliseconds delay, std::function<void()> work) {
    // The sequence number breaks ties, so work due at the same instant runs in the order it was
    // scheduled.
    m_tasks.push_back({m_now.addMSecs(delay.count()), m_order++, std::move(work)});
}

void FakeClock::sleep(std::chrono::microseconds pause) {
    sleeps.push_back(pause);
    // The sub-millisecond part is dropped: a 1500 µs pause is recorded whole but moves the clock
    // by 1 ms.
    m_now = m_now.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count());
}

void FakeClock::advance(std::chrono::milliseconds step) {
    const QDateTime end = m_now.addMSecs(step.count());
    for (;;) {
        // The earliest task is searched for afresh on each pass, because running a task may queue
        // new ones.
        auto next = std::min_element(m_tasks.begin(), m_tasks.end(), [](const Task& a, const Task& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == m_tasks.end() || next->due > end) break;
        Task task = std::move(*next);
        m_tasks.erase(next);
        // max keeps time from going backwards when setNow has already moved it past a task's due
        // time.
        m_now = std::max(m_now, task.due);
        task.work(); // may schedule more work
    }
    // end is fixed before the loop, so work queued for later than end stays pending.
    m_now = end;
}

} // namespace platform
