/*
 * Takes raw connections itself instead of letting the HTTP server listen: caps how many are open,
 * optionally completes TLS, then peeks at the first request head without consuming it. Based on
 * that head, it either answers with a hand-written HTTP response, lets the upgrade vetter decide
 * on a WebSocket upgrade and passes the socket to QWebSocketServer, or waits for the whole body
 * and passes the socket to the HTTP server through a loopback `Handoff` server. A `Pending` child
 * object with a timer marks each socket the gate still owns. Deleting it stops that socket's
 * deadline and makes `inspect` ignore later reads. Every handover drops the gate's own slots and
 * re-emits `readyRead` in a queued call, so the new owner sees bytes that are already buffered.
 */
#include "devserver/devserver_gate.h"

#include "devserver/devserver_log.h"

#include <QAbstractHttpServer>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocketServer>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace orvela::devserver {

namespace {
// Codes not listed get the generic phrase "Status"; the status number is what clients act on.
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Lives as a child of a socket while the gate still owns it; its end stops the clock.
class Pending final : public QObject {
public:
    // Because `Pending` lacks `Q_OBJECT`, this object name is how `pendingOf` finds it.
    static constexpr const char* kName = "orvela-gate-pending";
    // As the socket's child, it is deleted with the socket; its timer is a member, so deleting it
    // also stops the deadline.
    explicit Pending(QSslSocket* socket) : QObject(socket) {
        setObjectName(QLatin1String(kName));
        timer.setSingleShot(true);
    }
    QTimer timer;
};

// (Pending has no meta-object of its own, so it is found by name.)
Pending* pendingOf(QSslSocket* socket) {
    // Returns null once the gate has let go of the socket; the cast relies on only `Pending`
    // objects carrying this name.
    return static_cast<Pending*>(
        socket->findChild<QObject*>(QLatin1String(Pending::kName), Qt::FindDirectChildrenOnly));
}
}  // namespace

std::optional<RequestHead> parseRequestHead(const QByteArray& bytes) {
    // Lines are split on `\n` and trimmed, which strips the `\r`; `headLength` is the whole input,
    // blank line included.
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    RequestHead head;
    head.headLength = bytes.size();
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // Needs exactly three parts, as in "GET /state HTTP/1.1"; a target that is not an origin-form
    // path is malformed.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !requestLine[1].startsWith('/'))
        return std::nullopt;
    head.method = requestLine[0];
    head.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with the colon first, makes the head malformed.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Repeated headers are joined: two "Content-Length: 5" lines become "5, 5", which
        // `inspect` then refuses as an invalid length.
        auto [it, inserted] = head.headers.emplace(name, value);
        if (!inserted)
            it->second += ", " + value;
    }
    return head;
}

QByteArray httpResponse(int status, const QByteArray& body, const QByteArray& contentType) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    // The content type is sent only with a body; every response closes the connection.
    if (!body.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

QByteArray errorBody(const QString& code, const QString& detail) {
    nlohmann::ordered_json body = {{"code", code.toStdString()}};
    // An empty detail becomes JSON null; "code" always comes first.
    body["detail"] =
        detail.isEmpty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(detail.toStdString());
    return QByteArray::fromStdString(body.dump());
}

class ConnectionGate::Listener final : public QTcpServer {
public:
    explicit Listener(ConnectionGate& gate) : QTcpServer(&gate), gate_(gate) {}

protected:
    // Each new descriptor goes to the gate before any socket object wraps it.
    void incomingConnection(qintptr handle) override { gate_.accept(handle); }

private:
    ConnectionGate& gate_;
};

class ConnectionGate::Handoff final : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
    // Sockets reach the HTTP server only through this queue, never through an accepted connection.
    void hand(QTcpSocket* socket) { addPendingConnection(socket); }

protected:
    // Listens only so that the HTTP server's bookkeeping is satisfied; nobody may connect.
    void incomingConnection(qintptr handle) override {
        QTcpSocket intruder;
        // Anything that connects to the loopback hand-off port is dropped at once.
        if (intruder.setSocketDescriptor(handle))
            intruder.abort();
    }
};

ConnectionGate::ConnectionGate(QAbstractHttpServer& http, QWebSocketServer* webSockets, UpgradeVetter vetter,
                               QObject* parent)
    : QObject(parent),
      listener_(new Listener(*this)),
      handoff_(new Handoff(this)),
      http_(http),
      webSockets_(webSockets),
      vetter_(std::move(vetter)) {}

bool ConnectionGate::listen(const QHostAddress& address, quint16 port,
                            const std::optional<QSslConfiguration>& configuration, QString& error) {
    // Stored before listening, so every accepted connection sees the TLS setting.
    tls_ = configuration;
    if (!listener_->listen(address, port)) {
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(address.toString())
                    .arg(port)
                    .arg(listener_->errorString());
        return false;
    }
    // Port 0 lets the system pick a free loopback port; the HTTP server is bound only after that
    // succeeds.
    if (!handoff_->listen(QHostAddress::LocalHost, 0)) {
        error = QStringLiteral("cannot open the internal hand-off port: %1").arg(handoff_->errorString());
        return false;
    }
    http_.bind(handoff_);
    return true;
}

quint16 ConnectionGate::port() const {
    return listener_->serverPort();
}

void ConnectionGate::accept(qintptr handle) {
    // Over the limit, the descriptor is wrapped only to abort it; `refusing_` logs the first
    // refusal of a run and is cleared by the next accepted connection.
    if (open_ >= maxConnections) {
        QTcpSocket refused;
        if (refused.setSocketDescriptor(handle))
            refused.abort();
        if (!std::exchange(refusing_, true))
            logLine(QStringLiteral("Refusing connections on port %1: %2 are open").arg(port()).arg(open_));
        return;
    }
    refusing_ = false;
    // Plain connections are QSslSocket too, left unencrypted, so the later steps handle a single
    // socket type.
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Counted until the socket is gone, whoever owns it by then (the HTTP or WebSocket server).
    // The listener is the context: the hand-off drops every connection to the gate itself.
    ++open_;
    connect(socket, &QObject::destroyed, listener_, [this] { --open_; });
    if (!tls_) {
        adopt(socket);
        return;
    }
    // This first `Pending` bounds the TLS handshake; it is deleted on `encrypted`, and `adopt`
    // starts a fresh deadline for the request, so each step gets `kRequestTimeoutMs`.
    auto* pending = new Pending(socket);
    connect(&pending->timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    pending->timer.start(kRequestTimeoutMs);
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        delete pendingOf(socket);
        adopt(socket);
    });
    connect(socket, &QSslSocket::sslErrors, this, [socket](const QList<QSslError>& errors) {
        logLine(QStringLiteral("TLS handshake with %1 failed: %2")
                    .arg(socket->peerAddress().toString(),
                         errors.isEmpty() ? QString() : errors.first().errorString()));
    });
    connect(socket, &QSslSocket::disconnected, this, [socket] { socket->deleteLater(); });
    socket->setSslConfiguration(*tls_);
    socket->startServerEncryption();
}

void ConnectionGate::adopt(QSslSocket* socket) {
    auto* pending = new Pending(socket);
    connect(&pending->timer, &QTimer::timeout, socket, [socket] {
        logLine(QStringLiteral("Dropped a connection from %1 that sent no complete request in time")
                    .arg(socket->peerAddress().toString()));
        socket->abort();
    });
    pending->timer.start(kRequestTimeoutMs);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { inspect(socket); });
    connect(socket, &QSslSocket::disconnected, this, [socket] { socket->deleteLater(); });
    // Bytes that arrived along with the handshake raise no new `readyRead`, so they are inspected
    // now.
    if (socket->bytesAvailable() > 0)
        inspect(socket);
}

void ConnectionGate::inspect(QSslSocket* socket) {
    // No `Pending` means the socket was already rejected or handed over; late reads are not the
    // gate's.
    if (!pendingOf(socket))
        return;
    // Peeking leaves every byte in the socket for the HTTP or WebSocket server; the extra 4 bytes
    // make room for the terminator after a head of exactly `kMaxHeadBytes`.
    const QByteArray start = socket->peek(kMaxHeadBytes + 4);
    const qsizetype end = start.indexOf("\r\n\r\n");
    if (end < 0) {
        // A shorter head with no terminator yet just waits for more data under the deadline.
        if (start.size() > kMaxHeadBytes)
            reject(socket, 431, errorBody(QStringLiteral("HEADERS_TOO_LARGE")));
        return;
    }
    auto head = parseRequestHead(start.left(end + 4));
    if (!head) {
        reject(socket, 400, errorBody(QStringLiteral("MALFORMED_REQUEST"), QStringLiteral("请求格式错误")));
        return;
    }
    head->peerPort = socket->peerPort();
    // The path is not checked here; the vetter sees the whole head and decides.
    if (webSockets_ && head->header("upgrade").toLower().contains("websocket")) {
        const UpgradeVerdict verdict = vetter_(*head);
        switch (verdict.kind) {
            case UpgradeVerdict::Kind::accept:
                handToWebSockets(socket);
                return;
            case UpgradeVerdict::Kind::refuse:
                reject(socket, verdict.status, verdict.body);
                return;
            case UpgradeVerdict::Kind::stall:
                // Once released, the socket has no gate slots and no deadline, so it stays silent
                // until `stallMs` passes.
                release(socket);
                QTimer::singleShot(verdict.stallMs, socket, [socket] { socket->abort(); });
                return;
        }
    }
    // A chunked body has no known length up front, so it cannot be held to the path's limit.
    if (!head->header("transfer-encoding").isEmpty()) {
        reject(socket, 411,
               errorBody(QStringLiteral("LENGTH_REQUIRED"), QStringLiteral("请求须带 Content-Length")));
        return;
    }
    const QByteArray lengthText = head->header("content-length");
    bool ok = true;
    // A missing length counts as 0; text such as "12abc" fails to convert and is answered with
    // 400.
    const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    if (!ok || length < 0) {
        reject(socket, 400,
               errorBody(QStringLiteral("MALFORMED_REQUEST"), QStringLiteral("Content-Length 无效")));
        return;
    }
    const QString path = head->url().path();
    if (const auto refusal = vetHead(*head)) {
        // The last argument is the body still in flight: with a 200-byte head, a length of 1000
        // and 500 bytes buffered, 700 bytes remain to be swallowed.
        reject(socket, refusal->first, refusal->second, head->headLength + length - socket->bytesAvailable());
        return;
    }
    if (length > bodyLimit(path)) {
        logLine(QStringLiteral("Refused a body of %1 bytes for %2").arg(length).arg(path));
        reject(socket, 413, errorBody(QStringLiteral("PAYLOAD_TOO_LARGE"), QStringLiteral("请求内容过大")),
               head->headLength + length - socket->bytesAvailable());
        return;
    }
    const qint64 total = head->headLength + length;
    // The rest of the body is still coming; the deadline keeps running.
    if (socket->bytesAvailable() < total)
        return;
    // More than one request's bytes means a second request was pipelined behind the first.
    if (socket->bytesAvailable() > total) {
        reject(socket, 400, errorBody(QStringLiteral("PIPELINING_NOT_SUPPORTED")));
        return;
    }
    handToHttp(socket);
}

void ConnectionGate::release(QSslSocket* socket) {
    delete pendingOf(socket);
    // Only the gate's own connections are dropped; the socket deletes itself once disconnected.
    socket->disconnect(this);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

void ConnectionGate::reject(QSslSocket* socket, int status, const QByteArray& body, qint64 unreadBody) {
    release(socket);
    socket->write(httpResponse(status, body));
    // Closes the socket after at most 10 seconds, however much is still being swallowed.
    QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
    // Clients read an answer only after they have sent their body: swallow a refused one
    // (up to a bound) before closing, so the answer is not lost to a reset.
    const qint64 toSwallow = std::min<qint64>(unreadBody, kMaxSwallowBytes) + socket->bytesAvailable();
    if (unreadBody <= 0) {
        // `disconnectFromHost` still sends the answer written above before closing.
        socket->disconnectFromHost();
        return;
    }
    auto swallowed = std::make_shared<qint64>(0);
    const auto swallow = [socket, swallowed, toSwallow] {
        *swallowed += socket->skip(socket->bytesAvailable());
        if (*swallowed >= toSwallow)
            socket->disconnectFromHost();
    };
    // Connected with the socket as context, so this reaches nothing once the socket is gone.
    connect(socket, &QSslSocket::readyRead, socket, swallow);
    swallow();
}

void ConnectionGate::handToHttp(QSslSocket* socket) {
    delete pendingOf(socket);
    socket->disconnect(this);
    // One request per connection: close once the answer is on its way.
    connect(socket, &QSslSocket::bytesWritten, socket, [socket] {
        // Both the plain and the encrypted buffers must be empty before the answer has left.
        if (socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0)
            socket->disconnectFromHost();
    });
    handoff_->hand(socket);
    // The `readyRead` for the buffered request has already been used by the gate; this queued copy
    // fires after the new owner has connected, so it reads the request.
    QMetaObject::invokeMethod(
        socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
}

void ConnectionGate::handToWebSockets(QSslSocket* socket) {
    delete pendingOf(socket);
    socket->disconnect(this);
    // The WebSocket server gets the same queued `readyRead` below, for the upgrade request already
    // in the buffer.
    webSockets_->handleConnection(socket);
    QMetaObject::invokeMethod(
        socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
}

}  // namespace orvela::devserver
