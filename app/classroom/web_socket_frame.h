#pragma once
// RFC 6455 framing: writing frames and reading a byte stream back into whole messages and
// control frames. Used by the lesson connection's client and by test peers. Pure, no I/O.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace orvela::classroom::ws {

enum class Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA
};

using MaskKey = std::array<std::uint8_t, 4>;

// Close codes this framing layer itself uses.
inline constexpr int kCloseNormal = 1000;
inline constexpr int kCloseProtocolError = 1002;
inline constexpr int kCloseNoStatus = 1005;  // never sent: "the close frame carried no code"
inline constexpr int kCloseAbnormal = 1006;  // never sent: "the connection dropped without a close frame"
inline constexpr int kCloseInvalidPayload = 1007;
inline constexpr int kCloseTooBig = 1009;

// One frame; clients mask (pass a key), servers do not.
[[nodiscard]] QByteArray encodeFrame(Opcode opcode, const QByteArray& payload,
                                     const std::optional<MaskKey>& mask = std::nullopt, bool fin = true);

struct CloseFrame {
    std::optional<int> code;  // none: the frame had no body
    QString reason;
    bool operator==(const CloseFrame&) const = default;
};

// The body of a close frame: the code big-endian, then the reason in UTF-8 (cut to fit 125 bytes).
[[nodiscard]] QByteArray closePayload(const std::optional<int>& code, const QString& reason);
// None when the body is malformed: one byte only, a code that must not be sent, or a reason
// that is not UTF-8.
[[nodiscard]] std::optional<CloseFrame> parseClosePayload(const QByteArray& payload);
// Whether a peer may put this code in a close frame.
[[nodiscard]] bool isSendableCloseCode(int code);

// Checks the server's answer to the opening handshake (the lines before the empty one) for the
// request's Sec-WebSocket-Key: none when it accepts the upgrade, else why not.
[[nodiscard]] std::optional<QString> checkHandshakeAnswer(const QByteArray& head, const QByteArray& key);

// A whole data message (fragments joined) or one control frame.
struct Frame {
    Opcode opcode = Opcode::binary;
    QByteArray payload;
};

// Reads frames from a byte stream as it arrives. Fragmented messages are returned whole;
// control frames in between come out on their own. After a protocol violation error() is set
// and nothing more is returned.
class FrameReader {
public:
    enum class Role { client, server };  // clients read unmasked frames, servers masked ones

    explicit FrameReader(Role role, qint64 maxMessageSize = 64 * 1024 * 1024);

    void append(const QByteArray& bytes);
    [[nodiscard]] std::optional<Frame> next();

    [[nodiscard]] bool failed() const { return errorCode_ != 0; }
    [[nodiscard]] const QString& error() const { return error_; }
    // The close code to send for the violation (1002, 1007 or 1009).
    [[nodiscard]] int errorCloseCode() const { return errorCode_; }

private:
    std::optional<Frame> fail(int code, const QString& message);

    Role role_;
    qint64 maxMessageSize_;
    QByteArray buffer_;
    qsizetype offset_ = 0;
    std::optional<Opcode> fragmentedOpcode_;
    QByteArray fragments_;
    int errorCode_ = 0;
    QString error_;
};

}  // namespace orvela::classroom::ws
