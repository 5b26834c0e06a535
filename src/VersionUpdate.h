#pragma once

#include <QObject>

// The update check: one request per start to the version feed, its outcome
// published on the main thread. isUpdated false with loading false means the
// feed announces a newer version.
class VersionObserver final : public QObject {
    Q_OBJECT
public:
    VersionObserver();
    ~VersionObserver() override;

    bool isUpdated() const { return m_isUpdated; }
    bool loading() const { return m_loading; }
    void setIsUpdated(bool value);
    void setLoading(bool value);

    void checkVersion();

signals:
    // Announced before each change of isUpdated or loading.
    void objectWillChange();

private:
    bool m_isUpdated = false;
    bool m_loading = true;
};

// The shared checker, made on first use.
VersionObserver& versionObserver();
// Tests only, and the end of the run: drop the shared checker.
void resetVersionObserver();
