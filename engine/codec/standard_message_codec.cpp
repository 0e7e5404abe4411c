/*
 * Encodes values as a type byte plus payload and decodes them back with bounds, UTF-8 and depth
 * checks. Writing dispatches on the variant through Writer, which calls writeValue again for each
 * list item and map value. Reading starts at readValueAt with depth 0, and the list and map
 * readers pass depth + 1 to each element. Every failure records its reason in the ByteReader and
 * returns none, which each caller passes straight up. decode wraps this for one value and requires
 * the reader to stop exactly at the message end.
 */
#include "engine/codec/standard_message_codec.h"

#include <string>

namespace orvela::codec {

namespace {

void writeType(ByteWriter& writer, TypeCode type) {
    writer.writeByte(static_cast<std::uint8_t>(type));
}

template <class Number>
void writeNumberList(ByteWriter& writer, TypeCode type, const std::vector<Number>& list) {
    writeType(writer, type);
    writer.writeSize(list.size());
    // Padding comes after the count and before the first element, so the elements start at a
    // multiple of the element size. The call is unconditional, so an empty list is padded too.
    writer.writeAlignment(sizeof(Number));
    for (Number n : list) {
        if constexpr (std::is_same_v<Number, float>) {
            writer.writeFloat32(n);
        } else if constexpr (std::is_same_v<Number, double>) {
            writer.writeFloat64(n);
        } else if constexpr (std::is_same_v<Number, std::int32_t>) {
            writer.writeInt32(n);
        } else {
            writer.writeInt64(n);
        }
    }
}

// Holds the output by reference. Nested items go back through writeValue, which builds a new
// Writer over the same ByteWriter.
struct Writer {
    ByteWriter& out;

    void operator()(std::monostate) const { writeType(out, TypeCode::null); }
    void operator()(bool v) const { writeType(out, v ? TypeCode::trueValue : TypeCode::falseValue); }
    void operator()(std::int32_t v) const {
        writeType(out, TypeCode::int32);
        out.writeInt32(v);
    }
    void operator()(std::int64_t v) const {
        writeType(out, TypeCode::int64);
        out.writeInt64(v);
    }
    // Among scalars, only float64 is aligned; int32 and int64 follow their type byte directly.
    void operator()(double v) const {
        writeType(out, TypeCode::float64);
        out.writeAlignment(8);
        out.writeFloat64(v);
    }
    // Strings carry their length in bytes, not characters, and have no terminator.
    void operator()(const std::string& v) const {
        writeType(out, TypeCode::string);
        out.writeSize(v.size());
        out.writeBytes(v.data(), v.size());
    }
    void operator()(const std::vector<std::uint8_t>& v) const {
        writeType(out, TypeCode::uint8List);
        out.writeSize(v.size());
        out.writeBytes(v.data(), v.size());
    }
    void operator()(const std::vector<std::int32_t>& v) const {
        writeNumberList(out, TypeCode::int32List, v);
    }
    void operator()(const std::vector<std::int64_t>& v) const {
        writeNumberList(out, TypeCode::int64List, v);
    }
    void operator()(const std::vector<float>& v) const { writeNumberList(out, TypeCode::float32List, v); }
    void operator()(const std::vector<double>& v) const { writeNumberList(out, TypeCode::float64List, v); }
    void operator()(const EncodableList& list) const {
        writeType(out, TypeCode::list);
        out.writeSize(list.size());
        for (const auto& item : list) StandardMessageCodec::writeValue(out, item);
    }
    // Each key goes through the string overload, so it is written as a full string value with its
    // own type byte. readMap relies on this: it reads the key as any value and then checks that it
    // is a string.
    void operator()(const EncodableMap& map) const {
        writeType(out, TypeCode::map);
        out.writeSize(map.size());
        for (const auto& [key, value] : map) {
            (*this)(key);
            StandardMessageCodec::writeValue(out, value);
        }
    }
};

// Records the reason on the reader and yields none, so each truncation site can return in one
// statement.
std::optional<EncodableValue> truncated(ByteReader& reader, const char* what) {
    reader.fail(std::string("message ends inside ") + what);
    return std::nullopt;
}

// Reads `count` numbers after the alignment padding; the count is checked against the
// remaining bytes before anything is allocated.
template <class Number>
std::optional<EncodableValue> readNumberList(ByteReader& reader, const char* what) {
    const auto count = reader.readSize();
    if (!count)
        return truncated(reader, what);
    if (!reader.skipAlignment(sizeof(Number)))
        return truncated(reader, what);
    // Dividing the remaining bytes, instead of multiplying the count, cannot overflow. A claimed
    // count of 4294967295 int64s against 100 bytes compares 12 with that count and is refused
    // before reserve.
    if (reader.remaining() / sizeof(Number) < *count)
        return truncated(reader, what);
    std::vector<Number> list;
    list.reserve(*count);
    // Each read is dereferenced directly because the check above already confirmed that enough
    // bytes remain for all count elements.
    for (std::uint32_t i = 0; i < *count; ++i) {
        if constexpr (std::is_same_v<Number, float>) {
            list.push_back(*reader.readFloat32());
        } else if constexpr (std::is_same_v<Number, double>) {
            list.push_back(*reader.readFloat64());
        } else if constexpr (std::is_same_v<Number, std::int32_t>) {
            list.push_back(*reader.readInt32());
        } else {
            list.push_back(*reader.readInt64());
        }
    }
    return EncodableValue(std::move(list));
}

std::optional<EncodableValue> readValueAt(ByteReader& reader, int depth);

// start is the position just after the type byte, where the size begins, and it is the offset the
// UTF-8 error reports.
std::optional<EncodableValue> readString(ByteReader& reader) {
    const std::size_t start = reader.position();
    const auto size = reader.readSize();
    if (!size)
        return truncated(reader, "a string");
    const auto bytes = reader.readBytes(*size);
    if (!bytes)
        return truncated(reader, "a string");
    // Invalid UTF-8 is refused here, so every std::string that decoding produces holds well-formed
    // UTF-8.
    if (!isValidUtf8(*bytes)) {
        reader.fail("string starting at byte " + std::to_string(start) + " is not valid UTF-8");
        return std::nullopt;
    }
    return EncodableValue(std::string(bytes->begin(), bytes->end()));
}

// Bounding count by the remaining bytes caps the reserve. A claimed count of 4000000 in a 20-byte
// message is refused before anything is allocated.
std::optional<EncodableValue> readList(ByteReader& reader, int depth) {
    const auto count = reader.readSize();
    if (!count)
        return truncated(reader, "a list");
    if (reader.remaining() < *count)
        return truncated(reader, "a list");  // every item takes a byte at least
    EncodableList list;
    list.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto item = readValueAt(reader, depth + 1);
        if (!item)
            return std::nullopt;
        list.push_back(std::move(*item));
    }
    return EncodableValue(std::move(list));
}

// Entries are read as key then value. A key that appears twice keeps its first position and takes
// the later value through set, so the decoded map can hold fewer entries than count.
std::optional<EncodableValue> readMap(ByteReader& reader, int depth) {
    const auto count = reader.readSize();
    if (!count)
        return truncated(reader, "a map");
    // Each entry needs at least two bytes, one for the key's type and one for the value's.
    // Dividing by 2 avoids overflowing 2 * count.
    if (reader.remaining() / 2 < *count)
        return truncated(reader, "a map");  // a key and a value per entry
    EncodableMap map;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // Recorded before the key is read, so the non-string error points at the key's type byte.
        const std::size_t keyAt = reader.position();
        auto key = readValueAt(reader, depth + 1);
        if (!key)
            return std::nullopt;
        auto* text = key->getIf<std::string>();
        if (!text) {
            reader.fail("map key at byte " + std::to_string(keyAt) + " is not a string");
            return std::nullopt;
        }
        auto value = readValueAt(reader, depth + 1);
        if (!value)
            return std::nullopt;
        map.set(std::move(*text), std::move(*value));
    }
    return EncodableValue(std::move(map));
}

// depth counts enclosing lists and maps: the top value is 0 and each element is one more. With
// kMaxDepth at 256, a value inside 257 nested lists is refused before its type byte is read, which
// bounds the recursion.
std::optional<EncodableValue> readValueAt(ByteReader& reader, int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) {
        reader.fail("values nested deeper than " + std::to_string(StandardMessageCodec::kMaxDepth));
        return std::nullopt;
    }
    const auto type = reader.readByte();
    if (!type)
        return truncated(reader, "a value");
    // A byte outside the enum matches no case and falls through to the unknown-type error, as does
    // largeInt.
    switch (static_cast<TypeCode>(*type)) {
        case TypeCode::null:
            return EncodableValue();
        case TypeCode::trueValue:
            return EncodableValue(true);
        case TypeCode::falseValue:
            return EncodableValue(false);
        case TypeCode::int32: {
            const auto v = reader.readInt32();
            if (!v)
                return truncated(reader, "an int32");
            return EncodableValue(*v);
        }
        case TypeCode::int64: {
            const auto v = reader.readInt64();
            if (!v)
                return truncated(reader, "an int64");
            return EncodableValue(*v);
        }
        case TypeCode::float64: {
            if (!reader.skipAlignment(8))
                return truncated(reader, "a float64");
            const auto v = reader.readFloat64();
            if (!v)
                return truncated(reader, "a float64");
            return EncodableValue(*v);
        }
        case TypeCode::string:
            return readString(reader);
        case TypeCode::uint8List: {
            const auto size = reader.readSize();
            if (!size)
                return truncated(reader, "a byte array");
            const auto bytes = reader.readBytes(*size);
            if (!bytes)
                return truncated(reader, "a byte array");
            return EncodableValue(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
        }
        case TypeCode::int32List:
            return readNumberList<std::int32_t>(reader, "an int32 list");
        case TypeCode::int64List:
            return readNumberList<std::int64_t>(reader, "an int64 list");
        case TypeCode::float32List:
            return readNumberList<float>(reader, "a float32 list");
        case TypeCode::float64List:
            return readNumberList<double>(reader, "a float64 list");
        case TypeCode::list:
            return readList(reader, depth);
        case TypeCode::map:
            return readMap(reader, depth);
        case TypeCode::largeInt:
            break;
    }
    // position() - 1 points back at the type byte just consumed.
    reader.fail("unknown value type " + std::to_string(*type) + " at byte " +
                std::to_string(reader.position() - 1));
    return std::nullopt;
}

}  // namespace

// Encoding has no failure path; each call writes one complete value with its type byte.
void StandardMessageCodec::writeValue(ByteWriter& writer, const EncodableValue& value) {
    std::visit(Writer{writer}, static_cast<const EncodableVariant&>(value));
}

std::optional<EncodableValue> StandardMessageCodec::readValue(ByteReader& reader) {
    return readValueAt(reader, 0);
}

std::vector<std::uint8_t> StandardMessageCodec::encode(const EncodableValue& value) {
    std::vector<std::uint8_t> bytes;
    ByteWriter writer(bytes);
    writeValue(writer, value);
    return bytes;
}

// An empty message is refused up front with its own reason rather than the generic truncation
// message.
Decoded<EncodableValue> StandardMessageCodec::decode(std::span<const std::uint8_t> message) {
    ByteReader reader(message);
    if (message.empty())
        return reader.fail("empty message");
    auto value = readValue(reader);
    if (!value)
        return reader.error();
    // readValue alone would accept a prefix. This check makes trailing bytes an error, for example
    // two values back to back.
    if (!reader.atEnd())
        return reader.fail(std::to_string(reader.remaining()) + " bytes left after the value");
    return std::move(*value);
}

// Walks one sequence at a time. The lead byte gives the length and its payload bits, and each
// continuation byte must match 10xxxxxx and adds six bits. For C3 A9 the lead gives length 2 and
// 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80 and is accepted. C0 80 decodes to 0
// and is refused as overlong.
bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t codePoint;
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            codePoint = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            codePoint = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            // Continuation bytes used as leads, and bytes F8 through FF, match no length.
            return false;
        }
        // Written as a subtraction, so a sequence cut off at the end is refused without indexing
        // past the span.
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t next = bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        // Indexed by length, each entry is the smallest code point that needs that many bytes;
        // entries 0 and 1 are never read.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[length])
            return false;  // overlong
        if (codePoint >= 0xd800 && codePoint <= 0xdfff)
            return false;  // surrogate
        if (codePoint > 0x10ffff)
            return false;
        i += length;
    }
    return true;
}

}  // namespace orvela::codec
