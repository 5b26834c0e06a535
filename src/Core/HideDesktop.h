#pragma once

#include "Libraries/CoverWindow.h"

#include <QUrl>
#include <optional>

// Covers the desktop icons while the presentation mode is on: each switch-on
// shows a new cover window, switch-off closes it. One shared instance.
class HideDesktop {
public:
    HideDesktop() = default;

    static HideDesktop& shared();
    // Tests only: forget the shared instance so the next shared() starts afresh.
    static void resetSharedForTesting();

    // The cover made by the most recent switch-on.
    std::optional<CoverWindow> windowHide;
    // Whether "changeWallpaper" was on at the last switch-on; none when that
    // option is not in the option list.
    std::optional<bool> changeWallpaper = false;

    // Always reads false; writing true covers, writing false uncovers.
    bool isEnabled() const { return false; }
    void setIsEnabled(bool value);

    void hideIcons();
    void showIcons();
};

// The stored wallpaper copy ("wallpaper.png" in the user's Documents folder)
// when one has been chosen and the file exists; otherwise none.
std::optional<QUrl> getWallpaperPath();
