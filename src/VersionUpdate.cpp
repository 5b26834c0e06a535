#include "VersionUpdate.h"

#include "platform/Logging.h"
#include "platform/bundle/Bundle.h"
#include "platform/feed/FeedTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <iostream>
#include <memory>
#include <optional>
#include <variant>

namespace {

// Enough for the small feed object; a larger reply is not read to its end.
constexpr qint64 kMaxReplyBytes = 64 * 1024;

std::unique_ptr<VersionObserver>& slot() {
    static std::unique_ptr<VersionObserver> instance;
    return instance;
}

void printLine(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

// The feed's reply. "url" is checked but not used: the banner always opens
// the change-log page.
struct AppVersion {
    std::optional<QString> version;
    std::optional<QUrl> url;
};

// The reply decoded, or why it cannot be. Missing and null members are absent;
// a member of another type makes the whole reply undecodable.
std::variant<AppVersion, QString> decodeAppVersion(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("The data is not valid JSON: %1 at offset %2.")
            .arg(error.errorString())
            .arg(error.offset);
    if (!document.isObject()) return QStringLiteral("The data is not a JSON object.");
    const QJsonObject object = document.object();

    AppVersion decoded;
    const QJsonValue version = object.value(QLatin1String("version"));
    if (version.isString()) {
        decoded.version = version.toString();
    } else if (!version.isNull() && !version.isUndefined()) {
        return QStringLiteral("\"version\" is not a text.");
    }
    const QJsonValue url = object.value(QLatin1String("url"));
    if (url.isString()) {
        // A relative reference such as "/changelog" is an address too; only
        // text that cannot form one (empty, a blank, a bad escape) is refused.
        const QUrl address(url.toString(), QUrl::StrictMode);
        if (!address.isValid() || address.isEmpty()) return QStringLiteral("\"url\" is not a valid address.");
        decoded.url = address;
    } else if (!url.isNull() && !url.isUndefined()) {
        return QStringLiteral("\"url\" is not a text.");
    }
    return decoded;
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The run of digits starting at `i`, without its leading zeros; `i` moves past it.
QStringView digitRun(QStringView text, qsizetype& i) {
    while (i < text.size() && text[i] == u'0')
        ++i;
    const qsizetype start = i;
    while (i < text.size() && isAsciiDigit(text[i]))
        ++i;
    return text.sliced(start, i - start);
}

} // namespace

std::strong_ordering compareVersions(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            // Without leading zeros, a longer run is a larger number; runs of
            // equal length order as text. No integer to overflow.
            const QStringView x = digitRun(a, i);
            const QStringView y = digitRun(b, j);
            if (x.size() != y.size()) return x.size() <=> y.size();
            if (const int c = x.compare(y); c != 0) return c <=> 0;
            continue;
        }
        if (a[i] != b[j]) return a[i].unicode() <=> b[j].unicode();
        ++i;
        ++j;
    }
    // The one with text left over is the later: 1.9.1 after 1.9.
    return (a.size() - i) <=> (b.size() - j);
}

VersionObserver::VersionObserver() = default;
VersionObserver::~VersionObserver() = default;

void VersionObserver::setIsUpdated(bool value) {
    emit objectWillChange();
    m_isUpdated = value;
}

void VersionObserver::setLoading(bool value) {
    emit objectWillChange();
    m_loading = value;
}

void VersionObserver::checkVersion() {
    const QUrl url(QStringLiteral("https://" VORLO_FEED_HOST "/releases/version.json"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        qCWarning(lcUpdate) << "no update check: the feed address is not valid:" << url.toString();
        return;
    }
    QPointer<VersionObserver> self(this);
    platform::feedTransport().get(url, kMaxReplyBytes, [self](platform::FeedReply reply) {
        // The transport may finish on any thread; the state changes on ours,
        // and not at all once the checker is gone.
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, reply = std::move(reply)] {
                if (self) self->finish(reply.data, reply.tooLarge);
            },
            Qt::AutoConnection);
    });
}

void VersionObserver::finish(const QByteArray& data, bool tooLarge) {
    if (data.isEmpty() && !tooLarge) return;

    const auto decoded = tooLarge
                             ? std::variant<AppVersion, QString>(
                                   QStringLiteral("The data is larger than %1 bytes.").arg(kMaxReplyBytes))
                             : decodeAppVersion(data);
    if (const QString* error = std::get_if<QString>(&decoded)) {
        printLine(QStringLiteral("Check Version error ") + *error);
        setIsUpdated(true);
        setLoading(false);
        return;
    }

    const QString fetched = std::get<AppVersion>(decoded).version.value_or(QStringLiteral("0.0.0"));
    QString current = platform::bundle().shortVersion();
    if (current.isEmpty()) current = QStringLiteral("0.0.0");

    if (compareVersions(fetched, current) > 0) {
        printLine(QStringLiteral("Version outdate ") + current + QStringLiteral(" < ") + fetched);
        setIsUpdated(false);
    } else {
        printLine(QStringLiteral("Version updated ") + current);
        setIsUpdated(true);
    }
    setLoading(false);
}

VersionObserver& versionObserver() {
    auto& instance = slot();
    if (!instance) instance = std::make_unique<VersionObserver>();
    return *instance;
}

void resetVersionObserver() {
    slot().reset();
}
