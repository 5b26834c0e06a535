#pragma once

#include "platform/launchatlogin/LaunchAtLogin.h"

#include <QString>

namespace platform {

// Launch at login as an XDG autostart entry: the desktop starts every entry
// in $XDG_CONFIG_HOME/autostart at login unless it says Hidden=true.
class XdgLaunchAtLogin final : public LaunchAtLogin {
public:
    // `entryPath`: the .desktop file; `program`: the absolute path it starts.
    XdgLaunchAtLogin(QString entryPath, QString program);

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

    const QString& entryPath() const { return m_entryPath; }

    // The entry's Exec value for one program path, quoted and escaped by the
    // Desktop Entry rules so that any path runs as exactly that program.
    static QString execValue(const QString& program);
    // $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
    static QString configHome();

private:
    QString m_entryPath;
    QString m_program;
};

} // namespace platform
