#pragma once
// The standard method codec: method calls and their reply envelopes, built on the standard
// message codec.
//   call:    method name (string value), then the arguments (one value)
//   success: byte 0, then the result (one value)
//   error:   byte 1, then code (string), message (string or null), details (any value),
//            and optionally a stack trace (string or null), which peers may add
// An empty reply is not an envelope: it means no handler answered (see the messenger).

#include "engine/codec/decoded.h"
#include "engine/codec/encodable_value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvela::codec {

struct MethodCall {
    std::string method;
    EncodableValue arguments;

    bool operator==(const MethodCall&) const = default;
};

struct MethodError {
    std::string code;
    std::optional<std::string> message;
    EncodableValue details;
    std::optional<std::string> stacktrace;

    bool operator==(const MethodError&) const = default;
};

// A decoded reply envelope: the result, or the error the other side reported.
struct Envelope {
    std::optional<MethodError> error;
    EncodableValue result;

    [[nodiscard]] bool isSuccess() const { return !error.has_value(); }
    bool operator==(const Envelope&) const = default;
};

class StandardMethodCodec {
public:
    [[nodiscard]] static std::vector<std::uint8_t> encodeMethodCall(const MethodCall& call);
    [[nodiscard]] static Decoded<MethodCall> decodeMethodCall(std::span<const std::uint8_t> message);

    [[nodiscard]] static std::vector<std::uint8_t> encodeSuccessEnvelope(const EncodableValue& result);
    [[nodiscard]] static std::vector<std::uint8_t> encodeErrorEnvelope(const MethodError& error);
    [[nodiscard]] static Decoded<Envelope> decodeEnvelope(std::span<const std::uint8_t> reply);
};

}  // namespace orvela::codec
