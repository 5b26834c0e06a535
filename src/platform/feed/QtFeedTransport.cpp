#include "platform/feed/QtFeedTransport.h"

#include "platform/Logging.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <memory>
#include <utility>

namespace platform {

namespace {

// Whether a reply that ended with `error` still carries the server's body.
// HTTP error statuses do (an error page is data); failures of the connection,
// the TLS handshake or the protocol leave a body that is absent or cut short.
bool carriesBody(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError) return true;
    const bool contentError =
        error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError;
    const bool serverError =
        error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError;
    return contentError || serverError;
}

// One request in flight.
struct Transfer {
    QByteArray body;
    qint64 maxBytes = 0;
    bool tooLarge = false;
    FeedTransport::Completion done;
};

} // namespace

std::unique_ptr<FeedTransport> makeQtFeedTransport(std::optional<QSslConfiguration> tls,
                                                   std::chrono::milliseconds transferTimeout) {
    return std::make_unique<QtFeedTransport>(std::move(tls), transferTimeout);
}

QtFeedTransport::QtFeedTransport(std::optional<QSslConfiguration> tls,
                                 std::chrono::milliseconds transferTimeout)
    : m_tls(std::move(tls)), m_transferTimeout(transferTimeout),
      m_requests(new QObject(QCoreApplication::instance())) {}

QtFeedTransport::~QtFeedTransport() {
    // Deleting the managers deletes their replies, and with them the callbacks.
    delete m_requests.data();
}

void QtFeedTransport::get(const QUrl& url, qint64 maxBytes, Completion done) {
    if (!m_requests) return;
    QMetaObject::invokeMethod(
        m_requests.data(),
        [this, url, maxBytes, done = std::move(done)]() mutable { start(url, maxBytes, std::move(done)); },
        Qt::QueuedConnection);
}

void QtFeedTransport::start(const QUrl& url, qint64 maxBytes, Completion done) {
    if (!m_tls) m_tls = QSslConfiguration::defaultConfiguration();
    // Verification is not the caller's to turn off.
    m_tls->setPeerVerifyMode(QSslSocket::VerifyPeer);
    QNetworkRequest request(url);
    request.setSslConfiguration(*m_tls);
    request.setTransferTimeout(static_cast<int>(m_transferTimeout.count()));

    auto transfer = std::make_shared<Transfer>();
    transfer->maxBytes = maxBytes;
    transfer->done = std::move(done);

    auto* manager = new QNetworkAccessManager(m_requests);
    QNetworkReply* reply = manager->get(request);
    // Let the network side stop reading once a little more than the limit waits.
    reply->setReadBufferSize(maxBytes + 1);

    auto stop = [reply, transfer] {
        transfer->tooLarge = true;
        transfer->body.clear();
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, transfer, stop] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > transfer->maxBytes && !transfer->tooLarge) stop();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, stop] {
        if (transfer->tooLarge) return;
        transfer->body += reply->readAll();
        if (transfer->body.size() > transfer->maxBytes) stop();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [manager, reply, transfer] {
        // The reply goes with its manager, after this handler.
        manager->deleteLater();
        if (!transfer->done) return;
        FeedReply result;
        if (transfer->tooLarge) {
            qCInfo(lcUpdate) << "the update feed's reply is larger than" << transfer->maxBytes
                             << "bytes; stopped";
            result.tooLarge = true;
        } else if (carriesBody(reply->error())) {
            transfer->body += reply->readAll();
            if (transfer->body.size() > transfer->maxBytes) {
                result.tooLarge = true;
            } else {
                result.data = std::move(transfer->body);
            }
        } else {
            qCInfo(lcUpdate) << "update feed request failed:" << reply->errorString();
        }
        // Once only, even if Qt were to report the end twice.
        auto done = std::exchange(transfer->done, nullptr);
        done(std::move(result));
    });
}

} // namespace platform
