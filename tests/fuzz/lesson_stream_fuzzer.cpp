// What the lesson service sends on its socket, read as the client reads it: the answer to the
// opening handshake (up to the empty line), then frames, each binary message dispatched as a
// lesson message. Input without an empty line is all frames. Whatever arrives, the reader gives
// the same frames whether the bytes come at once or one by one, a close frame it accepts
// survives being written back, and the answer the client writes to a ping reads back unchanged.
#include "app/classroom/chat_event.h"
#include "app/classroom/chat_protocol.h"
#include "app/classroom/web_socket_frame.h"
#include "tests/fuzz/fuzz_check.h"

#include <google/protobuf/stubs/logging.h>

#include <QByteArray>

#include <cstdint>
#include <vector>

using namespace orvela::classroom;
using orvela::fuzz::require;

namespace {

// The key the seed corpus's handshake answers were made for.
const QByteArray kKey = QByteArrayLiteral("dGhlIHNhbXBsZSBub25jZQ==");

struct Reading {
    std::vector<ws::Frame> frames;
    int errorCode = 0;
};

Reading readAll(const QByteArray& stream, bool byteByByte) {
    ws::FrameReader reader(ws::FrameReader::Role::client);
    Reading reading;
    const qsizetype step = byteByByte ? 1 : std::max<qsizetype>(stream.size(), 1);
    for (qsizetype at = 0; at < stream.size() && !reader.failed(); at += step) {
        reader.append(stream.mid(at, step));
        while (std::optional<ws::Frame> frame = reader.next()) reading.frames.push_back(std::move(*frame));
    }
    if (reader.failed()) {
        require(!reader.error().isEmpty(), "a stream failure has no message");
        reading.errorCode = reader.errorCloseCode();
    }
    return reading;
}

void dispatch(const ws::Frame& frame) {
    switch (frame.opcode) {
        case ws::Opcode::binary: {
            const orvela::Result<ChatMessage> message = chat::decode(frame.payload);
            if (message) {
                require(!ChatEvent::ofMessage(message.value()).toString().isEmpty(),
                        "an event has no text form");
            } else {
                require(orvela::errorAs<orvela::FormatFailure>(message.error()) != nullptr,
                        "a bad lesson message is not a FormatFailure");
            }
            break;
        }
        case ws::Opcode::close:
            if (const std::optional<ws::CloseFrame> close = ws::parseClosePayload(frame.payload)) {
                require(ws::parseClosePayload(ws::closePayload(close->code, close->reason)) == close,
                        "an accepted close frame changes when written back");
            }
            break;
        case ws::Opcode::ping: {
            ws::FrameReader peer(ws::FrameReader::Role::server);
            peer.append(ws::encodeFrame(ws::Opcode::pong, frame.payload, ws::MaskKey{1, 2, 3, 4}));
            const std::optional<ws::Frame> pong = peer.next();
            require(pong && pong->opcode == ws::Opcode::pong && pong->payload == frame.payload,
                    "the answer to a ping does not read back");
            break;
        }
        case ws::Opcode::text:
        case ws::Opcode::pong:
        case ws::Opcode::continuation:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser logs every string that is not UTF-8; the verdict is what matters here.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray stream(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const qsizetype end = stream.indexOf("\r\n\r\n"); end >= 0) {
        const std::optional<QString> refused = ws::checkHandshakeAnswer(stream.left(end), kKey);
        require(!refused || !refused->isEmpty(), "a refused handshake has no reason");
        stream = stream.mid(end + 4);
    }

    const Reading whole = readAll(stream, false);
    const Reading pieces = readAll(stream, true);
    require(whole.errorCode == pieces.errorCode, "reading byte by byte fails differently");
    require(whole.frames.size() == pieces.frames.size(), "reading byte by byte gives other frames");
    for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        require(whole.frames[i].opcode == pieces.frames[i].opcode &&
                    whole.frames[i].payload == pieces.frames[i].payload,
                "reading byte by byte gives another frame");
        dispatch(whole.frames[i]);
    }
    return 0;
}
