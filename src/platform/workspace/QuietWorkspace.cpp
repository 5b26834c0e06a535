/*
 * Workspace for platforms without window access: it lists no applications and has no frontmost
 * one, and only open() does real work.
 */
#include "platform/workspace/QuietWorkspace.h"

#include "platform/Logging.h"

#include <QDesktopServices>

namespace platform {

std::vector<RunningApplicationRef> QuietWorkspace::runningApplications() {
    return {};
}

RunningApplicationRef QuietWorkspace::frontmostApplication() {
    return nullptr;
}

bool QuietWorkspace::open(const QUrl& url) {
    const bool opened = QDesktopServices::openUrl(url);
    // A failure is logged with the address and returned as false.
    if (!opened) qCWarning(lcWorkspace) << "no application opens" << url.toString();
    return opened;
}

} // namespace platform
