#include "Core/HideDesktop.h"

#include "Constants.h"
#include "Core/SharedInstance.h"
#include "platform/userdefaults/UserDefaults.h"
#include "platform/windows/Windows.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

namespace {

bool isOpen(const std::optional<CoverWindow>& cover) {
    return cover && cover->window()->isVisible();
}

} // namespace

HideDesktop& HideDesktop::shared() {
    return SharedInstance<HideDesktop>::get();
}

void HideDesktop::resetSharedForTesting() {
    SharedInstance<HideDesktop>::reset();
}

void HideDesktop::setIsEnabled(bool value) {
    if (value)
        hideIcons();
    else
        showIcons();
}

void HideDesktop::hideIcons() {
    // Where no window can be kept below the others (Wayland), a cover could
    // sit above the presenter's slides: none is made.
    if (!platform::windows().canCoverDesktop()) return;

    std::optional<QUrl> wallpaper;
    if (platform::userDefaults().boolForKey(Constants::userDefaultWallpaper()) &&
        changeWallpaper.value_or(false))
        wallpaper = getWallpaperPath();

    // A cover still on screen from an earlier switch-on would otherwise stay
    // there for good: nothing refers to it any more once it is replaced.
    if (isOpen(windowHide)) windowHide->window()->close();

    windowHide = CoverWindow(wallpaper);
}

void HideDesktop::showIcons() {
    if (isOpen(windowHide)) windowHide->window()->close();
}

std::optional<QUrl> getWallpaperPath() {
    if (!platform::userDefaults().boolForKey(Constants::userDefaultWallpaper())) return std::nullopt;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) return std::nullopt;
    const QString path = documents + QStringLiteral("/wallpaper.png");
    if (!QFileInfo::exists(path)) return std::nullopt;
    return QUrl::fromLocalFile(path);
}
