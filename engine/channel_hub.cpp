/*
 * Routes binary messages by side and channel name through two handler maps. Each sent message is
 * paired with its reply callback through a counter-issued response id kept in pending_ until
 * answered. send records the callback and queues deliver on the hub's event loop. deliver calls
 * the receiving handler, or answers empty itself, and respond removes the pending entry and queues
 * the reply callback. send, setHandler and respond first check that they run on the hub's own
 * thread.
 */
#include "engine/channel_hub.h"

#include <QThread>

#include <cstdio>

namespace orvela::engine {

namespace {
constexpr const char* kDuplicateResponse =
    "Error: Response can be set only once. Ignoring duplicate response.";

std::size_t index(Side side) {
    // Side::app uses slot 0 of handlers_ and Side::native uses slot 1.
    return side == Side::app ? 0 : 1;
}
}  // namespace

ChannelHub::ChannelHub(QObject* parent) : QObject(parent) {}

ChannelHub::~ChannelHub() = default;

bool ChannelHub::onOwnThread(const char* operation) const {
    if (QThread::currentThread() == thread())
        return true;
    std::fprintf(stderr, "Error: %s called off the UI thread; post it to the UI thread first. Ignoring it.\n",
                 operation);
    return false;
}

bool ChannelHub::send(Side from, const std::string& channel, Bytes message, ReplyCallback onReply) {
    if (!onOwnThread("Sending a channel message"))
        return false;
    // Ids start at 1 and only grow, so each message gets a fresh id. The callback is stored even
    // when empty, so respond can still tell a first answer from a second.
    const ResponseId response = nextResponse_++;
    pending_.emplace(response, std::move(onReply));
    QMetaObject::invokeMethod(
        this,
        [this, to = otherSide(from), channel, message = std::move(message), response]() mutable {
            deliver(to, channel, std::move(message), response);
        },
        Qt::QueuedConnection);
    return true;
}

void ChannelHub::deliver(Side to, const std::string& channel, Bytes message, ResponseId response) {
    auto& handlers = handlers_[index(to)];
    const auto found = handlers.find(channel);
    if (found == handlers.end()) {
        // With no handler, the message is answered empty here, so the sender's callback still
        // fires.
        respond(response, {});
        return;
    }
    // A copy: the handler may replace or remove itself while it runs.
    const MessageHandler handler = found->second;
    handler(std::move(message), response);
}

void ChannelHub::setHandler(Side side, const std::string& channel, MessageHandler handler) {
    if (!onOwnThread("Setting a channel handler"))
        return;
    auto& handlers = handlers_[index(side)];
    if (handler) {
        handlers[channel] = std::move(handler);
    } else {
        handlers.erase(channel);
    }
}

bool ChannelHub::hasHandler(Side side, const std::string& channel) const {
    return handlers_[index(side)].contains(channel);
}

bool ChannelHub::respond(ResponseId response, Bytes reply) {
    if (!onOwnThread("Answering a channel message"))
        return false;
    const auto found = pending_.find(response);
    // A missing id means the message was already answered or the id was never issued; both cases
    // are reported as duplicates.
    if (found == pending_.end()) {
        std::fprintf(stderr, "%s\n", kDuplicateResponse);
        return false;
    }
    ReplyCallback onReply = std::move(found->second);
    // The entry is erased before the reply is queued, so any later respond with this id fails.
    pending_.erase(found);
    if (onReply) {
        QMetaObject::invokeMethod(
            this,
            [onReply = std::move(onReply), reply = std::move(reply)]() mutable { onReply(std::move(reply)); },
            Qt::QueuedConnection);
    }
    return true;
}

}  // namespace orvela::engine
