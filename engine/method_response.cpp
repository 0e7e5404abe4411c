/*
 * Builds responses through four factories and converts them to and from reply bytes. fromReply
 * reads an empty reply as notImplemented, a failed envelope decode as undecodable with the codec's
 * reason, and anything else as success or error. toReply writes the reverse and encodes
 * undecodable as an error envelope, so its reason reaches the caller.
 */
#include "engine/method_response.h"

namespace orvela::engine {

using codec::StandardMethodCodec;

MethodResponse MethodResponse::success(codec::EncodableValue result) {
    MethodResponse response(Kind::success);
    response.result_ = std::move(result);
    return response;
}

MethodResponse MethodResponse::error(std::string code, std::optional<std::string> message,
                                     codec::EncodableValue details) {
    MethodResponse response(Kind::error);
    response.error_ =
        codec::MethodError{std::move(code), std::move(message), std::move(details), std::nullopt};
    return response;
}

MethodResponse MethodResponse::notImplemented() {
    return MethodResponse(Kind::notImplemented);
}

MethodResponse MethodResponse::fromReply(const Bytes& reply) {
    if (reply.empty())
        return notImplemented();
    auto envelope = StandardMethodCodec::decodeEnvelope(reply);
    if (!envelope) {
        MethodResponse response(Kind::undecodable);
        response.undecodable_ = envelope.error().toString();
        return response;
    }
    auto decoded = std::move(envelope).value();
    if (decoded.isSuccess())
        return success(std::move(decoded.result));
    MethodResponse response(Kind::error);
    // The decoded error is moved whole, so every field the other side sent is kept, not just the
    // ones error() takes.
    response.error_ = std::move(*decoded.error);
    return response;
}

Bytes MethodResponse::toReply() const {
    switch (kind_) {
        case Kind::success:
            return StandardMethodCodec::encodeSuccessEnvelope(result_);
        case Kind::error:
            return StandardMethodCodec::encodeErrorEnvelope(error_);
        case Kind::notImplemented:
            // The empty reply means no handler; fromReply maps it back to notImplemented.
            return {};
        case Kind::undecodable:
            break;
    }
    // Undecodable goes out as code "error" with the reason as its message, so reading it back
    // gives kind error, not undecodable.
    return StandardMethodCodec::encodeErrorEnvelope({"error", undecodable_, {}, std::nullopt});
}

std::string MethodResponse::toString() const {
    switch (kind_) {
        case Kind::success:
            return "success(" + result_.toString() + ")";
        case Kind::error:
            // A missing message prints as null.
            return "error(" + error_.code + ", " + error_.message.value_or("null") + ", " +
                   error_.details.toString() + ")";
        case Kind::notImplemented:
            return "notImplemented";
        case Kind::undecodable:
            break;
    }
    return "undecodable(" + undecodable_ + ")";
}

}  // namespace orvela::engine
