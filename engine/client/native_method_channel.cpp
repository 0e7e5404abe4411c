/*
 * Layers method calls over a BinaryMessenger channel using the standard method codec. invokeMethod
 * encodes a call and turns the binary reply back into a MethodResult call: an empty reply means
 * not implemented, otherwise a success or error envelope. Incoming messages are decoded into a
 * MethodCall and passed to the handler with a ReplyResult. ReplyResult encodes the answer as an
 * envelope, or as an empty reply for not implemented.
 */
#include "engine/client/native_method_channel.h"

#include <cstdio>
#include <span>

namespace orvela::client {

namespace {

using codec::StandardMethodCodec;

// Answers one incoming call through its binary reply.
class ReplyResult final : public MethodResult {
public:
    // Holds a copy of the BinaryReply, which keeps the PendingResponse behind it alive until this
    // result is destroyed. Dropping the result unanswered therefore answers empty.
    explicit ReplyResult(BinaryReply reply) : reply_(std::move(reply)) {}

protected:
    void onSuccess(const codec::EncodableValue& result) override {
        const auto bytes = StandardMethodCodec::encodeSuccessEnvelope(result);
        reply_(bytes.data(), bytes.size());
    }
    void onError(const codec::MethodError& error) override {
        const auto bytes = StandardMethodCodec::encodeErrorEnvelope(error);
        reply_(bytes.data(), bytes.size());
    }
    // An empty reply signals not implemented; invokeMethod reads size 0 the same way.
    void onNotImplemented() override { reply_(nullptr, 0); }

private:
    BinaryReply reply_;
};

}  // namespace

void NativeMethodChannel::invokeMethod(const std::string& method, codec::EncodableValue arguments,
                                       std::unique_ptr<MethodResult> result) const {
    const auto message = StandardMethodCodec::encodeMethodCall({method, std::move(arguments)});
    if (!result) {
        messenger_->send(name_, message.data(), message.size());
        return;
    }
    // Shared because the reply lambda is stored in a copyable std::function, which cannot hold a
    // unique_ptr.
    std::shared_ptr<MethodResult> shared(std::move(result));
    messenger_->send(name_, message.data(), message.size(),
                     [shared](const std::uint8_t* data, std::size_t size) {
                         if (size == 0) {
                             shared->notImplemented();
                             return;
                         }
                         auto envelope = StandardMethodCodec::decodeEnvelope(std::span(data, size));
                         if (!envelope) {
                             shared->error("undecodable-reply", envelope.error().toString());
                         } else if (envelope.value().isSuccess()) {
                             shared->success(envelope.value().result);
                         } else {
                             const auto& error = *envelope.value().error;
                             shared->error(error.code, error.message, error.details);
                         }
                     });
}

void NativeMethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        messenger_->setMessageHandler(name_, nullptr);
        return;
    }
    messenger_->setMessageHandler(
        name_, [handler = std::move(handler), name = name_](const std::uint8_t* message, std::size_t size,
                                                            const BinaryReply& reply) {
            auto call = StandardMethodCodec::decodeMethodCall(std::span(message, size));
            auto result = std::make_unique<ReplyResult>(reply);
            if (!call) {
                std::fprintf(stderr, "Malformed method call on channel %s: %s\n", name.c_str(),
                             call.error().toString().c_str());
                result->error("malformed-call", call.error().toString());
                return;
            }
            handler(call.value(), std::move(result));
        });
}

}  // namespace orvela::client
