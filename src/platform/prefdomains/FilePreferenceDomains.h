#pragma once

#include "platform/prefdomains/DesktopDoNotDisturb.h"
#include "platform/prefdomains/PreferenceDomains.h"
#include "platform/store/JsonFileStore.h"

#include <QObject>
#include <functional>
#include <map>
#include <memory>

namespace platform {

// Linux backend: one JSON file per domain, <directory>/<domain>.json
// (~/.config/VorloMAX/domains/ by default). A domain name is a dotted name of
// letters, digits, '-' and '_'; any other name is refused with a log line, so
// that no name can reach a file outside the directory.
//
// The notification centre's "doNotDisturb" is not kept in its file but in the
// desktop's own Do Not Disturb, where one is found, so that switching it
// really silences notifications and a switch made by hand is read back.
// Notification daemons come and go (dunst is often started by the bus on the
// first notification), so while none is found the desktop is looked for again
// at every use of that key and whenever a notification daemon or xfconf
// appears on the bus; meanwhile the value lives in the file. A state the
// desktop did not take (a daemon that hung or was away) is logged once and
// applied when the desktop answers again or a new daemon takes its place.
class FilePreferenceDomains final : public PreferenceDomains {
public:
    using Detector = std::function<std::unique_ptr<DesktopDoNotDisturb>()>;

    // Without a detector: the session's desktops, followed on the session bus.
    // With one (tests): only that, and desktopMayHaveChanged() stands in for
    // the bus.
    explicit FilePreferenceDomains(QString directory = defaultDirectory(), Detector detect = {});
    ~FilePreferenceDomains() override;

    void setValue(const QString& key, const std::optional<QVariant>& value, const QString& domain) override;
    // Writes the domain's file; false when that, or a change to the desktop's
    // switch since the last synchronisation, failed.
    bool synchronize(const QString& domain) override;
    QVariant value(const QString& key, const QString& domain) const override;
    std::optional<bool> readBoolean(const QString& key, const QString& domain) const override;

    // A daemon appeared, left, or answers again: look for the desktop anew
    // and apply what it has not taken yet.
    void desktopMayHaveChanged(bool ownerChanged);

    static QString defaultDirectory();
    static bool isValidDomainName(const QString& domain);

    static const QString bridgedDomain; // "com.apple.notificationcenterui"
    static const QString bridgedKey;    // "doNotDisturb"

private:
    JsonFileStore* store(const QString& domain) const;
    DesktopDoNotDisturb* desktopFor(const QString& key, const QString& domain) const;
    // Hands the state asked for while no desktop was found to the desktop just found.
    void adopt() const;
    // Gives the desktop the state last asked for; false when it did not take it.
    bool applyAsked() const;

    QString m_directory;
    Detector m_detect;
    bool m_followBus;
    mutable std::map<QString, std::unique_ptr<JsonFileStore>> m_stores;
    mutable std::unique_ptr<DesktopDoNotDisturb> m_desktop;
    mutable bool m_reportedNone = false;
    // The state last asked for in this run, and whether the desktop has it.
    mutable std::optional<bool> m_asked;
    mutable bool m_applied = false;
    mutable bool m_reportedNotApplied = false;
    bool m_desktopWriteFailed = false;
    std::unique_ptr<QObject> m_busEvents;
};

std::unique_ptr<PreferenceDomains> makeLinuxPreferenceDomains();

} // namespace platform
