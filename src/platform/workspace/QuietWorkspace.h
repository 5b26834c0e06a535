#pragma once

#include "platform/workspace/Workspace.h"

namespace platform {

// The workspace where the X11 one cannot work (Wayland, no display): no other
// application can be listed or hidden (the backends' installer says so once).
// Opening an address still works.
class QuietWorkspace final : public Workspace {
public:
    using Workspace::runningApplications;
    std::vector<RunningApplicationRef> runningApplications() override;
    RunningApplicationRef frontmostApplication() override;
    bool open(const QUrl& url) override;
};

} // namespace platform
