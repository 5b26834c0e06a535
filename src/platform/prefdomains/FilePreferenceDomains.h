#pragma once

#include "platform/prefdomains/DesktopDoNotDisturb.h"
#include "platform/prefdomains/PreferenceDomains.h"
#include "platform/store/JsonFileStore.h"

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
// really silences notifications and a switch made by hand is read back. The
// desktop is looked for once, at the first use of that key: notification
// daemons are often started only on the first notification.
class FilePreferenceDomains final : public PreferenceDomains {
public:
    using Detector = std::function<std::unique_ptr<DesktopDoNotDisturb>()>;

    explicit FilePreferenceDomains(QString directory = defaultDirectory(),
                                   Detector detect = detectDesktopDoNotDisturb);

    void setValue(const QString& key, const std::optional<QVariant>& value, const QString& domain) override;
    // Writes the domain's file; false when that, or a change to the desktop's
    // switch since the last synchronisation, failed.
    bool synchronize(const QString& domain) override;
    QVariant value(const QString& key, const QString& domain) const override;

    static QString defaultDirectory();
    static bool isValidDomainName(const QString& domain);

    static const QString bridgedDomain; // "com.apple.notificationcenterui"
    static const QString bridgedKey;    // "doNotDisturb"

private:
    JsonFileStore* store(const QString& domain) const;
    DesktopDoNotDisturb* desktopFor(const QString& key, const QString& domain) const;

    QString m_directory;
    Detector m_detect;
    mutable std::map<QString, std::unique_ptr<JsonFileStore>> m_stores;
    mutable std::unique_ptr<DesktopDoNotDisturb> m_desktop;
    mutable bool m_detected = false;
    bool m_desktopWriteFailed = false;
};

std::unique_ptr<PreferenceDomains> makeLinuxPreferenceDomains();

} // namespace platform
