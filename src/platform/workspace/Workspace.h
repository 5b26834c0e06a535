#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;

namespace platform {

// One running application: on X11 the top-level client windows of one
// process. Handles are made afresh by each query; isEqual() tells whether two
// handles name the same application.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;

    virtual bool isEqual(const RunningApplication& other) const = 0;
    // The desktop-entry id when the application gives one, else its window class.
    virtual QString bundleIdentifier() const = 0;
    // -1 when the process is unknown or not on this machine.
    virtual qint64 processIdentifier() const = 0;

    // Each answers whether the request could be made; none waits for it.
    virtual bool hide() = 0;
    // Shows hidden windows again without activating or raising them.
    virtual bool unhide() = 0;
    virtual bool forceTerminate() = 0;

    // The windows that hide() iconifies, by their X window ids, so that what
    // was hidden can be named after this process has gone; none where the
    // backend has no such ids.
    virtual std::vector<std::uint32_t> hideableWindows() const { return {}; }
};

using RunningApplicationRef = std::shared_ptr<RunningApplication>;

// Same application; no application equals nothing, not even no application.
bool sameApplication(const RunningApplicationRef& a, const RunningApplicationRef& b);

// The running applications and the frontmost one, notices when another
// application becomes active, and opening an address.
class Workspace {
public:
    using ActivationObserver = std::function<void(const RunningApplicationRef& activated)>;
    using Token = int;

    virtual ~Workspace() = default;

    virtual std::vector<RunningApplicationRef> runningApplications() = 0;
    std::vector<RunningApplicationRef> runningApplications(const QString& bundleIdentifier);
    // Null when no application is active.
    virtual RunningApplicationRef frontmostApplication() = 0;

    // Observers run on the main thread each time another application becomes
    // active, with that application.
    Token addActivationObserver(ActivationObserver observer);
    void removeActivationObserver(Token token);

    // Opens the address with the user's default handler (a web page in the browser).
    virtual bool open(const QUrl& url) = 0;

    // Brings one of this program's own top-level windows to the user: a
    // minimised one is shown again as unhide() shows windows, then it is made
    // the active window. Returns at once; false when it cannot be asked here,
    // and the toolkit is left to do what it can.
    virtual bool bringToFront(QWidget& /*window*/) { return false; }

    // Shows windows named by hideableWindows() again, as unhide() does, where
    // they are still client windows: what an earlier run hid. False when
    // nothing could be asked.
    virtual bool unhideWindows(const std::vector<std::uint32_t>& windows) {
        (void)windows;
        return false;
    }

    // Whether earlier requests are still being carried out: a backend may
    // finish an unhide in steps on the event loop.
    virtual bool requestsUnderWay() const { return false; }
    // Runs the event loop until no request is under way, for at most `limit`,
    // so that the end of the run does not cut an unhide off. False when one
    // still was.
    bool finishRequests(std::chrono::milliseconds limit);

protected:
    // Backends call this when another application has become active.
    void notifyActivation(const RunningApplicationRef& activated);

private:
    std::map<Token, ActivationObserver> m_observers;
    Token m_next = 0;
};

Workspace& workspace();

} // namespace platform
