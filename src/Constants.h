#pragma once

#include "platform/shortcuts/ShortcutName.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <utility>
#include <vector>

// Fixed values of the application.
class Constants {
public:
    Constants() = delete;

    static constexpr double windowSize = 340.0; // popover width
    static constexpr double padding = 20.0;
    static constexpr double width = windowSize - 2 * padding; // one option row
    static const QString& userDefaultWallpaper();             // "wallpaperFile"

    // The option table, in the order of the option list: id -> {"key", "name", "default"}.
    using OptionTable = std::vector<std::pair<QString, QVariantMap>>;
    static const OptionTable& options();
};

class Links {
public:
    Links() = delete;
    // The change-log page on the product's web site.
    static const QUrl& versionPage();
};

// The global microphone shortcut.
extern const platform::ShortcutName vorloMuteShortcut;
