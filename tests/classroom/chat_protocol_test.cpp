/*
 * Pins the chat wire format: the bytes chat::encode writes for the audio start, chunk and end
 * messages, and how the end message carries the board image. It also checks how chat::decode reads
 * each payload case, unknown enum numbers, unknown fields and bytes that are not a message.
 * Expected frames are built from the payload protobufs' own serialization, so the outer wrapping
 * is checked on its own.
 */
#include "app/classroom/chat_protocol.h"

#include <google/protobuf/struct.pb.h>

#include <gtest/gtest.h>

namespace orvela::classroom {
namespace {

// Shorthand that turns hex text into the raw bytes it spells.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

TEST(ChatProtocol, EncodesTheWireBytesOfTheContract) {
    mavrin::ai::EventPayload end;
    end.set_kind(mavrin::ai::EVENT_KIND_AUDIO_END);
    // The inner EventPayload serializes on its own first. encode then adds a two-byte prefix in
    // front of exactly those bytes.
    EXPECT_EQ(QByteArray::fromStdString(end.SerializeAsString()), hex("0802"));
    EXPECT_EQ(chat::encode(chat::audioEnd()), hex("0a020802"));

    mavrin::ai::BinaryPayload audio;
    audio.set_kind(mavrin::ai::BINARY_KIND_AUDIO);
    audio.set_data(std::string("\x01\x02\xfe\xff", 4));
    EXPECT_EQ(QByteArray::fromStdString(audio.SerializeAsString()), hex("08011204") + hex("0102feff"));
    // The expected frame is a two-byte prefix followed by exactly the BinaryPayload's own
    // serialization, data included.
    EXPECT_EQ(chat::encode(chat::audioChunk(hex("0102feff"))),
              hex("1208") + hex("08011204") + hex("0102feff"));

    // Zero values are not written: the start event is kind 1 only.
    EXPECT_EQ(chat::encode(chat::audioStart()), hex("0a020801"));
}

// An audio end given image bytes gets exactly one attribute, imageDataUrl: a string holding a PNG
// data URL with the bytes in base64.
TEST(ChatProtocol, EndEventCarriesTheBoardAsItsOnlyAttribute) {
    const QByteArray png = hex("89504e470d0a1a0a");
    const ChatMessage message = chat::audioEnd(png);
    const auto& fields = message.event().attributes().fields();
    ASSERT_EQ(fields.size(), 1u);
    const auto& value = fields.at("imageDataUrl");
    ASSERT_EQ(value.kind_case(), google::protobuf::Value::kStringValue);
    EXPECT_EQ(QString::fromStdString(value.string_value()),
              QStringLiteral("data:image/png;base64,iVBORw0KGgo="));

    // And it survives the round trip through the wire.
    const Result<ChatMessage> decoded = chat::decode(chat::encode(message));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value().event().kind(), mavrin::ai::EVENT_KIND_AUDIO_END);
    EXPECT_EQ(decoded.value().event().attributes().fields().at("imageDataUrl").string_value(),
              value.string_value());
}

// One decode input as hex text, with the payload case it must yield.
struct DecodeCase {
    const char* name;
    const char* bytes;
    MessagePayload payload;
};

class ChatProtocolDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ChatProtocolDecode, ReadsThePayloadCase) {
    const Result<ChatMessage> message = chat::decode(hex(GetParam().bytes));
    ASSERT_TRUE(message) << message.error()->toString().toStdString();
    EXPECT_EQ(payloadOf(message.value()), GetParam().payload);
}

// Empty input and a message holding only an unknown field both decode successfully with no payload
// set, rather than as errors.
INSTANTIATE_TEST_SUITE_P(Cases, ChatProtocolDecode,
                         ::testing::Values(DecodeCase{"event", "0a020802", MessagePayload::event},
                                           DecodeCase{"binary", "12020801", MessagePayload::binary},
                                           DecodeCase{"error", "1a020801", MessagePayload::error},
                                           DecodeCase{"empty", "", MessagePayload::notSet},
                                           DecodeCase{"unknownFieldOnly", "2001", MessagePayload::notSet}),
                         [](const auto& info) { return std::string(info.param.name); });

// Enum numbers outside the known values decode to the UNKNOWN value instead of failing, and the
// other fields, such as the error reason, are still read.
TEST(ChatProtocol, UnknownEnumNumbersReadAsUnknown) {
    const Result<ChatMessage> event = chat::decode(hex("0a020807"));
    ASSERT_TRUE(event);
    EXPECT_EQ(event.value().event().kind(), mavrin::ai::EVENT_KIND_UNKNOWN);

    const Result<ChatMessage> binary = chat::decode(hex("1208080912040102feff"));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary.value().binary().kind(), mavrin::ai::BINARY_KIND_UNKNOWN);

    const Result<ChatMessage> error = chat::decode(hex("1a0608631202686d"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error.value().error().code(), mavrin::ai::ERROR_CODE_UNKNOWN);
    EXPECT_EQ(error.value().error().reason(), "hm");
}

// Unknown fields are skipped at both levels, so the audio kind and data still come through
// unchanged.
TEST(ChatProtocol, UnknownFieldsBesideAudioAreSkipped) {
    // Field 9 (varint) before and field 15 (bytes) inside the binary payload.
    const Result<ChatMessage> message =
        chat::decode(hex("482a") + hex("120c") + hex("0801") + hex("7a0201ff") + hex("12040102feff"));
    ASSERT_TRUE(message);
    ASSERT_EQ(payloadOf(message.value()), MessagePayload::binary);
    EXPECT_EQ(message.value().binary().kind(), mavrin::ai::BINARY_KIND_AUDIO);
    EXPECT_EQ(QByteArray::fromStdString(message.value().binary().data()), hex("0102feff"));
}

TEST(ChatProtocol, BytesThatAreNotAMessageGiveAFormatFailure) {
    // Each of these byte strings is cut short or invalid, and each gives a FormatFailure rather
    // than a partial message.
    for (const char* bytes : {"0a05", "ff", "0a020a"}) {
        const Result<ChatMessage> message = chat::decode(hex(bytes));
        ASSERT_FALSE(message) << bytes;
        EXPECT_TRUE(errorAs<FormatFailure>(message.error())) << bytes;
    }
}

}  // namespace
}  // namespace orvela::classroom
