/*
 * Shared parts of every workspace: filtering applications by identifier, the observer registry
 * that backends feed through notifyActivation(), and waiting on the event loop for outstanding
 * requests.
 */
#include "platform/workspace/Workspace.h"

#include "platform/Logging.h"
#include "platform/Service.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace platform {

bool sameApplication(const RunningApplicationRef& a, const RunningApplicationRef& b) {
    // A null on either side gives false, so two nulls are not the same application.
    return a && b && a->isEqual(*b);
}

std::vector<RunningApplicationRef> Workspace::runningApplications(const QString& bundleIdentifier) {
    std::vector<RunningApplicationRef> matching;
    for (auto& app : runningApplications())
        if (app->bundleIdentifier() == bundleIdentifier) matching.push_back(std::move(app));
    return matching;
}

Workspace::Token Workspace::addActivationObserver(ActivationObserver observer) {
    // Tokens count up from 1 and are never reused, so removing a stale token removes nothing.
    m_observers.emplace(++m_next, std::move(observer));
    return m_next;
}

void Workspace::removeActivationObserver(Token token) {
    m_observers.erase(token);
}

void Workspace::notifyActivation(const RunningApplicationRef& activated) {
    // Copy: an observer may add or remove observers.
    const auto observers = m_observers;
    for (const auto& [token, observer] : observers)
        if (m_observers.count(token)) observer(activated);
}

bool Workspace::finishRequests(std::chrono::milliseconds limit) {
    // Returns at once, without entering a loop, when nothing is pending.
    if (!requestsUnderWay()) return true;
    const QDeadlineTimer deadline(limit);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!requestsUnderWay() || deadline.hasExpired()) loop.quit();
    });
    // Polls every 10 ms, so the wait can run past the limit by up to about one poll period.
    poll.start(10);
    loop.exec();
    if (!requestsUnderWay()) return true;
    qCWarning(lcWorkspace) << "the window manager had not finished the last requests after" << limit.count()
                           << "ms";
    return false;
}

Workspace& workspace() {
    return Service<Workspace>::get();
}

} // namespace platform
