#pragma once
// A WebSocket client (RFC 6455) over TLS, on the UI thread's event loop.
//
// Written for the lesson connection, which needs what Qt 6.4's QWebSocket does not give: the
// close code exactly as the peer sent it (QWebSocket reports 1012-2999 as 1002), 1006 when the
// connection drops without a close frame, a time limit on the opening handshake and periodic
// pings. Certificates are always verified; extra trusted CAs come in through `Options::ssl`.
//
// Signals, in the order they can occur:
//   opened()                            the handshake completed
//   openFailed(reason)                  instead of opened(): refused, TLS/TCP failure, time limit
//   messageReceived(data, isBinary)     whole messages, fragments joined
//   failed(reason)                      after opened(): protocol violation or socket error
//   closed(code, reason)                after opened(): the peer's close frame (code none when the
//                                       frame had no body), or 1006 for a drop without one
// After openFailed, failed or closed nothing more is emitted.
//
// Lifetime: deleting the transport drops the connection without signals.

#include "app/classroom/web_socket_frame.h"
#include "app/core/scheduler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace orvela::classroom {

class WebSocketTransport final : public QObject {
    Q_OBJECT

public:
    using Header = std::pair<QByteArray, QByteArray>;

    struct Options {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        std::chrono::milliseconds handshakeTimeout{10'000};
        // A ping goes out at this interval; a ping still unanswered when the next is due
        // means the link is dead (reported as 1006).
        std::chrono::milliseconds pingInterval{30'000};
        // How long a client-initiated close waits for the peer's close frame.
        std::chrono::milliseconds closeTimeout{3'000};
        qint64 maxMessageSize = 64 * 1024 * 1024;
        core::Scheduler* scheduler = &core::Scheduler::system();
    };

    enum class State { idle, connecting, open, closing, ended };

    explicit WebSocketTransport(Options options, QObject* parent = nullptr);
    ~WebSocketTransport() override;

    // Starts the opening handshake to a "wss" URL with the extra request headers.
    void open(const QUrl& url, const QList<Header>& headers);
    // Sends one binary message; false when the connection is not open.
    bool sendBinary(const QByteArray& data);
    // Starts the closing handshake; `closed` follows with the peer's answer (or this code when
    // the peer does not answer in time). While connecting it just drops the attempt, silently.
    void close(int code, const QString& reason);
    // Drops the connection at once, without signals.
    void abort();

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const Options& options() const { return options_; }

signals:
    void opened();
    void openFailed(const QString& reason);
    void messageReceived(const QByteArray& data, bool isBinary);
    void failed(const QString& reason);
    void closed(std::optional<int> code, const QString& reason);

private:
    void onEncrypted();
    void onReadyRead();
    void onDisconnected();
    void readBuffered();
    void onSocketError(QAbstractSocket::SocketError error);
    void readHandshakeResponse();
    void readFrames();
    void sendFrame(ws::Opcode opcode, const QByteArray& payload);
    void schedulePing();
    void onPingDue();
    void finishOpenFailed(const QString& reason);
    void finishFailed(int closeCode, const QString& reason);
    void finishClosed(std::optional<int> code, const QString& reason);
    void releaseSocket();

    Options options_;
    State state_ = State::idle;
    QSslSocket* socket_ = nullptr;
    QUrl url_;
    QList<Header> headers_;
    QByteArray key_;
    QByteArray handshakeBuffer_;
    ws::FrameReader reader_;
    std::unique_ptr<core::ScheduledCall> handshakeTimer_;
    std::unique_ptr<core::ScheduledCall> pingTimer_;
    std::unique_ptr<core::ScheduledCall> closeTimer_;
    bool awaitingPong_ = false;
    std::optional<ws::CloseFrame> sentClose_;
};

}  // namespace orvela::classroom
