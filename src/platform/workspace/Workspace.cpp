#include "platform/workspace/Workspace.h"

#include "platform/Service.h"

namespace platform {

bool sameApplication(const RunningApplicationRef& a, const RunningApplicationRef& b) {
    return a && b && a->isEqual(*b);
}

std::vector<RunningApplicationRef> Workspace::runningApplications(const QString& bundleIdentifier) {
    std::vector<RunningApplicationRef> matching;
    for (auto& app : runningApplications())
        if (app->bundleIdentifier() == bundleIdentifier) matching.push_back(std::move(app));
    return matching;
}

Workspace& workspace() {
    return Service<Workspace>::get();
}

} // namespace platform
