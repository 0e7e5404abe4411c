/*
 * Runs a client WebSocket connection over a QSslSocket as a state machine (idle, connecting, open,
 * closing, ended). open() checks the URL and headers, starts the handshake timer and connects;
 * onEncrypted() writes the HTTP upgrade request, readHandshakeResponse() checks the answer and
 * switches to open, and readFrames() then feeds socket bytes through the FrameReader and
 * dispatches each frame. Timers from the Options scheduler bound the handshake, drive pings and
 * bound a close this side started. Each finish method acts only in states it accepts and sets
 * ended, so at most one of openFailed, failed or closed is emitted.
 */
#include "app/classroom/web_socket_transport.h"

#include <QRandomGenerator>

namespace orvela::classroom {

namespace {

// Upper bound on bytes buffered while waiting for the blank line that ends the upgrade answer;
// past it the attempt fails instead of the buffer growing without end.
constexpr qsizetype kMaxHandshakeResponse = 16 * 1024;

// A fresh 4-byte mask for each outgoing frame: byte i takes bits 8i to 8i+7 of one system random
// word, so 0x11223344 gives the bytes 44 33 22 11.
ws::MaskKey randomMask() {
    ws::MaskKey key;
    const quint32 bits = QRandomGenerator::system()->generate();
    for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return key;
}

// Rejects text that could end a header line early and add further lines to the request.
bool hasLineBreak(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n');
}

}  // namespace

// The reader takes the message size limit from options_, which works because options_ is declared,
// and so initialised, before reader_.
WebSocketTransport::WebSocketTransport(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      reader_(ws::FrameReader::Role::client, options_.maxMessageSize) {}

// releaseSocket() detaches the socket from this object before aborting it, so destruction emits
// nothing.
WebSocketTransport::~WebSocketTransport() {
    releaseSocket();
}

void WebSocketTransport::open(const QUrl& url, const QList<Header>& headers) {
    // A transport opens once: any state other than idle breaks the precondition, caught by the
    // assert in debug builds.
    Q_ASSERT(state_ == State::idle);
    state_ = State::connecting;
    url_ = url;
    headers_ = headers;

    // The limit covers everything up to the upgrade answer: TCP, TLS and HTTP.
    handshakeTimer_ = options_.scheduler->schedule(options_.handshakeTimeout, [this] {
        // The timer is already armed when the checks below run, and finishOpenFailed ignores it
        // once the state has left connecting.
        finishOpenFailed(QStringLiteral("the opening handshake did not complete within %1 ms")
                             .arg(options_.handshakeTimeout.count()));
    });

    // A failing check calls finishOpenFailed while still connecting, so openFailed is emitted
    // synchronously from inside open() and the timer is cancelled by releaseSocket.
    if (url.scheme() != QLatin1String("wss") || url.host().isEmpty()) {
        finishOpenFailed(QStringLiteral("not a wss URL"));
        return;
    }
    for (const auto& [name, value] : headers) {
        if (hasLineBreak(name) || hasLineBreak(value) || name.contains(':')) {
            finishOpenFailed(QStringLiteral("a request header holds a line break or colon"));
            return;
        }
    }

    // Parented to the transport; releaseSocket normally takes it away earlier through deleteLater.
    socket_ = new QSslSocket(this);
    socket_->setSslConfiguration(options_.ssl);
    connect(socket_, &QSslSocket::encrypted, this, &WebSocketTransport::onEncrypted);
    connect(socket_, &QSslSocket::readyRead, this, &WebSocketTransport::onReadyRead);
    connect(socket_, &QSslSocket::disconnected, this, &WebSocketTransport::onDisconnected);
    connect(socket_, &QSslSocket::errorOccurred, this, &WebSocketTransport::onSocketError);
    connect(socket_, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Verification stays on: any error ends the attempt.
        QStringList texts;
        for (const auto& e : errors) texts << e.errorString();
        finishOpenFailed(QStringLiteral("TLS: ") + texts.join(QStringLiteral("; ")));
    });
    // port(443) gives 443 when the URL names no port; the TCP connect and TLS handshake end in
    // encrypted() or sslErrors/errorOccurred.
    socket_->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
}

void WebSocketTransport::onEncrypted() {
    // A late encrypted() after the attempt timed out or failed is ignored.
    if (state_ != State::connecting)
        return;
    // 16 random bytes, base64-encoded to a 24-character key; key_ is kept because
    // checkHandshakeAnswer receives it along with the answer head.
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 4);
    key_ = nonce.toBase64();

    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url_.hasQuery())
        target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal host contains colons and must be bracketed in Host: ::1 becomes [::1].
    if (host.contains(':'))
        host = '[' + host + ']';
    // The port is named only when the URL names one, so an implicit 443 gives a bare host.
    if (url_.port() != -1)
        host += ':' + QByteArray::number(url_.port());

    QByteArray request = "GET " + target + " HTTP/1.1\r\n";
    request += "Host: " + host + "\r\n";
    request += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    request += "Sec-WebSocket-Key: " + key_ + "\r\n";
    request += "Sec-WebSocket-Version: 13\r\n";
    // These headers passed the line-break and colon checks in open().
    for (const auto& [name, value] : headers_) request += name + ": " + value + "\r\n";
    request += "\r\n";
    socket_->write(request);
}

void WebSocketTransport::onReadyRead() {
    // socket_ is null once released.
    if (!socket_)
        return;
    if (state_ == State::connecting) {
        readHandshakeResponse();
        return;
    }
    if (state_ == State::open || state_ == State::closing) {
        reader_.append(socket_->readAll());
        readFrames();
        return;
    }
    // In any other state incoming bytes are drained and dropped.
    socket_->readAll();
}

void WebSocketTransport::readHandshakeResponse() {
    // The answer may arrive in pieces; bytes accumulate until the blank line ending the HTTP head.
    handshakeBuffer_ += socket_->readAll();
    const qsizetype end = handshakeBuffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        // Checked only while the terminator is missing, so a long head whose end has already
        // arrived is still parsed.
        if (handshakeBuffer_.size() > kMaxHandshakeResponse)
            finishOpenFailed(QStringLiteral("oversized handshake answer"));
        return;
    }
    const QByteArray head = handshakeBuffer_.left(end);
    // Bytes after the head may already be the server's first frames; they are fed to the reader
    // after opened().
    const QByteArray rest = handshakeBuffer_.mid(end + 4);
    handshakeBuffer_.clear();
    // A returned text is the refusal reason; an empty optional means the answer was accepted.
    if (const std::optional<QString> refused = ws::checkHandshakeAnswer(head, key_)) {
        finishOpenFailed(*refused);
        return;
    }

    handshakeTimer_.reset();
    state_ = State::open;
    schedulePing();
    // A handler of opened() may delete or close the transport; the QPointer and state check keep
    // the method from touching freed memory or reading frames in a changed state.
    QPointer<WebSocketTransport> self(this);
    emit opened();
    if (!self || state_ != State::open)
        return;
    if (!rest.isEmpty()) {
        reader_.append(rest);
        readFrames();
    }
}

void WebSocketTransport::readFrames() {
    QPointer<WebSocketTransport> self(this);
    // Checked on every pass because messageReceived handlers may delete or close the transport.
    while (self && (state_ == State::open || state_ == State::closing)) {
        std::optional<ws::Frame> frame = reader_.next();
        // No complete frame yet, or a protocol error; on error the reader's own close code goes to
        // finishFailed.
        if (!frame) {
            if (reader_.failed())
                finishFailed(reader_.errorCloseCode(), reader_.error());
            return;
        }
        // Any frame shows the link is alive.
        awaitingPong_ = false;
        switch (frame->opcode) {
            case ws::Opcode::text:
            case ws::Opcode::binary:
                // While closing, data frames are still consumed but no longer delivered.
                if (state_ == State::open)
                    emit messageReceived(frame->payload, frame->opcode == ws::Opcode::binary);
                break;
            case ws::Opcode::ping:
                // Pings are answered with the same payload, and only while open.
                if (state_ == State::open)
                    sendFrame(ws::Opcode::pong, frame->payload);
                break;
            case ws::Opcode::pong:
            // Pongs have already done their work by clearing awaitingPong_ above; continuation
            // frames are ignored here.
            case ws::Opcode::continuation:
                break;
            case ws::Opcode::close: {
                const std::optional<ws::CloseFrame> peer = ws::parseClosePayload(frame->payload);
                if (!peer) {
                    finishFailed(ws::kCloseProtocolError, QStringLiteral("malformed close frame"));
                    return;
                }
                // Answer the peer's close (echoing its code) unless this side started the close.
                if (!sentClose_)
                    sendFrame(ws::Opcode::close, ws::closePayload(peer->code, QString()));
                // Detached first so that the disconnected() from disconnectFromHost does not
                // reenter onDisconnected; finishClosed releases the socket only if it is already
                // unconnected.
                socket_->disconnect(this);
                socket_->disconnectFromHost();
                // Reports the peer's code and reason, even when this side sent its own close
                // first.
                finishClosed(peer->code, peer->reason);
                return;
            }
        }
    }
}

bool WebSocketTransport::sendBinary(const QByteArray& data) {
    if (state_ != State::open)
        return false;
    sendFrame(ws::Opcode::binary, data);
    return true;
}

void WebSocketTransport::sendFrame(ws::Opcode opcode, const QByteArray& payload) {
    // Each frame gets its own random mask; once the socket is released, writes are silently
    // dropped.
    if (socket_)
        socket_->write(ws::encodeFrame(opcode, payload, randomMask()));
}

void WebSocketTransport::close(int code, const QString& reason) {
    switch (state_) {
        case State::idle:
        case State::connecting:
            // Before the connection is open, closing is a silent abort: no openFailed follows.
            abort();
            return;
        case State::open:
            state_ = State::closing;
            pingTimer_.reset();
            // Remembered so that later paths know a close went out and can report this code if the
            // peer never answers.
            sentClose_ = ws::CloseFrame{code, reason};
            sendFrame(ws::Opcode::close, ws::closePayload(code, reason));
            // Out now: a close as the program ends is followed by no turn of the event loop
            // that would write it later, and the service would see the connection drop.
            if (socket_)
                socket_->flush();
            // If the peer's close frame does not arrive within closeTimeout, the socket is dropped
            // and closed carries this side's own code and reason.
            closeTimer_ = options_.scheduler->schedule(options_.closeTimeout, [this] {
                const ws::CloseFrame own = *sentClose_;
                releaseSocket();
                finishClosed(own.code, own.reason);
            });
            return;
        // Repeated calls after the first close are no-ops.
        case State::closing:
        case State::ended:
            return;
    }
}

// Works from any state, also while connecting, and leaves the state ended without a signal.
void WebSocketTransport::abort() {
    releaseSocket();
    state_ = State::ended;
}

void WebSocketTransport::schedulePing() {
    // One-shot; onPingDue reschedules while open, so one ping call is pending at a time.
    pingTimer_ = options_.scheduler->schedule(options_.pingInterval, [this] { onPingDue(); });
}

void WebSocketTransport::onPingDue() {
    if (state_ != State::open)
        return;
    // Still set since the last ping, so no frame of any kind arrived in between. With the default
    // 30 s interval, a link is declared dead 30 to 60 s after its last frame.
    if (awaitingPong_) {
        releaseSocket();
        finishClosed(ws::kCloseAbnormal, QStringLiteral("no answer to ping"));
        return;
    }
    awaitingPong_ = true;
    sendFrame(ws::Opcode::ping, QByteArray());
    schedulePing();
}

void WebSocketTransport::readBuffered() {
    // The peer's last frames (often its close frame) can still sit in the socket's buffer when
    // the disconnect is reported; they decide how the connection ended.
    if (socket_ && socket_->bytesAvailable() > 0 && (state_ == State::open || state_ == State::closing)) {
        // This may emit messages or finish the connection, so callers check afterwards that the
        // object and its state survived.
        onReadyRead();
    }
}

void WebSocketTransport::onDisconnected() {
    QPointer<WebSocketTransport> self(this);
    readBuffered();
    if (!self)
        return;
    switch (state_) {
        case State::connecting:
            finishOpenFailed(QStringLiteral("the server closed the connection during the handshake"));
            return;
        case State::open:
            // Open with no close frame seen: reported with kCloseAbnormal and no reason.
            finishClosed(ws::kCloseAbnormal, QString());
            return;
        case State::closing: {
            // The state closing is set only in close(), right before sentClose_, so dereferencing
            // is valid here; the peer dropped without answering and this side's own code is
            // reported.
            const ws::CloseFrame own = *sentClose_;
            finishClosed(own.code, own.reason);
            return;
        }
        case State::idle:
        case State::ended:
            return;
    }
}

void WebSocketTransport::onSocketError(QAbstractSocket::SocketError error) {
    if (!socket_)
        return;
    // A remote close shows up as disconnected() too; that path reports it.
    if (error == QAbstractSocket::RemoteHostClosedError &&
        socket_->state() != QAbstractSocket::UnconnectedState)
        return;
    QPointer<WebSocketTransport> self(this);
    readBuffered();
    if (!self || !socket_)
        return;
    // Read now, while socket_ still exists; every finish method releases it.
    const QString text = socket_->errorString();
    switch (state_) {
        case State::connecting:
            finishOpenFailed(text);
            return;
        case State::open:
            // A remote close on a socket already unconnected counts as a drop, and any other error
            // as a failure.
            if (error == QAbstractSocket::RemoteHostClosedError) {
                finishClosed(ws::kCloseAbnormal, QString());
            } else {
                finishFailed(ws::kCloseAbnormal, text);
            }
            return;
        case State::closing:
            // While closing, any error ends like a disconnect, with this side's close code.
            onDisconnected();
            return;
        case State::idle:
        case State::ended:
            return;
    }
}

// Acts only while connecting, so a late timer, TLS error or disconnect after the attempt has ended
// emits nothing more.
void WebSocketTransport::finishOpenFailed(const QString& reason) {
    if (state_ != State::connecting)
        return;
    releaseSocket();
    state_ = State::ended;
    emit openFailed(reason);
}

void WebSocketTransport::finishFailed(int closeCode, const QString& reason) {
    if (state_ != State::open && state_ != State::closing)
        return;
    // A protocol error is sent to the peer as a close frame and flushed before the abort. This is
    // skipped for kCloseAbnormal and when a close has already gone out.
    if (socket_ && closeCode != ws::kCloseAbnormal && !sentClose_) {
        sendFrame(ws::Opcode::close, ws::closePayload(closeCode, QString()));
        socket_->flush();
    }
    releaseSocket();
    state_ = State::ended;
    emit failed(reason);
}

void WebSocketTransport::finishClosed(std::optional<int> code, const QString& reason) {
    if (state_ != State::open && state_ != State::closing)
        return;
    // Timers are cancelled here too because this path may keep the socket, and so skip
    // releaseSocket.
    state_ = State::ended;
    handshakeTimer_.reset();
    pingTimer_.reset();
    closeTimer_.reset();
    // A socket still disconnecting is left in place; one already unconnected is released.
    if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState)
        releaseSocket();
    emit closed(code, reason);
}

// Can be called repeatedly: timers are cancelled each time, and the socket part runs once because
// socket_ is swapped to null.
void WebSocketTransport::releaseSocket() {
    handshakeTimer_.reset();
    pingTimer_.reset();
    closeTimer_.reset();
    if (!socket_)
        return;
    QSslSocket* socket = std::exchange(socket_, nullptr);
    // Detached before abort so that abort's own signals do not reach the handlers; deleteLater
    // because this may run inside one of the socket's signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

}  // namespace orvela::classroom
