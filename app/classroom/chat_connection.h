#pragma once
// One lesson connection: the socket, its reconnection policy and its state machine.
//
// Made by ChatSocketClient::connect and owned by the caller. `chatEvent` is a single-subscription
// stream: events are delivered through the event loop (never inside the call that produced
// them), in order, and `finished` follows the last one once the connection has ended for good
// (`closed`, `unauthorizedError` or `unrecoverableError`). send() is the outgoing sink; close()
// closes it, which ends the connection with 4999 "Client Initiated".
//
// Per attempt: validate the session within 10 s (401/403 ends it as `unauthorizedError`), open
// the socket within its handshake limit, then forward messages. Failed attempts are retried after
// 500 ms x 2^a (at most 5 s) plus up to a quarter more; the fifth failed retry is final.
// A drop with 1006, 1011 or 1012 starts over; any other close code, or none, ends it.
//
// Thread contract: UI thread only. Deleting the connection drops the socket silently.

#include "app/classroom/chat_event.h"
#include "app/classroom/web_socket_transport.h"
#include "app/core/scheduler.h"
#include "app/shell/result.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace orvela::classroom {

// The address and headers of one attempt, built anew for each so the current token is used.
struct ChatSocketRequest {
    QUrl url;
    QList<WebSocketTransport::Header> headers;
};

class ChatConnection final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        // The current-user request; an ApiException with 401/403 means the session is gone.
        std::function<QCoro::Task<Result<void>>()> validateSession;
        std::function<ChatSocketRequest()> request;
        WebSocketTransport::Options transport;
        // A uniformly random whole number in [0, bound); bound > 0.
        std::function<int(int bound)> randomBelow;
        // Where messages that do not parse go (the application's uncaught-error reporting).
        std::function<void(const Error&)> reportError;
    };

    static constexpr int kMaxRetries = 5;
    // The session validation before an attempt gets as long as the opening handshake.
    static constexpr std::chrono::milliseconds kValidationTimeout{10'000};
    static constexpr int kClientCloseCode = 4999;
    static inline const QString kClientCloseReason = QStringLiteral("Client Initiated");

    // The first attempt starts on the next turn of the event loop.
    explicit ChatConnection(Environment environment, QObject* parent = nullptr);
    ~ChatConnection() override;

    ChatConnection(const ChatConnection&) = delete;
    ChatConnection& operator=(const ChatConnection&) = delete;

    // Writes one message as one binary socket message. A message sent while no socket is open
    // is dropped, never queued; returns whether it was written.
    bool send(const ChatMessage& message);
    // Closes the outgoing sink: the socket closes with 4999 "Client Initiated" and the
    // connection ends with `closed`.
    void close();

    // Whether the connection has reached a final state (its last events may still be queued).
    [[nodiscard]] bool hasEnded() const { return ended_; }
    // Whether `finished` has been delivered.
    [[nodiscard]] bool isFinished() const { return finished_; }

    // The delay before attempt a + 1 for this random draw.
    [[nodiscard]] static std::chrono::milliseconds retryDelay(int a,
                                                              const std::function<int(int)>& randomBelow);

signals:
    void chatEvent(const orvela::classroom::ChatEvent& event);
    void finished();

private:
    void attempt(int n);
    void onValidated(int n, const Result<void>& validation);
    void retry(int a);
    void onOpened();
    void onMessage(const QByteArray& data, bool isBinary);
    void onClosed(std::optional<int> code, const QString& reason);
    void end(ChatConnectionState state, std::optional<int> closeCode = std::nullopt,
             std::optional<QString> closeReason = std::nullopt);
    void dropTransport();
    void post(ChatEvent event);
    void deliver();

    Environment env_;
    std::unique_ptr<WebSocketTransport> transport_;
    std::unique_ptr<core::ScheduledCall> retryTimer_;
    std::unique_ptr<core::ScheduledCall> validationTimer_;
    quint64 attemptId_ = 0;
    bool open_ = false;
    bool sinkClosed_ = false;
    bool ended_ = false;
    bool finished_ = false;
    bool deliveryScheduled_ = false;
    std::deque<std::optional<ChatEvent>> outbox_;  // none marks the end of the stream
};

}  // namespace orvela::classroom
