#pragma once
// The front door of the service's one TLS port. Every connection is encrypted first
// (QSslServer), then the head of its first request is read without consuming it:
// - a WebSocket upgrade to "/ws/chat/" is vetted (`UpgradeVetter`) before any handshake
//   answer, so refusals are real HTTP statuses and a stalled handshake really stalls;
//   accepted ones are handed to a QWebSocketServer;
// - anything else waits until its whole body is buffered (within the size limit of its
//   path) and is then handed to the QHttpServer, which answers it. Each connection
//   carries one request ("Connection: close"), so every request passes through here.
//
// Thread contract: the owning thread only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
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

    ConnectionGate(QAbstractHttpServer& http, QWebSocketServer& webSockets, UpgradeVetter vetter,
                   QObject* parent = nullptr);

    // Listens with TLS; false with `error` set when the port is taken.
    bool listen(const QHostAddress& address, quint16 port, const QSslConfiguration& configuration,
                QString& error);
    [[nodiscard]] quint16 port() const;

    // Largest accepted body for a request path.
    std::function<qsizetype(const QString& path)> bodyLimit = [](const QString&) {
        return qsizetype(64 * 1024);
    };

private:
    void adopt(QSslSocket* socket);
    void inspect(QSslSocket* socket);
    void release(QSslSocket* socket);
    void reject(QSslSocket* socket, int status, const QByteArray& body, qint64 unreadBody = 0);
    void handToHttp(QSslSocket* socket);
    void handToWebSockets(QSslSocket* socket);

    QSslServer tls_;
    class Handoff;
    Handoff* handoff_;
    QAbstractHttpServer& http_;
    QWebSocketServer& webSockets_;
    UpgradeVetter vetter_;
};

}  // namespace orvela::devserver
