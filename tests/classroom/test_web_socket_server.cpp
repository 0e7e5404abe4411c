/*
 * Serves WebSocket connections over TLS on loopback, doing the HTTP upgrade and the framing by
 * hand so each test can script its peer. For each pending connection the server makes a
 * TestWebSocketPeer, gives it the next queued handshake mode and records it. The peer buffers
 * bytes until the request header ends, answers it, and then passes the rest through a server-role
 * FrameReader, recording or answering each frame. Tests drive peers through their public fields
 * and send methods; the server holds peers by QPointer, so deleted ones read as null.
 */
#include "tests/classroom/test_web_socket_server.h"

#include "tests/classroom/test_tls.h"

#include <QCryptographicHash>
#include <QHostAddress>

#include <stdexcept>

namespace orvela::testing {

namespace ws = classroom::ws;

TestWebSocketPeer::TestWebSocketPeer(QSslSocket* socket, QObject* parent) : QObject(parent), socket_(socket) {
    socket_->setParent(this);
    connect(socket_, &QSslSocket::readyRead, this, &TestWebSocketPeer::onReadyRead);
    connect(socket_, &QSslSocket::disconnected, this, [this] { disconnected = true; });
    // Bytes that arrived before readyRead was connected would otherwise wait until more data came.
    if (socket_->bytesAvailable() > 0)
        onReadyRead();
}

void TestWebSocketPeer::onReadyRead() {
    const QByteArray bytes = socket_->readAll();
    if (!upgraded) {
        buffer_ += bytes;
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        // A stalled handshake keeps buffering and never answers, which leaves the client waiting
        // on its upgrade; an unfinished header simply waits for more bytes.
        if (end < 0 || handshake == Handshake::stall)
            return;
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        // Bytes after the blank line may already be the client's first frames; they go to the
        // frame reader once the upgrade is sent.
        const QByteArray rest = buffer_.mid(end + 4);
        buffer_.clear();
        // The second space-separated word of the request line, so "GET /ws/chat/?ct=x HTTP/1.1"
        // gives "/ws/chat/?ct=x".
        requestTarget = lines.value(0).split(' ').value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Lines are split on '\n' only, so trimmed() removes each trailing '\r'; lines with no
            // colon, or a colon first, are skipped.
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        if (handshake == Handshake::refuse) {
            socket_->write(
                "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket_->disconnectFromHost();
            return;
        }
        // The accept value the WebSocket handshake requires: base64 of the SHA-1 of the client's
        // key joined to the fixed protocol GUID.
        const QByteArray accept = QCryptographicHash::hash(headers.value("sec-websocket-key") +
                                                               "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                           QCryptographicHash::Sha1)
                                      .toBase64();
        socket_->write(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            accept + "\r\n\r\n");
        upgraded = true;
        // Emitted before any leftover frames are parsed, so listeners see the upgrade before the
        // first messages.
        emit upgradedNow();
        if (rest.isEmpty())
            return;
        reader_.append(rest);
    } else {
        reader_.append(bytes);
    }
    // Handles every complete frame in order; a partial frame stays in the reader until more bytes
    // arrive.
    while (std::optional<ws::Frame> frame = reader_.next()) {
        switch (frame->opcode) {
            case ws::Opcode::binary:
                binaryMessages << frame->payload;
                break;
            case ws::Opcode::text:
                textMessages << QString::fromUtf8(frame->payload);
                break;
            case ws::Opcode::ping:
                ++pings;
                if (answerPings)
                    sendRaw(ws::encodeFrame(ws::Opcode::pong, frame->payload));
                break;
            case ws::Opcode::close: {
                // Only the first close is echoed, and with just its two code bytes, so an empty
                // close body is echoed empty; frames after it are not read.
                const bool answering = !receivedClose;
                receivedClose = ws::parseClosePayload(frame->payload);
                if (answering)
                    sendRaw(ws::encodeFrame(ws::Opcode::close, frame->payload.left(2)));
                socket_->disconnectFromHost();
                return;
            }
            default:
                break;
        }
    }
}

void TestWebSocketPeer::sendBinary(const QByteArray& data) {
    sendRaw(ws::encodeFrame(ws::Opcode::binary, data));
}

void TestWebSocketPeer::sendText(const QString& text) {
    sendRaw(ws::encodeFrame(ws::Opcode::text, text.toUtf8()));
}

void TestWebSocketPeer::sendRaw(const QByteArray& bytes) {
    // Writes after the connection is gone are dropped, so tests can send without checking the
    // state.
    if (socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(bytes);
}

void TestWebSocketPeer::sendClose(std::optional<int> code, const QString& reason) {
    sendRaw(ws::encodeFrame(ws::Opcode::close, ws::closePayload(code, reason)));
}

void TestWebSocketPeer::drop() {
    // Flushing first pushes out what was already written; abort then cuts TCP without a close
    // frame or a TLS shutdown.
    socket_->flush();
    socket_->abort();
}

void TestWebSocketPeer::closeTcp() {
    socket_->disconnectFromHost();
}

TestWebSocketServer::TestWebSocketServer() {
    server_.setSslConfiguration(testTls().serverConfiguration());
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // QSslServer hands out QSslSocket objects, so the cast holds; the peer takes the
            // socket and belongs to the server.
            auto* peer = new TestWebSocketPeer(static_cast<QSslSocket*>(socket), this);
            peer->handshake =
                handshakes.isEmpty() ? TestWebSocketPeer::Handshake::accept : handshakes.takeFirst();
            peers << peer;
            ++connections;
        }
    });
    if (!server_.listen(QHostAddress::LocalHost))
        throw std::runtime_error("cannot listen on loopback");
}

QUrl TestWebSocketServer::baseUrl() const {
    return QUrl(QStringLiteral("https://localhost:%1").arg(port()));
}

TestWebSocketPeer* TestWebSocketServer::lastUpgraded() const {
    // Searches from newest to oldest; peers deleted meanwhile read as null and are skipped.
    for (auto it = peers.crbegin(); it != peers.crend(); ++it) {
        if (*it && (*it)->upgraded)
            return *it;
    }
    return nullptr;
}

int TestWebSocketServer::upgradedCount() const {
    int count = 0;
    for (const auto& peer : peers) count += (peer && peer->upgraded) ? 1 : 0;
    return count;
}

}  // namespace orvela::testing
