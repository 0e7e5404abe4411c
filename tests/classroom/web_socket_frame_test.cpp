/*
 * Checks the WebSocket frame codec against fixed byte sequences: encodeFrame output for text,
 * ping, masked, fragmented and long frames, FrameReader parsing of input split into single bytes,
 * its failure states and close codes, close-payload encoding and parsing, and the checks on a
 * server's handshake answer. Expected values are written in hex and turned into bytes by hex(). A
 * FrameReader is fed with append() and drained with next() until it returns nothing; once failed()
 * is true, it yields no further frames.
 */
#include "app/classroom/web_socket_frame.h"

#include <gtest/gtest.h>

namespace orvela::classroom::ws {
namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typo shortens the bytes
// instead of failing.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The mask of the standard's masked example, used to check both masking and unmasking.
constexpr MaskKey kRfcMask{0x37, 0xfa, 0x21, 0x3d};

TEST(WebSocketFrame, WritesTheFramesOfTheStandardsExamples) {
    // Without a mask argument the frame is written unmasked, as the first and third expectations
    // show.
    EXPECT_EQ(encodeFrame(Opcode::text, "Hello"), hex("810548656c6c6f"));
    EXPECT_EQ(encodeFrame(Opcode::text, "Hello", kRfcMask), hex("818537fa213d7f9f4d5158"));
    EXPECT_EQ(encodeFrame(Opcode::ping, "Hello"), hex("890548656c6c6f"));
    // 256 bytes exceed the 7-bit length form, so the header grows to four bytes with a 16-bit
    // length; only that header is compared.
    EXPECT_EQ(encodeFrame(Opcode::binary, QByteArray(256, 'x')).left(4), hex("827e0100"));
    // 65536 does not fit in 16 bits, so the 64-bit length form is used and the header is ten bytes
    // long.
    EXPECT_EQ(encodeFrame(Opcode::binary, QByteArray(65536, 'x')).left(10), hex("827f0000000000010000"));
    // fin=false writes the first fragment of a message that later frames continue.
    EXPECT_EQ(encodeFrame(Opcode::text, "Hel", std::nullopt, /*fin=*/false), hex("010348656c"));
}

TEST(WebSocketFrame, ReadsMessagesInPiecesAndJoinsFragments) {
    FrameReader reader(FrameReader::Role::client);
    // "Hel" + ping + "lo", then a 256-byte binary message, fed one byte at a time.
    const QByteArray stream = hex("010348656c") + hex("890548656c6c6f") + hex("80026c6f") +
                              encodeFrame(Opcode::binary, QByteArray(256, 'b'));
    std::vector<Frame> frames;
    // Feeding one byte at a time checks that a frame split at any point is held until it is
    // complete; next() is drained after each append.
    for (char byte : stream) {
        reader.append(QByteArray(1, byte));
        while (auto frame = reader.next()) frames.push_back(*frame);
    }
    ASSERT_FALSE(reader.failed()) << reader.error().toStdString();
    ASSERT_EQ(frames.size(), 3u);
    // The ping comes out first because it is complete before the final text fragment arrives, so
    // an open fragmented message does not hold back a control frame.
    EXPECT_EQ(frames[0].opcode, Opcode::ping);
    EXPECT_EQ(frames[1].opcode, Opcode::text);
    // The two text fragments are joined into one frame.
    EXPECT_EQ(frames[1].payload, "Hello");
    EXPECT_EQ(frames[2].opcode, Opcode::binary);
    EXPECT_EQ(frames[2].payload, QByteArray(256, 'b'));
}

TEST(WebSocketFrame, ServerSideUnmasksClientFrames) {
    FrameReader reader(FrameReader::Role::server);
    // The masked frame from the first test, read here in the server role.
    reader.append(hex("818537fa213d7f9f4d5158"));
    const auto frame = reader.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload, "Hello");
}

// name labels the instantiated test, and closeCode is what errorCloseCode() must report.
struct ViolationCase {
    const char* name;
    FrameReader::Role role;
    QByteArray bytes;
    int closeCode;
};

class WebSocketFrameViolation : public ::testing::TestWithParam<ViolationCase> {};

TEST_P(WebSocketFrameViolation, StopsReadingWithACloseCode) {
    // With a 1024-byte limit, the tooBig case needs only a length header and no large payload.
    FrameReader reader(GetParam().role, /*maxMessageSize=*/1024);
    reader.append(GetParam().bytes);
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.errorCloseCode(), GetParam().closeCode);
    // A valid frame after the failure must still yield nothing, because the failure state does not
    // clear.
    reader.append(hex("810548656c6c6f"));
    EXPECT_FALSE(reader.next());
}

// 1002 marks a protocol error, 1007 text that is not valid UTF-8, and 1009 a message over the size
// limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketFrameViolation,
    ::testing::Values(
        ViolationCase{"maskedFromServer", FrameReader::Role::client, hex("818537fa213d7f9f4d5158"), 1002},
        ViolationCase{"unmaskedFromClient", FrameReader::Role::server, hex("810548656c6c6f"), 1002},
        ViolationCase{"reservedBits", FrameReader::Role::client, hex("c10548656c6c6f"), 1002},
        ViolationCase{"unknownOpcode", FrameReader::Role::client, hex("8300"), 1002},
        ViolationCase{"continuationFirst", FrameReader::Role::client, hex("80026c6f"), 1002},
        ViolationCase{"fragmentedPing", FrameReader::Role::client, hex("0900"), 1002},
        ViolationCase{"longPing", FrameReader::Role::client, hex("897e007e") + QByteArray(126, 'p'), 1002},
        ViolationCase{"newMessageInsideFragments", FrameReader::Role::client, hex("010148") + hex("810149"),
                      1002},
        ViolationCase{"textNotUtf8", FrameReader::Role::client, hex("8102c328"), 1007},
        ViolationCase{"tooBig", FrameReader::Role::client, hex("827e0401"), 1009}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocketFrame, ClosePayloads) {
    // The code comes first as two big-endian bytes, followed by the UTF-8 reason.
    EXPECT_EQ(closePayload(4999, QStringLiteral("Client Initiated")), hex("1387") + "Client Initiated");
    // With no code, the payload is empty.
    EXPECT_EQ(closePayload(std::nullopt, QString()), QByteArray());
    // Each character takes three bytes in UTF-8, so 200 of them make 600 bytes; the reason is cut
    // to 123 bytes so that code plus reason fit the 125-byte limit of a control frame.
    EXPECT_EQ(closePayload(1000, QString(200, QChar(0x8bfe))).size(), 2 + 123);

    EXPECT_EQ(parseClosePayload(hex("0fa1") + "over"), (CloseFrame{4001, QStringLiteral("over")}));
    EXPECT_EQ(parseClosePayload(hex("03f4")), (CloseFrame{1012, QString()}));
    // An empty payload parses as a default CloseFrame instead of failing.
    EXPECT_EQ(parseClosePayload(QByteArray()), CloseFrame{});
    EXPECT_FALSE(parseClosePayload(hex("03")));        // one byte
    EXPECT_FALSE(parseClosePayload(hex("03ed")));      // 1005 is never sent
    EXPECT_FALSE(parseClosePayload(hex("03ee")));      // nor is 1006
    EXPECT_FALSE(parseClosePayload(hex("1388")));      // 5000 is out of range
    EXPECT_FALSE(parseClosePayload(hex("03e8c328")));  // reason not UTF-8
}

TEST(WebSocketFrame, HandshakeAnswers) {
    // The key and answer of the standard's example.
    const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
    // The accept value expected for this key, as a header line.
    const QByteArray accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    const QByteArray upgrade =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    // nullopt means the answer is accepted; otherwise the reason for refusing it is returned.
    EXPECT_EQ(checkHandshakeAnswer(upgrade + accept, key), std::nullopt);
    // Header names and values compare without regard to case, Connection may list several tokens,
    // and no space is needed after the colon.
    EXPECT_EQ(
        checkHandshakeAnswer("HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nCONNECTION: keep-alive, Upgrade\r\n"
                             "sec-websocket-accept:s3pPLMBiTxaQ9kYGzzhZRbK+xOo=",
                             key),
        std::nullopt);

    // A status other than 101 is reported along with its status line.
    EXPECT_EQ(checkHandshakeAnswer("HTTP/1.1 403 Forbidden\r\nContent-Length: 0", key),
              QStringLiteral("the server refused the upgrade: HTTP/1.1 403 Forbidden"));
    const QString notWebSocket = QStringLiteral("the server's upgrade answer is not a WebSocket handshake");
    // An accept value that does not match the key gets the same message as a missing Upgrade
    // header.
    EXPECT_EQ(checkHandshakeAnswer(upgrade + accept, "another key"), notWebSocket);
    EXPECT_EQ(
        checkHandshakeAnswer("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n" + accept, key),
        notWebSocket);
    // An empty answer has an empty status line, so the message ends after the colon.
    EXPECT_EQ(checkHandshakeAnswer(QByteArray(), key), QStringLiteral("the server refused the upgrade: "));
}

}  // namespace
}  // namespace orvela::classroom::ws
