// The standard codecs' decoders. Whatever the input, decoding must not crash or read outside
// it, and whatever decodes must encode to bytes that decode to the same bytes again.
#include "engine/codec/standard_message_codec.h"
#include "engine/codec/standard_method_codec.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <span>

namespace {

using orvela::codec::StandardMessageCodec;
using orvela::codec::StandardMethodCodec;
using orvela::fuzz::require;

}  // namespace

// Each of the three decoders gets the same bytes and is checked on its own. A success is
// re-encoded, decoded again, and the second encoding is compared with the first rather than with
// the input, so only the encoder's own form has to be stable.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    if (const auto value = StandardMessageCodec::decode(bytes); value.ok()) {
        const auto encoded = StandardMessageCodec::encode(value.value());
        const auto again = StandardMessageCodec::decode(encoded);
        require(again.ok(), "a decoded value re-encodes to bytes that do not decode");
        require(StandardMessageCodec::encode(again.value()) == encoded, "a value changes over a round trip");
    } else {
        // The offset may equal the size, which points just past the last byte (for example on
        // truncated input), but never beyond it.
        require(value.error().offset <= size, "a decode error points past the input");
    }

    if (const auto call = StandardMethodCodec::decodeMethodCall(bytes); call.ok()) {
        const auto encoded = StandardMethodCodec::encodeMethodCall(call.value());
        const auto again = StandardMethodCodec::decodeMethodCall(encoded);
        require(again.ok(), "a decoded call re-encodes to bytes that do not decode");
        require(StandardMethodCodec::encodeMethodCall(again.value()) == encoded,
                "a call changes over a round trip");
    }

    // An envelope is checked only for decoding again after re-encoding, not for equal bytes. A
    // non-success envelope is rebuilt from its error, which is dereferenced here.
    if (const auto envelope = StandardMethodCodec::decodeEnvelope(bytes); envelope.ok()) {
        const auto& e = envelope.value();
        const auto encoded = e.isSuccess() ? StandardMethodCodec::encodeSuccessEnvelope(e.result)
                                           : StandardMethodCodec::encodeErrorEnvelope(*e.error);
        require(StandardMethodCodec::decodeEnvelope(encoded).ok(), "a decoded envelope re-encodes badly");
    }
    return 0;
}
