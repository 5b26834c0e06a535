#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QUrl>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// What one request to the update feed brought back.
struct FeedReply {
    // The body, an error page included; empty when none arrived (a transport
    // failure, a refused certificate, a time-out, a server that closed).
    QByteArray data;
    // The body grew past the limit: the transfer was stopped and data is empty.
    bool tooLarge = false;
};

// The update feed's transport: one HTTPS GET, with the certificate checked.
class FeedTransport {
public:
    using Completion = std::function<void(FeedReply)>;

    virtual ~FeedTransport() = default;
    // Starts the request and returns at once. `done` runs once when it ends,
    // on any thread, and never when the transport is destroyed first. A body
    // larger than `maxBytes` is not read to its end.
    virtual void get(const QUrl& url, qint64 maxBytes, Completion done) = 0;
};

FeedTransport& feedTransport();

// The Qt Network backend. Peers are verified against the CA certificates of
// `tls` whatever its verify mode says; a transfer that makes no progress for
// `transferTimeout` is dropped without data.
// Without `tls`, the system's default configuration, read when the first
// request starts (loading the TLS library and the system's certificates takes
// tens of milliseconds that start-up need not wait for).
std::unique_ptr<FeedTransport>
makeQtFeedTransport(std::optional<QSslConfiguration> tls = std::nullopt,
                    std::chrono::milliseconds transferTimeout = std::chrono::seconds(60));

} // namespace platform
