#pragma once

#include "platform/feed/FeedTransport.h"

#include <QPointer>

namespace platform {

// Qt Network on the main thread, so `done` runs there. A request starts from
// the event loop, never inside the caller's own work: setting up TLS is slow.
// Each request has a manager of its own, deleted when the request ends:
// aborting a reply that is still in its TLS handshake (a time-out) leaves the
// manager's connection open, and only deleting the manager closes it.
class QtFeedTransport final : public FeedTransport {
public:
    QtFeedTransport(std::optional<QSslConfiguration> tls, std::chrono::milliseconds transferTimeout);
    ~QtFeedTransport() override;

    void get(const QUrl& url, qint64 maxBytes, Completion done) override;

private:
    void start(const QUrl& url, qint64 maxBytes, Completion done);

    std::optional<QSslConfiguration> m_tls; // none until the first request: the system's
    std::chrono::milliseconds m_transferTimeout;
    // The parent of the requests' managers; a child of the application, so
    // none outlives the event loop's owner, even when this backend does.
    QPointer<QObject> m_requests;
};

} // namespace platform
