#pragma once

#include "platform/workspace/Workspace.h"
#include "platform/workspace/X11ClientScan.h"
#include "platform/workspace/X11Unhider.h"

namespace platform {

// An application on X11: the windows found by one scan. Hiding asks the
// window manager to iconify; unhiding goes through the unhider, which leaves
// the active window as it was.
class X11Application final : public RunningApplication {
public:
    X11Application(std::shared_ptr<X11Connection> connection, X11AppInfo info,
                   std::shared_ptr<X11Unhider> unhider = nullptr);

    bool isEqual(const RunningApplication& other) const override;
    QString bundleIdentifier() const override { return m_info.bundleIdentifier; }
    qint64 processIdentifier() const override { return m_info.pid; }
    bool hide() override;
    bool unhide() override;
    bool forceTerminate() override;
    std::vector<std::uint32_t> hideableWindows() const override {
        return {m_info.hideableWindows.begin(), m_info.hideableWindows.end()};
    }

    const X11AppInfo& info() const { return m_info; }

private:
    std::shared_ptr<X11Connection> m_connection;
    X11AppInfo m_info;
    std::shared_ptr<X11Unhider> m_unhider;
};

} // namespace platform
