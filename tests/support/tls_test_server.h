#pragma once
// Test-only TLS material and a small HTTPS/1.1 server on 127.0.0.1 for client tests.
//
// TestPki makes, once per process and with the openssl command, a throw-away CA with a
// server certificate for localhost/127.0.0.1, and a second, untrusted CA with its own
// server certificate. Clients trust the first CA the way the application does: through an
// extra CA file, with verification on.
//
//   TlsTestServer server;
//   server.setHandler([](const HttpRequest& r) { return HttpReply{.status = 200, .body = "{}"}; });
//   ApiClient api("/api", server.baseUrl(), ApiClient::defaultHttpClientFactory(), server.clientTls());

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

class QSslServer;
class QTcpSocket;

namespace orvela::testing {

struct TestPki {
    QString caFile;          // the trusted test CA (PEM)
    QString serverCertFile;  // localhost, 127.0.0.1; signed by caFile
    QString serverKeyFile;
    QString untrustedCertFile;  // localhost, 127.0.0.1; signed by a CA nobody trusts
    QString untrustedKeyFile;

    // Made on first use; throws std::runtime_error when openssl fails.
    static const TestPki& get();
};

struct HttpRequest {
    QByteArray method;
    QByteArray target;                                 // path and query as sent
    QList<std::pair<QByteArray, QByteArray>> headers;  // names as sent
    QByteArray body;

    // The first header of that name, compared case-insensitively; null when absent.
    [[nodiscard]] QByteArray header(const QByteArray& name) const;
    [[nodiscard]] bool hasHeader(const QByteArray& name) const;
    // The exact spelling of the first header of that name, as sent.
    [[nodiscard]] QByteArray headerSpelling(const QByteArray& name) const;
};

struct HttpReply {
    int status = 200;
    QByteArray contentType = "application/json";  // empty: no content-type header
    QByteArray body;
};

class TlsTestServer : public QObject {
    Q_OBJECT
public:
    enum class Certificate { trusted, untrusted };

    explicit TlsTestServer(Certificate certificate = Certificate::trusted, QObject* parent = nullptr);
    ~TlsTestServer() override;

    // https://localhost:<port>
    [[nodiscard]] QUrl baseUrl() const;
    // The client configuration that trusts the test CA (system CAs plus TestPki::caFile).
    [[nodiscard]] static QSslConfiguration clientTls();

    // Answers every request; the default answers 404 with an empty body.
    void setHandler(std::function<HttpReply(const HttpRequest&)> handler) { handler_ = std::move(handler); }
    [[nodiscard]] const QList<HttpRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);

    std::unique_ptr<QSslServer> server_;
    std::function<HttpReply(const HttpRequest&)> handler_;
    QList<HttpRequest> requests_;
};

// A loopback port on which nothing listens (connections are refused).
[[nodiscard]] quint16 closedLoopbackPort();

}  // namespace orvela::testing
