#pragma once
// Test helpers for the local lesson service: an in-process server on free ports in a
// temporary data folder, a blocking HTTPS client that trusts only the server's CA, and a
// raw WebSocket client that shows exact HTTP statuses and close frames on the wire.

#include "devserver/devserver.h"

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvela::devserver::testing {

struct HttpResult {
    int status = 0;  // 0: no HTTP answer (network or TLS failure)
    QByteArray body;
    QByteArray contentType;
    QString networkError;

    [[nodiscard]] nlohmann::ordered_json json() const {
        return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    }
};

using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

// Throws std::runtime_error when the service does not start. `adjust` changes the options before
// the start (another data folder, a seed password, chat behaviour, …).
class TestServer {
public:
    explicit TestServer(const std::function<void(DevServerOptions&)>& adjust = {});
    DevServer& operator*() { return *server_; }
    DevServer* operator->() { return server_.get(); }

    [[nodiscard]] QSslConfiguration trustingConfiguration() const;
    HttpResult fetch(const QByteArray& method, const QString& pathOrUrl, const QByteArray& body = {},
                     const Headers& headers = {});
    // A control API call as tests make it: with the secret, and the body (when given) as JSON.
    HttpResult control(const QByteArray& method, const QString& path, const nlohmann::json& body = nullptr);

    // Signs in with the seeded password; returns the bearer token.
    QString signIn(const QString& phone);
    // The pre-check answer of a signed-in user.
    nlohmann::ordered_json check(const QString& token);

private:
    QTemporaryDir dir_;
    std::unique_ptr<DevServer> server_;
};

struct Frame {
    int opcode = 0;
    QByteArray payload;
    [[nodiscard]] int closeCode() const {
        return payload.size() >= 2 ? (quint8(payload[0]) << 8) | quint8(payload[1]) : -1;
    }
};

// A WebSocket client written against the wire format, for what QWebSocket hides.
class RawWebSocket {
public:
    RawWebSocket(const QSslConfiguration& configuration, quint16 port);
    // Sends the upgrade request and returns the answer's status (0 when none came in `timeout`).
    int handshake(const QString& target, const Headers& headers,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next frame, or none when the connection ended or `timeout` passed first. A ping is
    // answered with a pong as it is read, as every client does, unless `answerPings` is off.
    std::optional<Frame> next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next frame with this opcode, skipping others.
    std::optional<Frame> nextOf(int opcode, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void send(int opcode, const QByteArray& payload);
    [[nodiscard]] bool waitDisconnected(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Ends the connection as a network that goes away does: no close frame, no further bytes.
    void drop() { socket_.abort(); }
    [[nodiscard]] const QByteArray& responseBody() const { return responseBody_; }
    bool answerPings = true;

private:
    bool fill(qsizetype bytes, std::chrono::milliseconds timeout);
    QSslSocket socket_;
    QByteArray buffer_;
    QByteArray responseBody_;
};

// Standard upgrade headers plus "authorization" and "origin" (left out when empty).
Headers upgradeHeaders(const QString& token, const QString& origin);

}  // namespace orvela::devserver::testing
