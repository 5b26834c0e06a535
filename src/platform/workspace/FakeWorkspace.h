#pragma once

#include "platform/workspace/Workspace.h"

#include <functional>

namespace platform {

class FakeWorkspace;

// A scripted application. Results of hide/unhide/forceTerminate are set by
// the test; every call is recorded in the workspace's log.
class FakeRunningApplication final : public RunningApplication {
public:
    FakeRunningApplication(FakeWorkspace* workspace, QString name, QString bundleIdentifier, qint64 pid);

    bool isEqual(const RunningApplication& other) const override;
    QString bundleIdentifier() const override { return m_bundleIdentifier; }
    qint64 processIdentifier() const override { return m_pid; }
    bool hide() override;
    bool unhide() override;
    bool forceTerminate() override;
    std::vector<std::uint32_t> hideableWindows() const override { return windows; }

    const QString& name() const { return m_name; }

    bool hideResult = true;
    bool unhideResult = true;
    bool terminateResult = true;
    // Runs inside hide(), e.g. to move activation as the desktop would.
    std::function<void()> onHide;
    bool hidden = false;
    bool terminated = false;
    std::vector<std::uint32_t> windows; // what hideableWindows() names

private:
    FakeWorkspace* m_workspace;
    QString m_name;
    QString m_bundleIdentifier;
    qint64 m_pid;
};

class FakeWorkspace final : public Workspace {
public:
    using Workspace::runningApplications;

    // One recorded request: "hide", "unhide" or "forceTerminate" with the
    // application's name.
    struct Call {
        QString action;
        QString app;
        bool operator==(const Call&) const = default;
    };

    std::vector<RunningApplicationRef> runningApplications() override;
    RunningApplicationRef frontmostApplication() override { return frontmost; }
    bool open(const QUrl& url) override;
    bool unhideWindows(const std::vector<std::uint32_t>& windows) override {
        unhiddenWindows.push_back(windows);
        return !windows.empty();
    }
    bool requestsUnderWay() const override { return underWay; }
    bool bringToFront(QWidget& window) override;

    // Control interface.
    std::shared_ptr<FakeRunningApplication> addApp(const QString& name, const QString& bundleIdentifier = {},
                                                   qint64 pid = -1);
    // A fresh handle to the same application, as a new query would give.
    static std::shared_ptr<FakeRunningApplication>
    handleTo(const std::shared_ptr<FakeRunningApplication>& app);
    // Makes `app` frontmost and tells the observers, as the desktop would.
    void activate(const RunningApplicationRef& app);

    std::vector<std::shared_ptr<FakeRunningApplication>> apps;
    RunningApplicationRef frontmost;
    std::vector<Call> calls;
    std::vector<QUrl> opened;
    std::vector<std::vector<std::uint32_t>> unhiddenWindows; // every unhideWindows() call
    bool openResult = true;
    std::vector<QWidget*> broughtToFront; // every bringToFront(), in order
    bool bringToFrontResult = true;
    bool underWay = false; // what requestsUnderWay() answers
    int runningApplicationsQueries = 0;
};

} // namespace platform
