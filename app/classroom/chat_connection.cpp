/*
 * Drives one lesson connection from session check to final state. Each attempt validates the
 * session under a timeout, then opens a fresh WebSocketTransport; its failures go through retry,
 * and socket closes are sorted by closeAction. attemptId_ makes a timed-out validation's late
 * answer count for nothing, and ended_ silences every callback once end has run. Each state change
 * and message is queued in outbox_ and emitted by deliver on a later turn of the event loop; a
 * none entry marks the end and becomes finished.
 */
#include "app/classroom/chat_connection.h"

#include "app/account/api_exception.h"
#include "app/classroom/close_code_action.h"
#include "app/shell/logger.h"
#include "app/shell/text_form.h"

#include <QTimer>

#include <algorithm>

namespace orvela::classroom {

namespace {

bool isUnauthorized(const Error& error) {
    const auto api = errorAs<account::ApiException>(error);
    return api && (api->statusCode() == 401 || api->statusCode() == 403);
}

}  // namespace

ChatConnection::ChatConnection(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    QTimer::singleShot(0, this, [this] { attempt(0); });
}

ChatConnection::~ChatConnection() {
    dropTransport();
}

// For a = 0 the base is 500 ms and the jitter is randomBelow(125), giving 500 to 624 ms. For a = 3
// the base is 4000 ms. From a = 4 on, the shift is capped at 4 (8000 ms) and the base is clamped
// to 5000 ms, so the jitter is below 1250 ms and a large a cannot overflow the shift.
std::chrono::milliseconds ChatConnection::retryDelay(int a, const std::function<int(int)>& randomBelow) {
    const int base = std::min(500 << std::min(a, 4), 5000);
    const int jitter = randomBelow(base / 4);
    return std::chrono::milliseconds(base + jitter);
}

void ChatConnection::attempt(int n) {
    if (ended_)
        return;
    // Only the first attempt of a series posts connecting; attempts started by retry do not repeat
    // it.
    if (n == 0)
        post(ChatEvent::ofState(ChatConnectionState::connecting));
    // A validation that never answers fails the attempt at its time limit; its late answer is
    // then dropped.
    const quint64 attemptId = ++attemptId_;
    validationTimer_ = env_.transport.scheduler->schedule(kValidationTimeout, [this, n, attemptId] {
        validationTimer_.reset();
        if (ended_ || attemptId != attemptId_)
            return;
        // Bumping the id makes the validation answer that may still come fail the check in its
        // callback.
        ++attemptId_;
        appLogger().warning(QStringLiteral("Failed to validate the session before connecting: no answer "
                                           "within %1 ms")
                                .arg(kValidationTimeout.count()));
        retry(n);
    });
    auto validation = env_.validateSession();
    QCoro::connect(std::move(validation), this, [this, n, attemptId](const Result<void>& result) {
        if (attemptId == attemptId_)
            onValidated(n, result);
    });
}

void ChatConnection::onValidated(int n, const Result<void>& validation) {
    validationTimer_.reset();
    if (ended_)
        return;
    if (!validation) {
        // 401 or 403 ends the connection with no retry; any other failure retries with the same
        // count n.
        if (isUnauthorized(validation.error())) {
            end(ChatConnectionState::unauthorizedError);
            return;
        }
        appLogger().warning(QStringLiteral("Failed to validate the session before connecting"),
                            validation.error());
        retry(n);
        return;
    }

    const ChatSocketRequest request = env_.request();
    transport_ = std::make_unique<WebSocketTransport>(env_.transport);
    WebSocketTransport* transport = transport_.get();
    QObject::connect(transport, &WebSocketTransport::opened, this, &ChatConnection::onOpened);
    // A failed opening counts against the retry budget through n, whereas a socket that fails
    // after opening starts a new series with retry(0).
    QObject::connect(transport, &WebSocketTransport::openFailed, this, [this, n](const QString& reason) {
        appLogger().warning(QStringLiteral("Failed to open the lesson socket: ") + reason);
        dropTransport();
        retry(n);
    });
    QObject::connect(transport, &WebSocketTransport::messageReceived, this, &ChatConnection::onMessage);
    QObject::connect(transport, &WebSocketTransport::failed, this, [this](const QString& reason) {
        appLogger().warning(QStringLiteral("Lesson socket failed: ") + reason);
        dropTransport();
        if (sinkClosed_) {
            end(ChatConnectionState::closed, kClientCloseCode, kClientCloseReason);
        } else {
            retry(0);
        }
    });
    QObject::connect(transport, &WebSocketTransport::closed, this, &ChatConnection::onClosed);
    transport->open(request.url, request.headers);
}

void ChatConnection::retry(int a) {
    if (ended_)
        return;
    // With kMaxRetries at 5, attempts 0 to 5 run and the failure of attempt 5 calls retry(5),
    // which ends the connection.
    if (a >= kMaxRetries) {
        end(ChatConnectionState::unrecoverableError);
        return;
    }
    // Only the first retry of a series posts reconnecting.
    if (a == 0)
        post(ChatEvent::ofState(ChatConnectionState::reconnecting));
    retryTimer_ = env_.transport.scheduler->schedule(retryDelay(a, env_.randomBelow), [this, a] {
        retryTimer_.reset();
        attempt(a + 1);
    });
}

void ChatConnection::onOpened() {
    if (ended_)
        return;
    open_ = true;
    post(ChatEvent::ofState(ChatConnectionState::connected));
}

void ChatConnection::onMessage(const QByteArray& data, bool isBinary) {
    // Text frames are ignored; only binary frames are decoded.
    if (ended_ || !isBinary)
        return;
    Result<ChatMessage> message = chat::decode(data);
    if (!message) {
        // A bad frame costs that frame only; the lesson goes on.
        if (env_.reportError)
            env_.reportError(message.error());
        return;
    }
    post(ChatEvent::ofMessage(std::move(message).value()));
}

void ChatConnection::onClosed(std::optional<int> code, const QString& reason) {
    // The transport is dropped before the ended_ check, so a close that arrives after end still
    // releases the socket.
    open_ = false;
    dropTransport();
    if (ended_)
        return;
    // A close frame without a body carries neither code nor reason.
    const std::optional<QString> closeReason = code ? std::optional<QString>(reason) : std::nullopt;
    appLogger().debug(
        QStringLiteral("WebSocket closed: code=%1, reason=%2").arg(textOf(code), textOf(closeReason)));
    if (sinkClosed_) {
        // Whatever the peer echoed, this side ended it.
        end(ChatConnectionState::closed, kClientCloseCode, kClientCloseReason);
        return;
    }
    // An abnormal close, a server error or a service restart: the lesson goes on over a new socket.
    if (closeAction(code) == CloseAction::reconnect) {
        // A reconnecting close starts a fresh retry series with the full budget.
        retry(0);
        return;
    }
    // With no close code, closeReason is none as well, so the final state carries neither.
    end(ChatConnectionState::closed, code, closeReason);
}

bool ChatConnection::send(const ChatMessage& message) {
    if (ended_ || sinkClosed_ || !open_ || !transport_)
        return false;
    return transport_->sendBinary(chat::encode(message));
}

void ChatConnection::close() {
    if (ended_ || sinkClosed_)
        return;
    sinkClosed_ = true;
    // With a socket open, only the close is requested here; the end follows from onClosed, or from
    // the failed handler, which both check sinkClosed_.
    if (open_ && transport_) {
        transport_->close(kClientCloseCode, kClientCloseReason);
        return;
    }
    // No socket is open (validating, handshaking or waiting to retry): nothing to close, so
    // the connection simply ends here instead of trying again.
    end(ChatConnectionState::closed, kClientCloseCode, kClientCloseReason);
}

void ChatConnection::end(ChatConnectionState state, std::optional<int> closeCode,
                         std::optional<QString> closeReason) {
    if (ended_)
        return;
    // ended_ is set first so that any callback reached during cleanup returns at once. The none
    // pushed after the final state event makes finished come after it.
    ended_ = true;
    open_ = false;
    retryTimer_.reset();
    validationTimer_.reset();
    dropTransport();
    post(ChatEvent::ofState(state, closeCode, std::move(closeReason)));
    outbox_.push_back(std::nullopt);
}

void ChatConnection::dropTransport() {
    open_ = false;
    if (!transport_)
        return;
    // This may run inside one of the transport's own signals: delete it later.
    WebSocketTransport* transport = transport_.release();
    // Disconnecting before abort keeps any signal that the abort raises from reaching this
    // connection.
    transport->disconnect(this);
    transport->abort();
    transport->deleteLater();
}

void ChatConnection::post(ChatEvent event) {
    outbox_.push_back(std::move(event));
    // One queued deliver drains every event posted before it runs.
    if (deliveryScheduled_)
        return;
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(this, &ChatConnection::deliver, Qt::QueuedConnection);
}

void ChatConnection::deliver() {
    deliveryScheduled_ = false;
    QPointer<ChatConnection> self(this);
    // A receiver of chatEvent may delete the connection, and the QPointer stops the loop then.
    // finished_ stops delivery after the end marker.
    while (self && !outbox_.empty() && !finished_) {
        std::optional<ChatEvent> next = std::move(outbox_.front());
        outbox_.pop_front();
        if (next) {
            emit chatEvent(*next);
        } else {
            finished_ = true;
            emit finished();
        }
    }
}

}  // namespace orvela::classroom
