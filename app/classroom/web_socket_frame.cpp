/*
 * Implements WebSocket framing without I/O. encodeFrame writes the header in the shortest length
 * form and optionally masks the payload. Close bodies are built and checked against the list of
 * sendable codes. The handshake check compares the server's accept value with a hash of the
 * request key. FrameReader keeps incoming bytes in buffer_ with offset_ marking what is already
 * consumed, and holds a fragmented data message in fragments_ until its final frame. After any
 * violation, fail() clears all of this state and leaves the reader stopped for good.
 */
#include "app/classroom/web_socket_frame.h"

#include <QCryptographicHash>
#include <QList>
#include <QStringDecoder>

namespace orvela::classroom::ws {

namespace {

const QByteArray kAcceptGuid = QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");

// Opcodes 0x8 to 0xF have the high bit of the nibble set, which marks control frames.
bool isControl(std::uint8_t opcode) {
    return (opcode & 0x8) != 0;
}

// Reserved opcodes, 0x3 to 0x7 and 0xB to 0xF, are not accepted.
bool isKnownOpcode(std::uint8_t opcode) {
    switch (opcode) {
        case 0x0:
        case 0x1:
        case 0x2:
        case 0x8:
        case 0x9:
        case 0xA:
            return true;
        default:
            return false;
    }
}

bool isValidUtf8(const QByteArray& bytes) {
    // Stateless, so nothing from one call carries into another; each call judges its whole buffer.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace

QByteArray encodeFrame(Opcode opcode, const QByteArray& payload, const std::optional<MaskKey>& mask,
                       bool fin) {
    QByteArray frame;
    const auto size = static_cast<quint64>(payload.size());
    // 14 is the largest possible header: 2 bytes, plus 8 bytes of extended length, plus 4 bytes of
    // mask key.
    frame.reserve(payload.size() + 14);
    frame.append(static_cast<char>((fin ? 0x80 : 0x00) | static_cast<std::uint8_t>(opcode)));
    const std::uint8_t maskBit = mask ? 0x80 : 0x00;
    // Three length forms. Below 126 the length goes in the second byte. Up to 65535 it is marker
    // 126 and then 16 bits, so 300 becomes 126, 0x01, 0x2C. Anything larger is marker 127 and then
    // 64 bits, big-endian.
    if (size < 126) {
        frame.append(static_cast<char>(maskBit | size));
    } else if (size <= 0xFFFF) {
        frame.append(static_cast<char>(maskBit | 126));
        frame.append(static_cast<char>(size >> 8));
        frame.append(static_cast<char>(size & 0xFF));
    } else {
        frame.append(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.append(static_cast<char>((size >> shift) & 0xFF));
    }
    if (!mask)
        return frame + payload;
    for (std::uint8_t b : *mask) frame.append(static_cast<char>(b));
    const qsizetype start = frame.size();
    frame.append(payload);
    char* data = frame.data() + start;
    // Each payload byte is XORed with key byte i mod 4, after the key has been written into the
    // header.
    for (qsizetype i = 0; i < payload.size(); ++i) data[i] = static_cast<char>(data[i] ^ (*mask)[i % 4]);
    return frame;
}

bool isSendableCloseCode(int code) {
    // Codes 3000 to 4999 are always accepted. From the 1000 to 1014 range, 1004 and the two codes
    // that must never be sent are refused.
    if (code >= 3000 && code <= 4999)
        return true;
    if (code < 1000 || code > 1014)
        return false;
    return code != 1004 && code != kCloseNoStatus && code != kCloseAbnormal;
}

QByteArray closePayload(const std::optional<int>& code, const QString& reason) {
    // Without a code the body is empty. The reason is only sent together with a code.
    if (!code)
        return {};
    QByteArray body;
    body.append(static_cast<char>((*code >> 8) & 0xFF));
    body.append(static_cast<char>(*code & 0xFF));
    // Control frames hold at most 125 bytes; cut the reason on a character boundary.
    QString text = reason;
    while (text.toUtf8().size() > 123) text.chop(1);
    // If the cut leaves the first half of a surrogate pair at the end, that half is removed as
    // well.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return body + text.toUtf8();
}

std::optional<CloseFrame> parseClosePayload(const QByteArray& payload) {
    // An empty body is valid and yields a CloseFrame with no code.
    if (payload.isEmpty())
        return CloseFrame{};
    if (payload.size() == 1)
        return std::nullopt;
    const int code = (static_cast<std::uint8_t>(payload[0]) << 8) | static_cast<std::uint8_t>(payload[1]);
    if (!isSendableCloseCode(code))
        return std::nullopt;
    const QByteArray reason = payload.mid(2);
    if (!isValidUtf8(reason))
        return std::nullopt;
    return CloseFrame{code, QString::fromUtf8(reason)};
}

std::optional<QString> checkHandshakeAnswer(const QByteArray& head, const QByteArray& key) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    // Takes "HTTP/1.1 101 Switching Protocols" apart at spaces. The version and the 101 status are
    // required.
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.1") || status[1] != "101") {
        return QStringLiteral("the server refused the upgrade: ") +
               QString::fromLatin1(lines.value(0).trimmed());
    }
    QByteArray upgrade, connection, accept;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a name before the colon are skipped, including the trailing "\r" lines
        // left by the split on '\n'.
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value.toLower();
        else if (name == "connection")
            connection = value.toLower();
        else if (name == "sec-websocket-accept")
            accept = value;
    }
    // The accept value must equal base64(SHA-1(key + kAcceptGuid)) for the key sent in the
    // request.
    const QByteArray expected =
        QCryptographicHash::hash(key + kAcceptGuid, QCryptographicHash::Sha1).toBase64();
    // Connection only needs to contain "upgrade", so "keep-alive, Upgrade" passes.
    if (upgrade != "websocket" || !connection.contains("upgrade") || accept != expected)
        return QStringLiteral("the server's upgrade answer is not a WebSocket handshake");
    return std::nullopt;
}

FrameReader::FrameReader(Role role, qint64 maxMessageSize) : role_(role), maxMessageSize_(maxMessageSize) {}

void FrameReader::append(const QByteArray& bytes) {
    if (failed())
        return;
    // Once every buffered byte has been consumed, the buffer is emptied before new bytes are
    // appended, so it does not keep growing.
    if (offset_ > 0 && offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    buffer_.append(bytes);
}

// Returns nullopt so callers can write return fail(...). Clearing the buffer and the fragments
// stops any further parsing.
std::optional<Frame> FrameReader::fail(int code, const QString& message) {
    errorCode_ = code;
    error_ = message;
    buffer_.clear();
    fragments_.clear();
    offset_ = 0;
    return std::nullopt;
}

std::optional<Frame> FrameReader::next() {
    // Each pass reads one frame. The loop repeats only after taking in a non-final fragment. It
    // returns nullopt when more bytes are needed.
    while (!failed()) {
        const qsizetype available = buffer_.size() - offset_;
        if (available < 2)
            return std::nullopt;
        const auto* head = reinterpret_cast<const std::uint8_t*>(buffer_.constData() + offset_);
        const bool fin = (head[0] & 0x80) != 0;
        const std::uint8_t opcode = head[0] & 0x0F;
        // RSV1 to RSV3 must be zero, because no extension gives them a meaning here.
        if ((head[0] & 0x70) != 0)
            return fail(kCloseProtocolError, QStringLiteral("reserved bits set"));
        if (!isKnownOpcode(opcode))
            return fail(kCloseProtocolError, QStringLiteral("unknown opcode %1").arg(opcode));
        const bool masked = (head[1] & 0x80) != 0;
        // A server reads masked frames and a client reads unmasked ones; any other combination is
        // a violation.
        if (masked != (role_ == Role::server)) {
            return fail(kCloseProtocolError, masked ? QStringLiteral("masked frame from the server")
                                                    : QStringLiteral("unmasked frame from the client"));
        }
        quint64 length = head[1] & 0x7F;
        qsizetype headerSize = 2;
        if (length == 126) {
            if (available < 4)
                return std::nullopt;
            length = (quint64(head[2]) << 8) | head[3];
            headerSize = 4;
        } else if (length == 127) {
            if (available < 10)
                return std::nullopt;
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | head[2 + i];
            headerSize = 10;
            // A 64-bit length must have its top bit clear.
            if (length >> 63)
                return fail(kCloseProtocolError, QStringLiteral("frame length out of range"));
        }
        // Control frames must be final and carry at most 125 bytes.
        if (isControl(opcode) && (!fin || length > 125)) {
            return fail(kCloseProtocolError, QStringLiteral("fragmented or oversized control frame"));
        }
        // Data frames count the fragments already collected against the limit; control frames do
        // not. With a limit of 100 and 60 bytes collected, a 50-byte fragment fails with 1009. The
        // check runs before the whole frame has arrived, so an oversized message is never
        // buffered.
        const qint64 pending = isControl(opcode) ? 0 : fragments_.size();
        if (length > quint64(maxMessageSize_ - pending)) {
            return fail(kCloseTooBig, QStringLiteral("message larger than %1 bytes").arg(maxMessageSize_));
        }
        const qsizetype maskSize = masked ? 4 : 0;
        // The header is complete but the payload is not yet; the reader waits for more bytes.
        if (quint64(available) < quint64(headerSize + maskSize) + length)
            return std::nullopt;

        QByteArray payload = buffer_.mid(offset_ + headerSize + maskSize, qsizetype(length));
        if (masked) {
            const std::uint8_t* key = head + headerSize;
            char* data = payload.data();
            for (qsizetype i = 0; i < payload.size(); ++i) data[i] = static_cast<char>(data[i] ^ key[i % 4]);
        }
        offset_ += headerSize + maskSize + qsizetype(length);
        if (offset_ == buffer_.size()) {
            buffer_.clear();
            offset_ = 0;
        }

        // A control frame is returned at once, even in the middle of a fragmented message, and the
        // fragments collected so far are kept.
        if (isControl(opcode))
            return Frame{static_cast<Opcode>(opcode), std::move(payload)};
        if (opcode == 0x0) {
            if (!fragmentedOpcode_)
                return fail(kCloseProtocolError, QStringLiteral("continuation without a message"));
            fragments_.append(payload);
            if (!fin)
                continue;
            Frame whole{*fragmentedOpcode_, std::move(fragments_)};
            fragments_.clear();
            fragmentedOpcode_.reset();
            // UTF-8 is checked on the joined message, so a character split across two fragments is
            // accepted.
            if (whole.opcode == Opcode::text && !isValidUtf8(whole.payload)) {
                return fail(kCloseInvalidPayload, QStringLiteral("text message is not UTF-8"));
            }
            return whole;
        }
        // A new data frame cannot begin while a fragmented message is still open.
        if (fragmentedOpcode_)
            return fail(kCloseProtocolError, QStringLiteral("new message inside a fragmented one"));
        if (!fin) {
            fragmentedOpcode_ = static_cast<Opcode>(opcode);
            fragments_ = std::move(payload);
            continue;
        }
        // A text message in a single frame is checked here, since it never passes through the
        // fragment path.
        if (opcode == 0x1 && !isValidUtf8(payload)) {
            return fail(kCloseInvalidPayload, QStringLiteral("text message is not UTF-8"));
        }
        return Frame{static_cast<Opcode>(opcode), std::move(payload)};
    }
    return std::nullopt;
}

}  // namespace orvela::classroom::ws
