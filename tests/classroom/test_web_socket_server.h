#pragma once
// A WebSocket peer over TLS on loopback with its own server-side framing, so a test controls
// every byte: exact close frames (any code, or none), a TCP drop without a close frame, a
// refused or stalled opening handshake, pings left unanswered. It records what the client sent.

#include "app/classroom/web_socket_frame.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>

#include <optional>

namespace orvela::testing {

class TestWebSocketPeer final : public QObject {
    Q_OBJECT

public:
    explicit TestWebSocketPeer(QSslSocket* socket, QObject* parent);

    QByteArray requestTarget;              // "/ws/chat/?ct=…"
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QList<QByteArray> binaryMessages;
    QList<QString> textMessages;
    int pings = 0;
    std::optional<classroom::ws::CloseFrame> receivedClose;
    bool answerPings = true;
    bool upgraded = false;
    bool disconnected = false;

    void sendBinary(const QByteArray& data);
    void sendText(const QString& text);
    void sendRaw(const QByteArray& bytes);
    // A close frame with this code and reason, or without a body; the TCP connection stays
    // up until the client answers.
    void sendClose(std::optional<int> code, const QString& reason = QString());
    // Ends the TCP connection without a close frame.
    void drop();
    // Ends the TCP (and TLS) connection in order, after what was written before.
    void closeTcp();

    enum class Handshake { accept, refuse, stall };
    Handshake handshake = Handshake::accept;

signals:
    void upgradedNow();

private:
    void onReadyRead();

    QSslSocket* socket_;
    QByteArray buffer_;
    classroom::ws::FrameReader reader_{classroom::ws::FrameReader::Role::server};
};

class TestWebSocketServer final : public QObject {
    Q_OBJECT

public:
    TestWebSocketServer();

    [[nodiscard]] quint16 port() const { return server_.serverPort(); }
    // "https://localhost:<port>": what the client is configured with as the service base URL.
    [[nodiscard]] QUrl baseUrl() const;

    // How the opening handshakes of the next connections are answered, in order; afterwards `accept`.
    QList<TestWebSocketPeer::Handshake> handshakes;
    QList<QPointer<TestWebSocketPeer>> peers;
    int connections = 0;

    // The most recent peer that completed the upgrade.
    [[nodiscard]] TestWebSocketPeer* lastUpgraded() const;
    [[nodiscard]] int upgradedCount() const;

private:
    QSslServer server_;
};

}  // namespace orvela::testing
