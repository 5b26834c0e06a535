#pragma once

#include "platform/feed/FeedTransport.h"

#include <QPointer>

namespace platform {

// Qt Network on the main thread, so `done` runs there. Each request has a
// manager of its own, deleted when the request ends: aborting a reply that is
// still in its TLS handshake (a time-out) leaves the manager's connection
// open, and only deleting the manager closes it.
class QtFeedTransport final : public FeedTransport {
public:
    QtFeedTransport(const QSslConfiguration& tls, std::chrono::milliseconds transferTimeout);
    ~QtFeedTransport() override;

    void get(const QUrl& url, qint64 maxBytes, Completion done) override;

private:
    QSslConfiguration m_tls;
    std::chrono::milliseconds m_transferTimeout;
    // The parent of the requests' managers; a child of the application, so
    // none outlives the event loop's owner, even when this backend does.
    QPointer<QObject> m_requests;
};

} // namespace platform
