/*
 * Frames method calls and reply envelopes as consecutive standard-codec values. The encoders write
 * the parts with StandardMessageCodec::writeValue into one byte vector, with envelopes behind a
 * leading flag byte. The decoders read the parts back with readValue on a single ByteReader, check
 * each part's type, and require that no bytes remain. The error envelope's trailing stack trace is
 * written only when present and read only when bytes are left after the details.
 */
#include "engine/codec/standard_method_codec.h"

#include "engine/codec/byte_stream.h"
#include "engine/codec/standard_message_codec.h"

namespace orvela::codec {

namespace {

constexpr std::uint8_t kSuccess = 0;
constexpr std::uint8_t kError = 1;

// A missing message is sent as a null value, which readOptionalText turns back into an empty
// optional.
EncodableValue optionalText(const std::optional<std::string>& text) {
    return text ? EncodableValue(*text) : EncodableValue();
}

// Reads a value that must be a string or null.
std::optional<std::optional<std::string>> readOptionalText(ByteReader& reader, const char* what) {
    // An outer none means the read failed and the reason is on the reader. An inner empty optional
    // means the value was null. at is taken first so the type error reports where the value
    // starts.
    const std::size_t at = reader.position();
    auto value = StandardMessageCodec::readValue(reader);
    if (!value)
        return std::nullopt;
    if (value->isNull())
        return std::optional<std::string>();
    if (auto* text = value->getIf<std::string>())
        return std::optional<std::string>(std::move(*text));
    reader.fail(std::string(what) + " at byte " + std::to_string(at) + " is neither a string nor null");
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    std::vector<std::uint8_t> bytes;
    ByteWriter writer(bytes);
    StandardMessageCodec::writeValue(writer, EncodableValue(call.method));
    StandardMessageCodec::writeValue(writer, call.arguments);
    return bytes;
}

Decoded<MethodCall> StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> message) {
    ByteReader reader(message);
    if (message.empty())
        return reader.fail("empty method call");
    auto method = StandardMessageCodec::readValue(reader);
    if (!method)
        return reader.error();
    auto* name = method->getIf<std::string>();
    // The name is the first value in the message, so its error offset is 0.
    if (!name)
        return DecodeError{"method name is not a string", 0};
    auto arguments = StandardMessageCodec::readValue(reader);
    if (!arguments)
        return reader.error();
    if (!reader.atEnd())
        return reader.fail(std::to_string(reader.remaining()) + " bytes left after the arguments");
    return MethodCall{std::move(*name), std::move(*arguments)};
}

std::vector<std::uint8_t> StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) {
    // The flag byte is placed in the vector before the writer is built over it, so it leads the
    // message.
    std::vector<std::uint8_t> bytes{kSuccess};
    ByteWriter writer(bytes);
    StandardMessageCodec::writeValue(writer, result);
    return bytes;
}

std::vector<std::uint8_t> StandardMethodCodec::encodeErrorEnvelope(const MethodError& error) {
    std::vector<std::uint8_t> bytes{kError};
    ByteWriter writer(bytes);
    StandardMessageCodec::writeValue(writer, EncodableValue(error.code));
    StandardMessageCodec::writeValue(writer, optionalText(error.message));
    StandardMessageCodec::writeValue(writer, error.details);
    // An absent stack trace writes nothing, not a null, so the envelope holds three values.
    if (error.stacktrace)
        StandardMessageCodec::writeValue(writer, EncodableValue(*error.stacktrace));
    return bytes;
}

Decoded<Envelope> StandardMethodCodec::decodeEnvelope(std::span<const std::uint8_t> reply) {
    ByteReader reader(reply);
    // An empty reply has no flag byte and fails here. Callers that treat an empty reply as
    // unanswered must check for that before decoding.
    const auto flag = reader.readByte();
    if (!flag)
        return reader.fail("expected an envelope, got nothing");
    Envelope envelope;
    if (*flag == kSuccess) {
        auto result = StandardMessageCodec::readValue(reader);
        if (!result)
            return reader.error();
        envelope.result = std::move(*result);
    } else if (*flag == kError) {
        const std::size_t codeAt = reader.position();
        auto code = StandardMessageCodec::readValue(reader);
        if (!code)
            return reader.error();
        auto* codeText = code->getIf<std::string>();
        if (!codeText)
            return DecodeError{"error code is not a string", codeAt};
        auto message = readOptionalText(reader, "error message");
        if (!message)
            return reader.error();
        auto details = StandardMessageCodec::readValue(reader);
        if (!details)
            return reader.error();
        MethodError error{std::move(*codeText), std::move(*message), std::move(*details), std::nullopt};
        // Bytes after the details can only be the optional stack trace, so their presence decides
        // whether to read it. Anything after a stack trace is then rejected by the end check.
        if (!reader.atEnd()) {
            auto stacktrace = readOptionalText(reader, "error stack trace");
            if (!stacktrace)
                return reader.error();
            error.stacktrace = std::move(*stacktrace);
        }
        envelope.error = std::move(error);
    } else {
        // The flag is the first byte, so the error offset is 0.
        return DecodeError{"invalid envelope flag " + std::to_string(*flag), 0};
    }
    if (!reader.atEnd())
        return reader.fail(std::to_string(reader.remaining()) + " bytes left after the envelope");
    return envelope;
}

}  // namespace orvela::codec
