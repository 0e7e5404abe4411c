#pragma once
// The front door of a port of the service: the TLS port, or (without TLS and WebSockets) the
// control port. At most `maxConnections` connections are open at once (more are closed as they
// come); every connection is encrypted first (TLS ports), then the head of its first request is
// read without consuming it:
// - a WebSocket upgrade to "/ws/chat/" is vetted (`UpgradeVetter`) before any handshake
//   answer, so refusals are real HTTP statuses and a stalled handshake really stalls;
//   accepted ones are handed to a QWebSocketServer;
// - anything else is answered at once when `vetHead` refuses it or its announced body is over
//   the limit of its path, so such a body is never read; otherwise it waits until its whole
//   body is buffered and is then handed to the QHttpServer, which answers it. Each connection
//   carries one request ("Connection: close"), so every request passes through here.
//
// Thread contract: the owning thread only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

class QAbstractHttpServer;
class QSslSocket;
class QWebSocketServer;

namespace orvela::devserver {

// The request line and headers of an HTTP request (header names in lower case).
struct RequestHead {
    QByteArray method;
    QByteArray target;
    std::map<QByteArray, QByteArray> headers;
    qsizetype headLength = 0;  // bytes up to and including the empty line
    quint16 peerPort = 0;      // the client's port: tells a vetted upgrade's socket apart later

    [[nodiscard]] QByteArray header(const QByteArray& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? QByteArray() : it->second;
    }
    [[nodiscard]] QUrl url() const { return QUrl(QString::fromLatin1(target)); }
};

// Parses a complete head ("…\r\n\r\n"); none for malformed text.
[[nodiscard]] std::optional<RequestHead> parseRequestHead(const QByteArray& bytes);

// A complete HTTP/1.1 response that closes the connection; `body` is JSON unless told.
[[nodiscard]] QByteArray httpResponse(int status, const QByteArray& body,
                                      const QByteArray& contentType = QByteArrayLiteral("application/json"));
// An ApiErrorDetail body.
[[nodiscard]] QByteArray errorBody(const QString& code, const QString& detail = QString());

// What to do with a WebSocket upgrade request.
struct UpgradeVerdict {
    enum class Kind { accept, refuse, stall } kind = Kind::refuse;
    int status = 400;  // refuse
    QByteArray body;   // refuse
    int stallMs = 0;   // stall: hold the connection silently, then drop it

    static UpgradeVerdict accept() { return {Kind::accept, 0, {}, 0}; }
    static UpgradeVerdict refuse(int status, QByteArray body) {
        return {Kind::refuse, status, std::move(body), 0};
    }
    static UpgradeVerdict stall(int ms) { return {Kind::stall, 0, {}, ms}; }
};

class ConnectionGate final : public QObject {
    Q_OBJECT
public:
    using UpgradeVetter = std::function<UpgradeVerdict(const RequestHead&)>;

    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;
    static constexpr int kRequestTimeoutMs = 30000;
    static constexpr qint64 kMaxSwallowBytes = 64 * 1024 * 1024;

    // Refuses a request from its head alone (status and body), before any of its body is read.
    using HeadVetter = std::function<std::optional<std::pair<int, QByteArray>>(const RequestHead&)>;

    // `webSockets` none: no upgrade is accepted (the vetter is not asked).
    ConnectionGate(QAbstractHttpServer& http, QWebSocketServer* webSockets, UpgradeVetter vetter,
                   QObject* parent = nullptr);

    // Listens, with TLS when `configuration` is given; false with `error` set when the port is taken.
    bool listen(const QHostAddress& address, quint16 port,
                const std::optional<QSslConfiguration>& configuration, QString& error);
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] int openConnections() const { return open_; }

    // Largest accepted body for a request path.
    std::function<qsizetype(const QString& path)> bodyLimit = [](const QString&) {
        return qsizetype(64 * 1024);
    };
    HeadVetter vetHead = [](const RequestHead&) {
        return std::optional<std::pair<int, QByteArray>>();
    };
    int maxConnections = 64;

private:
    class Listener;
    void accept(qintptr handle);
    void adopt(QSslSocket* socket);
    void inspect(QSslSocket* socket);
    void release(QSslSocket* socket);
    void reject(QSslSocket* socket, int status, const QByteArray& body, qint64 unreadBody = 0);
    void handToHttp(QSslSocket* socket);
    void handToWebSockets(QSslSocket* socket);

    Listener* listener_;
    std::optional<QSslConfiguration> tls_;
    class Handoff;
    Handoff* handoff_;
    QAbstractHttpServer& http_;
    QWebSocketServer* webSockets_;
    UpgradeVetter vetter_;
    int open_ = 0;
    bool refusing_ = false;  // logged once per run of refusals
};

}  // namespace orvela::devserver
