#include "platform/prefdomains/FilePreferenceDomains.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStandardPaths>

namespace platform {

const QString FilePreferenceDomains::bridgedDomain = QStringLiteral("com.apple.notificationcenterui");
const QString FilePreferenceDomains::bridgedKey = QStringLiteral("doNotDisturb");

FilePreferenceDomains::FilePreferenceDomains(QString directory, Detector detect)
    : m_directory(std::move(directory)), m_detect(std::move(detect)) {}

QString FilePreferenceDomains::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/VorloMAX/domains");
}

bool FilePreferenceDomains::isValidDomainName(const QString& domain) {
    // Dotted segments, none empty: no '/', no "..", no leading dot. Anchored
    // as a whole: '$' alone would also match before a trailing newline.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*")));
    return domain.size() <= 200 && pattern.match(domain).hasMatch();
}

JsonFileStore* FilePreferenceDomains::store(const QString& domain) const {
    if (!isValidDomainName(domain)) {
        // Quoted, so that control characters in the name show.
        qWarning() << "Refusing preference domain" << domain
                   << "(expected a dotted name such as com.example.app)";
        return nullptr;
    }
    auto it = m_stores.find(domain);
    if (it == m_stores.end())
        it = m_stores
                 .emplace(domain, std::make_unique<JsonFileStore>(m_directory + QLatin1Char('/') + domain +
                                                                  QStringLiteral(".json")))
                 .first;
    return it->second.get();
}

DesktopDoNotDisturb* FilePreferenceDomains::desktopFor(const QString& key, const QString& domain) const {
    if (domain != bridgedDomain || key != bridgedKey) return nullptr;
    if (!m_detected) {
        m_detected = true;
        if (m_detect) m_desktop = m_detect();
        if (m_desktop)
            qInfo().noquote() << "Do Not Disturb follows the desktop:" << m_desktop->name();
        else
            qInfo().noquote() << "No desktop Do Not Disturb found; keeping the setting in" << m_directory;
    }
    return m_desktop.get();
}

void FilePreferenceDomains::setValue(const QString& key, const std::optional<QVariant>& value,
                                     const QString& domain) {
    if (DesktopDoNotDisturb* desktop = desktopFor(key, domain)) {
        // A removed value reads false, so removing switches the desktop's off.
        if (!desktop->setOn(value && UserDefaults::toBool(*value))) m_desktopWriteFailed = true;
        return;
    }
    JsonFileStore* file = store(domain);
    if (!file) return;
    if (value)
        file->set(key, *value);
    else
        file->remove(key);
}

bool FilePreferenceDomains::synchronize(const QString& domain) {
    JsonFileStore* file = store(domain);
    if (!file) return false;
    bool ok = file->save();
    if (domain == bridgedDomain) {
        ok = ok && !m_desktopWriteFailed;
        m_desktopWriteFailed = false;
    }
    return ok;
}

QVariant FilePreferenceDomains::value(const QString& key, const QString& domain) const {
    if (DesktopDoNotDisturb* desktop = desktopFor(key, domain)) {
        const std::optional<bool> on = desktop->isOn();
        return on ? QVariant(*on) : QVariant();
    }
    const JsonFileStore* file = store(domain);
    return file ? file->value(key) : QVariant();
}

std::unique_ptr<PreferenceDomains> makeLinuxPreferenceDomains() {
    return std::make_unique<FilePreferenceDomains>();
}

} // namespace platform
