/*
 * Turns method calls into channel messages and back. invokeMethod encodes the call, suspends on a
 * ReplyAwaiter until the messenger delivers the reply, then decodes it into a MethodResponse.
 * Incoming messages are decoded by the handler that setMethodCallHandler installs and passed to
 * answer, which awaits the user handler's task and sends one reply once that task finishes or
 * throws.
 */
#include "engine/method_channel.h"

#include <QPointer>

#include <coroutine>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace orvela::engine {

namespace {

using codec::StandardMethodCodec;

// Suspends a coroutine until the reply to one message arrives. If the coroutine frame goes
// away first, the late reply is dropped instead of resuming it.
class ReplyAwaiter {
public:
    ReplyAwaiter(Messenger messenger, QString channel, Bytes message)
        : messenger_(messenger), channel_(std::move(channel)), message_(std::move(message)) {}
    // Moving hands over the shared state and nulls it in the source, so only the last awaiter
    // marks it abandoned.
    ReplyAwaiter(ReplyAwaiter&& other) noexcept
        : messenger_(other.messenger_),
          channel_(std::move(other.channel_)),
          message_(std::move(other.message_)),
          state_(std::exchange(other.state_, nullptr)) {}
    ReplyAwaiter& operator=(ReplyAwaiter&&) = delete;
    // A reply that arrives after this awaiter, and so the coroutine frame holding it, is gone sees
    // abandoned and never resumes a dead handle.
    ~ReplyAwaiter() {
        if (state_)
            state_->abandoned = true;
    }

    // With no hub the coroutine does not suspend; await_resume then returns the empty reply, which
    // fromReply reads as notImplemented.
    bool await_ready() const noexcept { return !messenger_.isAvailable(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        state_->waiting = waiting;
        // The callback keeps its own share of the state, so the state outlives the awaiter.
        messenger_.send(channel_, std::move(message_), [state = state_](Bytes reply) {
            if (state->abandoned)
                return;
            state->reply = std::move(reply);
            state->waiting.resume();
        });
    }

    Bytes await_resume() { return std::move(state_->reply); }

private:
    struct State {
        std::coroutine_handle<> waiting;
        Bytes reply;
        bool abandoned = false;
    };

    Messenger messenger_;
    QString channel_;
    Bytes message_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs one incoming call's handler to its end and sends its answer.
QCoro::Task<> answer(MethodChannel::CallHandler handler, codec::MethodCall call, Responder responder) {
    MethodResponse response = MethodResponse::notImplemented();
    // Both calling the handler and awaiting its task are inside the try, so a throwing handler
    // still gets an error reply.
    try {
        QCoro::Task<MethodResponse> task = handler(std::move(call));
        response = co_await std::move(task);
    } catch (const std::exception& e) {
        response = MethodResponse::error("error", std::string(e.what()));
    } catch (...) {
        response = MethodResponse::error("error", std::string("unknown exception"));
    }
    responder.send(response.toReply());
}

}  // namespace

QCoro::Task<MethodResponse> MethodChannel::invokeMethod(QString method,
                                                        codec::EncodableValue arguments) const {
    Bytes call = StandardMethodCodec::encodeMethodCall({method.toStdString(), std::move(arguments)});
    const Bytes reply = co_await ReplyAwaiter(messenger_, name_, std::move(call));
    co_return MethodResponse::fromReply(reply);
}

void MethodChannel::setMethodCallHandler(CallHandler handler, QObject* context) const {
    if (!handler) {
        messenger_.setMessageHandler(name_, {});
        return;
    }
    const QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    messenger_.setMessageHandler(name_, [handler = std::move(handler), guard, guarded, name = name_](
                                            Bytes message, Responder responder) {
        // The context was given but is destroyed: the empty reply tells the caller that no handler
        // exists.
        if (guarded && !guard) {
            responder.send({});
            return;
        }
        auto call = StandardMethodCodec::decodeMethodCall(message);
        if (!call) {
            const std::string reason =
                "Malformed method call on channel " + name.toStdString() + ": " + call.error().toString();
            std::fprintf(stderr, "%s\n", reason.c_str());
            responder.send(MethodResponse::error("error", reason).toReply());
            return;
        }
        // answer takes its arguments by value, so its coroutine frame keeps its own handler and
        // responder after this lambda returns.
        answer(handler, std::move(call).value(), responder);
    });
}

}  // namespace orvela::engine
