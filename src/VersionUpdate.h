#pragma once

#include <QObject>
#include <QStringView>
#include <compare>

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

    // Starts the request and returns at once. With no reply data the state
    // stays as it is: loading true for the rest of the run.
    void checkVersion();

signals:
    // Announced before each change of isUpdated or loading.
    void objectWillChange();

private:
    void finish(const QByteArray& data, bool tooLarge);

    bool m_isUpdated = false;
    bool m_loading = true;
};

// The shared checker, made on first use.
VersionObserver& versionObserver();
// Tests only, and the end of the run: drop the shared checker.
void resetVersionObserver();

// Orders two version texts with runs of ASCII digits compared as numbers and
// everything else character by character, independent of the locale:
// 1.10 > 1.9, 1.9.1 > 1.9, 1.2 == 1.2.
std::strong_ordering compareVersions(QStringView a, QStringView b);
