#pragma once

// A small HTTPS server on 127.0.0.1 for the update-check tests, running on the
// test's own event loop. It reads one request head per connection and then
// answers as told: a raw HTTP response, a close, silence, or a body streamed
// until the client leaves. Free of GoogleTest.

#include "helpers/update-feed/FeedCertificates.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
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
    enum class Mode { Respond, Close, Mute, Stream };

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
};

} // namespace test
