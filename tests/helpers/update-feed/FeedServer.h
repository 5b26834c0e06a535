#pragma once

// A small HTTPS server on 127.0.0.1 for the update-check tests, running on the
// test's own event loop. It reads one request head per connection and then
// answers as told: a raw HTTP response, at once or in slow pieces, a close, silence, or a body streamed
// until the client leaves. Free of GoogleTest.

#include "helpers/update-feed/FeedCertificates.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <chrono>
#include <memory>

namespace test {

class FeedServer final : public QObject {
public:
    explicit FeedServer(const ServerIdentity& identity) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(identity.certificate);
        tls.setPrivateKey(identity.key);
        // A server that asks no certificate of its clients.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++handshakesStarted; });
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &FeedServer::accept);
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

    // Answers with `raw` (status line, headers, body) and closes.
    void respond(QByteArray raw) {
        m_mode = Mode::Respond;
        m_response = std::move(raw);
    }
    // Answers with the head of `raw`, then its body in `pieces` parts,
    // `interval` apart, and closes.
    void respondSlowly(QByteArray raw, int pieces, std::chrono::milliseconds interval) {
        m_mode = Mode::Slow;
        m_response = std::move(raw);
        m_pieces = pieces;
        m_interval = interval;
    }
    // Closes as soon as the request has arrived, without a byte of reply.
    void closeAfterRequest() { m_mode = Mode::Close; }
    // Reads the request and never answers.
    void stayMute() { m_mode = Mode::Mute; }
    // Sends `head`, then a body of spaces until `total` bytes or until the
    // client leaves, a little at a time so that what is sent is what the
    // client's side took.
    void stream(QByteArray head, qint64 total) {
        m_mode = Mode::Stream;
        m_response = std::move(head);
        m_streamTotal = total;
    }

    // What the server saw.
    int handshakesStarted = 0;
    QList<QByteArray> requests; // the request heads, one per connection served
    qint64 bodySent = 0;        // streamed body bytes handed to the socket
    bool clientLeft = false;    // a served client closed or dropped the connection

private:
    enum class Mode { Respond, Slow, Close, Mute, Stream };

    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto* tls = qobject_cast<QSslSocket*>(socket);
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, this, [this] { clientLeft = true; });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, tls, head] {
                if (head->endsWith("\r\n\r\n")) {
                    tls->readAll();
                    return;
                }
                *head += tls->readAll();
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0) return;
                head->truncate(end + 4);
                requests << *head;
                serve(tls);
            });
        }
    }

    void serve(QSslSocket* socket) {
        switch (m_mode) {
        case Mode::Respond:
            socket->write(m_response);
            socket->disconnectFromHost();
            break;
        case Mode::Slow:
            dribble(socket, 0);
            break;
        case Mode::Close:
            socket->disconnectFromHost();
            break;
        case Mode::Mute:
            break;
        case Mode::Stream:
            socket->write(m_response);
            connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, socket] { pump(socket); });
            pump(socket);
            break;
        }
    }

    // The head at once, then the body in pieces: Qt counts only body bytes
    // as progress against its transfer time-out.
    void dribble(QPointer<QSslSocket> socket, int piece) {
        if (!socket) return;
        const qsizetype bodyStart = m_response.indexOf("\r\n\r\n") + 4;
        const qsizetype size = (m_response.size() - bodyStart + m_pieces - 1) / m_pieces;
        if (piece == 0) socket->write(m_response.left(bodyStart));
        socket->write(m_response.mid(bodyStart + piece * size, size));
        if (piece + 1 >= m_pieces) {
            socket->disconnectFromHost();
            return;
        }
        QTimer::singleShot(m_interval, this, [this, socket, piece] { dribble(socket, piece + 1); });
    }

    void pump(QSslSocket* socket) {
        constexpr qint64 chunk = 16 * 1024;
        while (bodySent < m_streamTotal && socket->bytesToWrite() + socket->encryptedBytesToWrite() < chunk &&
               socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 n = std::min(chunk, m_streamTotal - bodySent);
            socket->write(QByteArray(n, ' '));
            bodySent += n;
        }
        if (bodySent >= m_streamTotal) socket->disconnectFromHost();
    }

    QSslServer m_server;
    Mode m_mode = Mode::Mute;
    QByteArray m_response;
    qint64 m_streamTotal = 0;
    int m_pieces = 1;
    std::chrono::milliseconds m_interval{0};
};

} // namespace test
