/*
 * Bridges the engine's C messenger callbacks to std::function handlers and replies. Incoming
 * messages go through forwardMessage. It wraps the response handle in a shared PendingResponse, so
 * every copy of the BinaryReply answers the same message, and the last copy to go answers it empty
 * if nobody did. A send that wants a reply puts the BinaryReply on the heap, and forwardReply
 * takes it back and frees it after calling it. BinaryMessenger keeps each handler in handlers_, so
 * the pointer given to the C callback stays valid until that handler is replaced or removed.
 */
#include "engine/client/binary_messenger.h"

#include <cstdio>

namespace orvela::client {

namespace {

// One delivered message until it is answered.
class PendingResponse {
public:
    // Takes its own messenger reference, so a reply that outlives the caller can still send; the
    // destructor releases it.
    PendingResponse(OrvelaMessengerRef messenger, const OrvelaMessageResponseHandle* handle,
                    std::string channel)
        : messenger_(OrvelaMessengerAddRef(messenger)), handle_(handle), channel_(std::move(channel)) {}
    PendingResponse(const PendingResponse&) = delete;
    PendingResponse& operator=(const PendingResponse&) = delete;

    // An unanswered message gets an answer with no data here, so dropping every copy of the reply
    // still completes it.
    ~PendingResponse() {
        if (!answered_) {
            std::fprintf(stderr,
                         "Warning: a message on channel %s was dropped without an answer; answering empty.\n",
                         channel_.c_str());
            OrvelaMessengerSendResponse(messenger_, handle_, nullptr, 0);
        }
        OrvelaMessengerRelease(messenger_);
    }

    void answer(const std::uint8_t* data, std::size_t size) {
        if (answered_) {
            std::fprintf(stderr, "Error: Response can be set only once. Ignoring duplicate response.\n");
            return;
        }
        // Set before sending, so both the destructor and any later answer() see the message as
        // handled.
        answered_ = true;
        OrvelaMessengerSendResponse(messenger_, handle_, data, size);
    }

private:
    OrvelaMessengerRef messenger_;
    const OrvelaMessageResponseHandle* handle_;
    std::string channel_;
    bool answered_ = false;
};

void forwardMessage(OrvelaMessengerRef messenger, const OrvelaMessage* message, void* userData) {
    const auto& handler = *static_cast<BinaryMessageHandler*>(userData);
    // Shared so that every copy of reply points at one PendingResponse, destroyed once the handler
    // and all stored copies let go.
    auto pending = std::make_shared<PendingResponse>(messenger, message->response_handle, message->channel);
    const BinaryReply reply = [pending](const std::uint8_t* data, std::size_t size) {
        pending->answer(data, size);
    };
    handler(message->message, message->message_size, reply);
}

void forwardReply(const std::uint8_t* data, std::size_t size, void* userData) {
    // Takes back ownership of the BinaryReply allocated in send(), so it is deleted when this call
    // returns.
    std::unique_ptr<BinaryReply> reply(static_cast<BinaryReply*>(userData));
    (*reply)(data, size);
}

}  // namespace

BinaryMessenger::BinaryMessenger(OrvelaMessengerRef messenger)
    : messenger_(OrvelaMessengerAddRef(messenger)) {}

BinaryMessenger::~BinaryMessenger() {
    // Clears each C callback before handlers_ is destroyed, because each callback holds a raw
    // pointer into this map.
    for (const auto& [channel, handler] : handlers_)
        OrvelaMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
    OrvelaMessengerRelease(messenger_);
}

void BinaryMessenger::send(const std::string& channel, const std::uint8_t* message, std::size_t size,
                           BinaryReply reply) const {
    if (!reply) {
        OrvelaMessengerSend(messenger_, channel.c_str(), message, size);
        return;
    }
    auto* held = new BinaryReply(std::move(reply));
    // If the send reports failure, the reply is freed here instead of by forwardReply.
    if (!OrvelaMessengerSendWithReply(messenger_, channel.c_str(), message, size, forwardReply, held))
        delete held;
}

void BinaryMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
    if (!handler) {
        OrvelaMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
        handlers_.erase(channel);
        return;
    }
    // Kept on the heap so the address passed as user data does not move. The new callback is set
    // before the assignment destroys any old handler.
    auto held = std::make_unique<BinaryMessageHandler>(std::move(handler));
    OrvelaMessengerSetCallback(messenger_, channel.c_str(), forwardMessage, held.get());
    handlers_[channel] = std::move(held);
}

}  // namespace orvela::client
