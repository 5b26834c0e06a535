/*
 * Scripted applications and workspace for tests. Every hide, unhide or terminate request lands in
 * the owning workspace's calls log, and each result, with its state change, follows flags the test
 * sets. The workspace's apps list owns the applications; handleTo() copies one to imitate a fresh
 * query, and activate() drives the observer notification that a backend would.
 */
#include "platform/workspace/FakeWorkspace.h"

namespace platform {

FakeRunningApplication::FakeRunningApplication(FakeWorkspace* workspace, QString name,
                                               QString bundleIdentifier, qint64 pid)
    : m_workspace(workspace), m_name(std::move(name)), m_bundleIdentifier(std::move(bundleIdentifier)),
      m_pid(pid) {}

bool FakeRunningApplication::isEqual(const RunningApplication& other) const {
    const auto* fake = dynamic_cast<const FakeRunningApplication*>(&other);
    // Equality is by workspace and name, not by object, so a copy from handleTo() equals its
    // original; pid and identifier play no part.
    return fake && fake->m_workspace == m_workspace && fake->m_name == m_name;
}

bool FakeRunningApplication::hide() {
    m_workspace->calls.push_back({QStringLiteral("hide"), m_name});
    // State changes only when the scripted result is true, but onHide runs even when the request
    // fails.
    if (hideResult) hidden = true;
    if (onHide) onHide();
    return hideResult;
}

bool FakeRunningApplication::unhide() {
    m_workspace->calls.push_back({QStringLiteral("unhide"), m_name});
    if (unhideResult) hidden = false;
    return unhideResult;
}

bool FakeRunningApplication::forceTerminate() {
    m_workspace->calls.push_back({QStringLiteral("forceTerminate"), m_name});
    if (terminateResult) terminated = true;
    return terminateResult;
}

std::vector<RunningApplicationRef> FakeWorkspace::runningApplications() {
    ++runningApplicationsQueries;
    // Converts to base handles; each call is counted, so tests can check how often the list was
    // fetched.
    return {apps.begin(), apps.end()};
}

bool FakeWorkspace::open(const QUrl& url) {
    opened.push_back(url);
    return openResult;
}

bool FakeWorkspace::bringToFront(QWidget& window) {
    broughtToFront.push_back(&window);
    return bringToFrontResult;
}

std::shared_ptr<FakeRunningApplication> FakeWorkspace::addApp(const QString& name,
                                                              const QString& bundleIdentifier, qint64 pid) {
    auto app = std::make_shared<FakeRunningApplication>(this, name, bundleIdentifier, pid);
    apps.push_back(app);
    return app;
}

std::shared_ptr<FakeRunningApplication>
FakeWorkspace::handleTo(const std::shared_ptr<FakeRunningApplication>& app) {
    // The copy takes the flags and results as they are now; later changes to one object are not
    // seen by the other.
    return std::make_shared<FakeRunningApplication>(*app);
}

void FakeWorkspace::activate(const RunningApplicationRef& app) {
    frontmost = app;
    // frontmost is set first, so observers that ask for the frontmost application already see the
    // new one.
    notifyActivation(app);
}

} // namespace platform
