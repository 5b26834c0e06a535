#include "platform/prefdomains/FilePreferenceDomains.h"

#include "platform/Logging.h"
#include "platform/prefdomains/SessionBus.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QRegularExpression>
#include <QStandardPaths>

namespace platform {

const QString FilePreferenceDomains::bridgedDomain = QStringLiteral("com.apple.notificationcenterui");
const QString FilePreferenceDomains::bridgedKey = QStringLiteral("doNotDisturb");

namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kXfconf = QStringLiteral("org.xfce.Xfconf");

} // namespace

FilePreferenceDomains::FilePreferenceDomains(QString directory, Detector detect)
    : m_directory(std::move(directory)), m_detect(std::move(detect)), m_followBus(!m_detect) {
    if (!m_followBus) return;
    auto& events = sessionbus::Events::instance();
    events.watch(kNotifications);
    events.watch(kXfconf);
    m_busEvents = std::make_unique<QObject>();
    QObject::connect(&events, &sessionbus::Events::ownerChanged, m_busEvents.get(),
                     [this] { desktopMayHaveChanged(true); });
    QObject::connect(&events, &sessionbus::Events::answering, m_busEvents.get(),
                     [this] { desktopMayHaveChanged(false); });
}

FilePreferenceDomains::~FilePreferenceDomains() = default;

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
        qCWarning(lcDnd) << "Refusing preference domain" << domain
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
    if (m_desktop) return m_desktop.get();
    m_desktop = m_detect ? m_detect() : detectDesktopDoNotDisturb();
    if (m_desktop) {
        qCInfo(lcDnd).noquote() << "Do Not Disturb follows the desktop:" << m_desktop->name();
        m_reportedNone = false;
        adopt();
    } else if (!m_reportedNone) {
        m_reportedNone = true;
        qCInfo(lcDnd).noquote() << "No desktop Do Not Disturb found yet; keeping the setting in"
                                << m_directory << "until one appears";
    }
    return m_desktop.get();
}

void FilePreferenceDomains::adopt() const {
    m_applied = false;
    if (!m_asked) return;
    applyAsked();
    // The file held the state only while there was no desktop to take it.
    if (JsonFileStore* file = store(bridgedDomain); file && file->value(bridgedKey).isValid()) {
        file->remove(bridgedKey);
        file->save();
    }
}

bool FilePreferenceDomains::applyAsked() const {
    if (!m_desktop || !m_asked) return false;
    m_applied = m_desktop->setOn(*m_asked);
    const QString state = *m_asked ? QStringLiteral("on") : QStringLiteral("off");
    if (m_applied && m_reportedNotApplied) {
        qCInfo(lcDnd).noquote() << "Do Not Disturb" << state << "applied to" << m_desktop->name() << "now";
        m_reportedNotApplied = false;
    } else if (!m_applied && !m_reportedNotApplied) {
        qCWarning(lcDnd).noquote() << "Do Not Disturb" << state << "not applied:" << m_desktop->name()
                                   << "did not take it; applying it when it answers again";
        m_reportedNotApplied = true;
    }
    return m_applied;
}

void FilePreferenceDomains::desktopMayHaveChanged(bool ownerChanged) {
    // A new owner is a new daemon (or none): look again, and give it what was asked.
    if (ownerChanged) m_desktop.reset();
    if (!m_desktop) {
        desktopFor(bridgedKey, bridgedDomain);
        return;
    }
    if (m_asked && !m_applied) applyAsked();
}

void FilePreferenceDomains::setValue(const QString& key, const std::optional<QVariant>& value,
                                     const QString& domain) {
    if (domain == bridgedDomain && key == bridgedKey) {
        DesktopDoNotDisturb* desktop = desktopFor(key, domain);
        // A removed value reads false, so removing switches the desktop's off.
        m_asked = value && UserDefaults::toBool(*value);
        if (desktop) {
            if (!applyAsked()) m_desktopWriteFailed = true;
            return;
        }
        // A daemon the bus can start would show the next notification: start
        // it now, and the bus watch hands it the state when it registers.
        if (*m_asked && m_followBus && sessionbus::isActivatable(kNotifications))
            sessionbus::startService(kNotifications);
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
    if (domain == bridgedDomain && key == bridgedKey && m_asked) return *m_asked; // as readBoolean()
    const JsonFileStore* file = store(domain);
    return file ? file->value(key) : QVariant();
}

std::optional<bool> FilePreferenceDomains::readBoolean(const QString& key, const QString& domain) const {
    // The desktop's own answer; none when it did not give one.
    if (DesktopDoNotDisturb* desktop = desktopFor(key, domain)) return desktop->isOn();
    // A desktop that went away took the state asked of it along, and the file
    // held it only while there was none: the state last asked for in this run
    // is the one that the next daemon will be given, so a switch-off meanwhile
    // must not be skipped as if nothing were on.
    if (domain == bridgedDomain && key == bridgedKey && m_asked) return *m_asked;
    const JsonFileStore* file = store(domain);
    return UserDefaults::toBool(file ? file->value(key) : QVariant());
}

std::unique_ptr<PreferenceDomains> makeLinuxPreferenceDomains() {
    return std::make_unique<FilePreferenceDomains>();
}

} // namespace platform
