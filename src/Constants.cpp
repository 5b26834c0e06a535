/*
 * Provides the wallpaper settings key, the table of options and the version page address, each
 * built once on its first call into a function-local static, so callers get a reference that stays
 * valid until the program ends.
 */
#include "Constants.h"

#include <QtGlobal>

const QString& Constants::userDefaultWallpaper() {
    static const QString key = QStringLiteral("wallpaperFile");
    return key;
}

const Constants::OptionTable& Constants::options() {
    static const OptionTable table = [] {
        // Each row pairs an option's key with a map holding that key again, its default value and
        // its display name.
        auto row = [](const char* key, const char* name, bool byDefault) {
            return std::pair{QString::fromLatin1(key),
                             QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                                         {QStringLiteral("default"), byDefault},
                                         {QStringLiteral("name"), QString::fromLatin1(name)}}};
        };
        return OptionTable{
            row("hideDesktop", "Hide desktop icons", true),
            row("disableNotification", "Disable notification", true),
            row("hideApps", "Hide active apps", true),
            row("muteSpeaker", "Mute Speaker", false),
            row("changeWallpaper", "Change Wallpaper", false),
        };
    }();
    return table;
}

const QUrl& Links::versionPage() {
    static const QUrl url = [] {
        // VORLO_SITE_HOST must expand to a string literal to join this one, and a strict parse
        // with no host stops the program on the first call.
        QUrl parsed(QStringLiteral("https://" VORLO_SITE_HOST "/changelog"), QUrl::StrictMode);
        if (!parsed.isValid() || parsed.host().isEmpty()) qFatal("Links.versionPage is not a valid address");
        return parsed;
    }();
    return url;
}

const platform::ShortcutName vorloMuteShortcut{QStringLiteral("vorloMuteShortcut")};
