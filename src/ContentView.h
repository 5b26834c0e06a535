#pragma once

#include <QWidget>

class UserSettings;
class VersionObserver;

// The popover's content: the "Presentation mode" switch, the option rows and,
// once the update check has found a newer version, the update banner.
class ContentView final : public QWidget {
    Q_OBJECT
public:
    ContentView(UserSettings& settings, VersionObserver& versionObserver, QWidget* parent = nullptr);
    ~ContentView() override;

    UserSettings& settings;
    VersionObserver& versionObserver;
};
