// The standard codecs against fixed byte vectors written out by hand from the wire format,
// round trips, and hostile input that must be refused without crashing or over-reading.
#include "engine/codec/standard_message_codec.h"
#include "engine/codec/standard_method_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orvela::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "0c 02 07" → {0x0c, 0x02, 0x07}
Bytes hex(const std::string& text) {
    // Reads whitespace-separated hex tokens, so the extra spaces used to group fields in the
    // vectors are ignored.
    Bytes bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    return bytes;
}

// Joins the parts in order, to build a size header followed by a long payload.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes repeated(std::size_t count, std::uint8_t byte) {
    return Bytes(count, byte);
}

// One fixed case: a value and the exact bytes it must encode to and decode from.
struct Vector {
    const char* name;
    EncodableValue value;
    Bytes bytes;
};

// Gives each case its name in test output instead of a dump of its bytes.
void PrintTo(const Vector& v, std::ostream* os) {
    *os << v.name;
}

class MessageVectorTest : public ::testing::TestWithParam<Vector> {};

// Each vector is checked both ways, so a codec that only reads its own output still fails on a
// wrong byte.
TEST_P(MessageVectorTest, EncodesToTheFixedBytes) {
    EXPECT_EQ(StandardMessageCodec::encode(GetParam().value), GetParam().bytes);
}

TEST_P(MessageVectorTest, DecodesTheFixedBytes) {
    const auto decoded = StandardMessageCodec::decode(GetParam().bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toString();
    EXPECT_EQ(decoded.value(), GetParam().value) << decoded.value().toString();
}

// These lengths sit on both sides of the size-prefix limits described in the vector list.
const std::string k253(253, 'a');
const std::string k254(254, 'a');
const std::string k65535(65535, 'b');
const std::string k65536(65536, 'c');

// Worked sizes: 254 is written fe fe 00, the marker then 254 as a little-endian uint16; 300 is
// 0x012c, so list_of_300 starts fe 2c 01, followed by 300 null items of one byte each. In
// int32_list the type and count end at offset 2, so two padding bytes align the items to offset 4;
// int64_list and float64_list pad with six bytes to offset 8.
INSTANTIATE_TEST_SUITE_P(
    EachType, MessageVectorTest,
    ::testing::Values(
        Vector{"null", EncodableValue(), hex("00")}, Vector{"true", EncodableValue(true), hex("01")},
        Vector{"false", EncodableValue(false), hex("02")},
        Vector{"int32_one", EncodableValue(1), hex("03 01 00 00 00")},
        Vector{"int32_minus_one", EncodableValue(-1), hex("03 ff ff ff ff")},
        Vector{"int32_min", EncodableValue(std::numeric_limits<std::int32_t>::min()), hex("03 00 00 00 80")},
        Vector{"int64_two_to_32", EncodableValue(std::int64_t{1} << 32), hex("04 00 00 00 00 01 00 00 00")},
        Vector{"int64_pattern", EncodableValue(std::int64_t{0x0123456789abcdef}),
               hex("04 ef cd ab 89 67 45 23 01")},
        // A float64 is aligned to 8 bytes from the start of the message: 7 padding bytes here.
        Vector{"float64_one", EncodableValue(1.0), hex("06 00 00 00 00 00 00 00  00 00 00 00 00 00 f0 3f")},
        Vector{"float64_minus_half", EncodableValue(-0.5),
               hex("06 00 00 00 00 00 00 00  00 00 00 00 00 00 e0 bf")},
        Vector{"string_empty", EncodableValue(std::string()), hex("07 00")},
        Vector{"string_ascii", EncodableValue("hello"), hex("07 05 68 65 6c 6c 6f")},
        Vector{"string_chinese", EncodableValue("中文"), hex("07 06 e4 b8 ad e6 96 87")},
        Vector{"string_astral", EncodableValue("\xf0\x9f\x98\x80"), hex("07 04 f0 9f 98 80")},
        Vector{"bytes", EncodableValue(Bytes{1, 2, 255}), hex("08 03 01 02 ff")},
        Vector{"int32_list", EncodableValue(std::vector<std::int32_t>{1, -1}),
               hex("09 02 00 00  01 00 00 00  ff ff ff ff")},
        Vector{"int64_list", EncodableValue(std::vector<std::int64_t>{1}),
               hex("0a 01 00 00 00 00 00 00  01 00 00 00 00 00 00 00")},
        Vector{"float32_list", EncodableValue(std::vector<float>{1.0f, -2.5f}),
               hex("0e 02 00 00  00 00 80 3f  00 00 20 c0")},
        Vector{"float64_list", EncodableValue(std::vector<double>{0.5}),
               hex("0b 01 00 00 00 00 00 00  00 00 00 00 00 00 e0 3f")},
        Vector{"empty_int32_list", EncodableValue(std::vector<std::int32_t>{}), hex("09 00 00 00")},
        Vector{"list", EncodableValue(EncodableList{"a", 1}), hex("0c 02  07 01 61  03 01 00 00 00")},
        Vector{"empty_list", EncodableValue(EncodableList{}), hex("0c 00")},
        Vector{"map", EncodableValue(EncodableMap{{"a", true}, {"b", EncodableValue()}}),
               hex("0d 02  07 01 61 01  07 01 62 00")},
        Vector{"empty_map", EncodableValue(EncodableMap{}), hex("0d 00")},
        Vector{"nested_map",
               EncodableValue(EncodableMap{{"outer", EncodableMap{{"inner", EncodableList{1}}}}}),
               hex("0d 01 07 05 6f 75 74 65 72  0d 01 07 05 69 6e 6e 65 72  0c 01 03 01 00 00 00")},
        // Alignment is counted from the message start, not from the list: 3 padding bytes after
        // the count at offset 4, and 5 before a float64 whose type byte sits at offset 2.
        Vector{"int32_list_inside_list", EncodableValue(EncodableList{true, std::vector<std::int32_t>{7}}),
               hex("0c 02 01  09 01 00 00 00  07 00 00 00")},
        Vector{"float64_inside_list", EncodableValue(EncodableList{1.0}),
               hex("0c 01 06 00 00 00 00 00  00 00 00 00 00 00 f0 3f")},
        Vector{"float32_list_inside_map", EncodableValue(EncodableMap{{"k", std::vector<float>{1.0f}}}),
               hex("0d 01 07 01 6b  0e 01 00  00 00 80 3f")},
        // Size prefixes: one byte below 254, 254 + uint16 up to 65535, 255 + uint32 beyond.
        Vector{"size_253", EncodableValue(k253), concat({hex("07 fd"), Bytes(k253.begin(), k253.end())})},
        Vector{"size_254", EncodableValue(k254),
               concat({hex("07 fe fe 00"), Bytes(k254.begin(), k254.end())})},
        Vector{"size_65535", EncodableValue(k65535),
               concat({hex("07 fe ff ff"), Bytes(k65535.begin(), k65535.end())})},
        Vector{"size_65536", EncodableValue(k65536),
               concat({hex("07 ff 00 00 01 00"), Bytes(k65536.begin(), k65536.end())})},
        Vector{"list_of_300", EncodableValue(EncodableList(300)),
               concat({hex("0c fe 2c 01"), repeated(300, 0)})}),
    [](const auto& info) { return std::string(info.param.name); });

// --- method codec -------------------------------------------------------------------------

TEST(MethodCodecTest, EncodesACallAsNameThenArguments) {
    // A call is the method name as a string value, then the arguments as one value.
    const MethodCall call{"init", EncodableMap{{"a", 1}}};
    const Bytes expected = hex("07 04 69 6e 69 74  0d 01 07 01 61 03 01 00 00 00");
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall(call), expected);
    const auto decoded = StandardMethodCodec::decodeMethodCall(expected);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toString();
    EXPECT_EQ(decoded.value(), call);
}

TEST(MethodCodecTest, ACallWithoutArgumentsCarriesNull) {
    // Missing arguments still take one null byte, so a decoder always finds two values.
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall({"ping", {}}), hex("07 04 70 69 6e 67 00"));
}

// A success envelope is flag 0 followed by the result value.
TEST(MethodCodecTest, SuccessEnvelopeIsZeroThenTheResult) {
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope("ok"), hex("00 07 02 6f 6b"));
    // Alignment counts the flag byte: the float64's type byte is at offset 1, so 6 padding bytes.
    const Bytes withDouble = hex("00 06 00 00 00 00 00 00  00 00 00 00 00 00 f8 3f");
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(1.5), withDouble);
    const auto decoded = StandardMethodCodec::decodeEnvelope(withDouble);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toString();
    EXPECT_TRUE(decoded.value().isSuccess());
    EXPECT_EQ(decoded.value().result, EncodableValue(1.5));
}

// The message is a string and the details are null; no stack trace is set, so nothing follows the
// details.
TEST(MethodCodecTest, ErrorEnvelopeIsOneThenCodeMessageDetails) {
    const MethodError error{"E1", "boom", EncodableValue(), std::nullopt};
    const Bytes expected = hex("01  07 02 45 31  07 04 62 6f 6f 6d  00");
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope(error), expected);
    const auto decoded = StandardMethodCodec::decodeEnvelope(expected);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toString();
    ASSERT_FALSE(decoded.value().isSuccess());
    EXPECT_EQ(*decoded.value().error, error);
}

TEST(MethodCodecTest, ErrorEnvelopeWithNullMessageDetailsAndStackTrace) {
    // A missing message is written as null, while the present stack trace adds a fourth value
    // after the details.
    const MethodError error{"E", std::nullopt, EncodableMap{{"n", 2}}, "st"};
    const Bytes expected = hex("01  07 01 45  00  0d 01 07 01 6e 03 02 00 00 00  07 02 73 74");
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope(error), expected);
    const auto decoded = StandardMethodCodec::decodeEnvelope(expected);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toString();
    EXPECT_EQ(*decoded.value().error, error);
}

// --- hostile input ------------------------------------------------------------------------

struct Garbage {
    // Label shown in test output.
    const char* name;
    Bytes bytes;
    // Part of the reason the decoder must give, so the case fails for the intended cause and not
    // an earlier one.
    const char* reasonContains;
};

void PrintTo(const Garbage& g, std::ostream* os) {
    *os << g.name;
}

class MessageGarbageTest : public ::testing::TestWithParam<Garbage> {};

// Every case must fail with the expected reason and with an error offset inside the input, never
// past it.
TEST_P(MessageGarbageTest, IsRefusedWithAReason) {
    const auto decoded = StandardMessageCodec::decode(GetParam().bytes);
    ASSERT_FALSE(decoded.ok()) << decoded.value().toString();
    EXPECT_NE(decoded.error().reason.find(GetParam().reasonContains), std::string::npos)
        << decoded.error().toString();
    EXPECT_LE(decoded.error().offset, GetParam().bytes.size());
}

// depth list headers of one item each, closed by a single null: for depth 2 the bytes are 0c 01 0c
// 01 00.
Bytes deeplyNestedLists(int depth) {
    Bytes bytes;
    for (int i = 0; i < depth; ++i) {
        bytes.push_back(0x0c);
        bytes.push_back(0x01);
    }
    bytes.push_back(0x00);
    return bytes;
}

// Sample causes: float64_without_padding has 7 bytes after the type where 15 are needed; the ff
// marker takes a uint32, so huge_int32_list claims 0x7fffffff items; a map key's type byte sits at
// offset 2 after the type and count; trailing_bytes is a full null followed by one byte left over.
INSTANTIATE_TEST_SUITE_P(
    Malformed, MessageGarbageTest,
    ::testing::Values(
        Garbage{"empty", {}, "empty message"}, Garbage{"truncated_int32", hex("03 01 00"), "int32"},
        Garbage{"truncated_int64", hex("04 01 02 03 04 05 06 07"), "int64"},
        Garbage{"float64_without_padding", hex("06 00 00 00 00 00 f0 3f"), "float64"},
        Garbage{"unknown_type", hex("0f"), "unknown value type 15"},
        Garbage{"retired_large_int", hex("05 01 31"), "unknown value type 5"},
        Garbage{"string_shorter_than_its_size", hex("07 05 61"), "string"},
        Garbage{"size_prefix_cut", hex("07 fe 01"), "string"},
        Garbage{"wide_size_prefix_cut", hex("07 ff 00 00"), "string"},
        Garbage{"invalid_utf8", hex("07 02 c3 28"), "UTF-8"},
        Garbage{"utf8_surrogate", hex("07 03 ed a0 80"), "UTF-8"},
        Garbage{"utf8_overlong", hex("07 02 c0 80"), "UTF-8"},
        Garbage{"utf8_past_max", hex("07 04 f4 90 80 80"), "UTF-8"},
        Garbage{"byte_array_cut", hex("08 04 01 02"), "byte array"},
        Garbage{"huge_list_count", hex("0c ff ff ff ff ff 00 00"), "list"},
        Garbage{"huge_map_count", hex("0d ff ff ff ff 7f 07 01 61 00"), "map"},
        Garbage{"huge_int32_list", hex("09 ff ff ff ff 7f 00 00 01 00 00 00"), "int32 list"},
        Garbage{"int64_list_missing_padding", hex("0a 01 01 00 00 00 00 00 00 00"), "int64 list"},
        Garbage{"float32_list_cut", hex("0e 02 00 00 00 00 80 3f"), "float32 list"},
        Garbage{"float64_list_cut", hex("0b 01 00 00 00 00 00 00 00 00"), "float64 list"},
        Garbage{"list_item_missing", hex("0c 02 00"), "list"},
        Garbage{"map_value_missing", hex("0d 01 07 01 61"), "value"},
        Garbage{"integer_map_key", hex("0d 01 03 01 00 00 00 00"), "map key at byte 2 is not a string"},
        Garbage{"trailing_bytes", hex("00 00"), "1 bytes left"},
        Garbage{"nested_too_deep", deeplyNestedLists(100000), "nested deeper"}),
    [](const auto& info) { return std::string(info.param.name); });

// Exactly kMaxDepth levels decode, and one more is refused, so the limit is neither off by one nor
// unenforced.
TEST(MessageCodecTest, NestingUpToTheLimitIsAccepted) {
    EXPECT_TRUE(StandardMessageCodec::decode(deeplyNestedLists(StandardMessageCodec::kMaxDepth)).ok());
    EXPECT_FALSE(StandardMessageCodec::decode(deeplyNestedLists(StandardMessageCodec::kMaxDepth + 1)).ok());
}

// The value mixes every type, including the padded ones, so a cut falls inside each kind of field
// somewhere in the loop.
TEST(MessageCodecTest, EveryTruncationOfAValidMessageIsRefused) {
    const EncodableValue value = EncodableMap{
        {"list", EncodableList{1, std::int64_t{1} << 40, 2.5, "text", Bytes{1, 2}}},
        {"typed", EncodableList{std::vector<std::int32_t>{1, 2}, std::vector<std::int64_t>{3},
                                std::vector<float>{1.5f}, std::vector<double>{2.5}}},
        {"nested", EncodableMap{{"x", EncodableValue()}, {"y", false}}},
    };
    const Bytes bytes = StandardMessageCodec::encode(value);
    // Length 0 is included, which is the empty input.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(StandardMessageCodec::decode(prefix).ok()) << "length " << length;
    }
    // The full encoding still decodes, so the refusals come from the cut and not from the value.
    EXPECT_TRUE(StandardMessageCodec::decode(bytes).ok());
}

TEST(MethodCodecTest, MalformedCallsAreRefused) {
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall({}).ok());
    // An int32 where the name should be is refused with this exact reason.
    EXPECT_EQ(StandardMethodCodec::decodeMethodCall(hex("03 01 00 00 00 00")).error().reason,
              "method name is not a string");
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(hex("07 01 61")).ok());        // no arguments
    // One null argument and then a stray byte: the decoder must consume all input.
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(hex("07 01 61 00 00")).ok());  // trailing byte
}

TEST(MethodCodecTest, MalformedEnvelopesAreRefused) {
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}).error().reason, "expected an envelope, got nothing");
    // Only 0 and 1 are valid flags.
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(hex("02 00")).error().reason, "invalid envelope flag 2");
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(hex("01 03 01 00 00 00 00 00")).error().reason,
              "error code is not a string");
    EXPECT_NE(
        StandardMethodCodec::decodeEnvelope(hex("01 07 01 45 01 00")).error().reason.find("error message"),
        std::string::npos);
    EXPECT_NE(StandardMethodCodec::decodeEnvelope(hex("01 07 01 45 00 00 03 01 00 00 00"))
                  .error()
                  .reason.find("error stack trace"),
              std::string::npos);
    // A success flag with no result value is refused.
    EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(hex("00")).ok());        // success without a value
    EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(hex("00 00 00")).ok());  // trailing byte
    EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(hex("01 07 01 45")).ok());
}

// --- round trips ---------------------------------------------------------------------------

EncodableValue randomValue(std::mt19937& random, int depth) {
    // Past depth 3 only kinds 0 to 10 are drawn, which excludes lists and maps, so nesting stops
    // after four container levels.
    std::uniform_int_distribution<int> kind(0, depth > 3 ? 10 : 12);
    std::uniform_int_distribution<int> length(0, 300);
    switch (kind(random)) {
        case 0:
            return EncodableValue();
        case 1:
            // Values are drawn in a fixed order from the seeded generator, so each run builds the
            // same values.
            return EncodableValue(random() % 2 == 0);
        case 2:
            return EncodableValue(static_cast<std::int32_t>(random()));
        case 3:
            // Two 32-bit draws fill the high and low halves, so the full int64 range, including
            // negatives, occurs.
            return EncodableValue(static_cast<std::int64_t>((std::uint64_t{random()} << 32) | random()));
        case 4:
            return EncodableValue(std::uniform_real_distribution<double>(-1e9, 1e9)(random));
        case 5: {
            std::string text;
            for (int i = length(random); i > 0; --i) text += static_cast<char>('a' + random() % 26);
            // Appending Chinese text gives multi-byte UTF-8; lengths up to 300 also cross the
            // one-byte size prefix at 254.
            if (random() % 3 == 0)
                text += "课堂";
            return EncodableValue(text);
        }
        case 6: {
            Bytes bytes(static_cast<std::size_t>(length(random)));
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            return EncodableValue(bytes);
        }
        case 7:
            // Typed lists have 0 to 6 items, with repeated values, since only their length and
            // padding vary.
            return EncodableValue(
                std::vector<std::int32_t>(length(random) % 7, static_cast<std::int32_t>(random())));
        case 8:
            return EncodableValue(std::vector<std::int64_t>(length(random) % 7, -42));
        case 9:
            return EncodableValue(std::vector<float>(length(random) % 7, 0.25f));
        case 10:
            return EncodableValue(std::vector<double>(length(random) % 7, 1e-3));
        case 11: {
            EncodableList list;
            // Containers hold 0 to 5 items built one level deeper.
            for (int i = length(random) % 6; i > 0; --i) list.push_back(randomValue(random, depth + 1));
            return EncodableValue(list);
        }
        default: {
            EncodableMap map;
            // The counter makes keys distinct within one map, so set never overwrites.
            for (int i = length(random) % 6; i > 0; --i)
                map.set("k" + std::to_string(i), randomValue(random, depth + 1));
            return EncodableValue(map);
        }
    }
}

TEST(MessageCodecTest, RandomValuesRoundTrip) {
    // The fixed seed makes any failing value reproducible.
    std::mt19937 random(20240611);
    for (int i = 0; i < 500; ++i) {
        const EncodableValue value = randomValue(random, 0);
        const auto decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(value));
        ASSERT_TRUE(decoded.ok()) << decoded.error().toString();
        ASSERT_EQ(decoded.value(), value) << value.toString();
    }
}

// Bytes are compared instead of values, because NaN never equals itself and 0.0 equals -0.0, which
// value equality would hide.
TEST(MessageCodecTest, SpecialDoublesKeepTheirBits) {
    for (double d : {0.0, -0.0, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::quiet_NaN()}) {
        const auto bytes = StandardMessageCodec::encode(d);
        EXPECT_EQ(StandardMessageCodec::encode(StandardMessageCodec::decode(bytes).value()), bytes);
    }
}

TEST(MessageCodecTest, MapsKeepInsertionOrderAndCompareWithoutIt) {
    EncodableMap map{{"z", 1}, {"a", 2}};
    // Setting an existing key replaces its value but keeps its first position.
    map.set("z", 3);
    EXPECT_EQ(map.begin()->key, "z");
    // Equality ignores order, while encoding follows insertion order, with z before a.
    EXPECT_EQ(map, (EncodableMap{{"a", 2}, {"z", 3}}));
    EXPECT_EQ(StandardMessageCodec::encode(map),
              hex("0d 02 07 01 7a 03 03 00 00 00 07 01 61 03 02 00 00 00"));
}

TEST(EncodableValueTest, TextForm) {
    const EncodableValue value =
        EncodableMap{{"a", EncodableList{1, 2.0, "x", EncodableValue()}}, {"b", true}};
    // Doubles keep a fractional part in text (2.0), and null is spelled out.
    EXPECT_EQ(value.toString(), "{a: [1, 2.0, x, null], b: true}");
    EXPECT_EQ(EncodableValue(0.1).toString(), "0.1");
    // fromInt gives an int32 value when the number fits, and an int64 when it does not.
    EXPECT_EQ(EncodableValue::fromInt(5), EncodableValue(5));
    EXPECT_EQ(EncodableValue::fromInt(std::int64_t{1} << 40), EncodableValue(std::int64_t{1} << 40));
    EXPECT_EQ(EncodableValue(std::int64_t{7}).asInt64(), 7);
    // asInt64 does not parse strings, so a string gives no number.
    EXPECT_EQ(EncodableValue("7").asInt64(), std::nullopt);
}

}  // namespace
}  // namespace orvela::codec
