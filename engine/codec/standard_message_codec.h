#pragma once
// The standard message codec: the typed byte encoding that method channels carry.
//
// Each value is one type byte followed by its payload, little-endian:
//   0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64 (aligned to 8), 7 UTF-8 string,
//   8 byte array, 9 int32 list (aligned to 4), 10 int64 list (8), 11 float64 list (8),
//   12 list, 13 map (key, value, key, value ...), 14 float32 list (4).
// Sizes and counts: < 254 in one byte; 254 + uint16; 255 + uint32. Alignment padding is
// counted from the start of the message, so its peers in other languages read our bytes.
//
// Decoding takes untrusted bytes: anything malformed (truncated, unknown type, bad UTF-8,
// a non-string map key, nesting deeper than kMaxDepth, bytes left over) is a DecodeError.

#include "engine/codec/byte_stream.h"
#include "engine/codec/decoded.h"
#include "engine/codec/encodable_value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvela::codec {

enum class TypeCode : std::uint8_t {
    null = 0,
    trueValue = 1,
    falseValue = 2,
    int32 = 3,
    int64 = 4,
    largeInt = 5,  // retired by every peer; refused when read
    float64 = 6,
    string = 7,
    uint8List = 8,
    int32List = 9,
    int64List = 10,
    float64List = 11,
    list = 12,
    map = 13,
    float32List = 14,
};

class StandardMessageCodec {
public:
    // Lists and maps nested deeper than this are refused, so hostile input cannot exhaust the stack.
    static constexpr int kMaxDepth = 256;

    [[nodiscard]] static std::vector<std::uint8_t> encode(const EncodableValue& value);
    // One value that fills the whole message.
    [[nodiscard]] static Decoded<EncodableValue> decode(std::span<const std::uint8_t> message);

    // Building blocks for codecs that write several values into one message.
    static void writeValue(ByteWriter& writer, const EncodableValue& value);
    // The next value, or none with the reason recorded in `reader`.
    [[nodiscard]] static std::optional<EncodableValue> readValue(ByteReader& reader);
};

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool isValidUtf8(std::span<const std::uint8_t> bytes);

}  // namespace orvela::codec
