#pragma once

#include "platform/feed/FeedTransport.h"

#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

// Qt Network: one QNetworkAccessManager on the main thread; replies finish
// there, so `done` runs on the main thread.
class QtFeedTransport final : public FeedTransport {
public:
    QtFeedTransport(const QSslConfiguration& tls, std::chrono::milliseconds transferTimeout);
    ~QtFeedTransport() override;

    void get(const QUrl& url, qint64 maxBytes, Completion done) override;

private:
    QSslConfiguration m_tls;
    std::chrono::milliseconds m_transferTimeout;
    // A child of the application, so it never outlives the event loop's
    // owner even when this backend is destroyed after it.
    QPointer<QNetworkAccessManager> m_manager;
};

} // namespace platform
