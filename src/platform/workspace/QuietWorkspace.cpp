#include "platform/workspace/QuietWorkspace.h"

#include "platform/Logging.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace platform {

void QuietWorkspace::sayOnce() {
    if (m_said) return;
    m_said = true;
    qCWarning(lcX11).noquote() << "not on X11 (platform" << QGuiApplication::platformName()
                               << "): other applications are not listed, hidden or shown again";
}

std::vector<RunningApplicationRef> QuietWorkspace::runningApplications() {
    sayOnce();
    return {};
}

RunningApplicationRef QuietWorkspace::frontmostApplication() {
    sayOnce();
    return nullptr;
}

bool QuietWorkspace::open(const QUrl& url) {
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened) qCWarning(lcWorkspace) << "no application opens" << url.toString();
    return opened;
}

} // namespace platform
