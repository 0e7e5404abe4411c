#pragma once
// The lesson connection's messages (schema `mavrin.ai`, chat.proto): building the messages the
// client sends, and turning socket frames into messages and back. Every message travels as one
// binary WebSocket message holding its proto3 serialisation and nothing else.
//
//   connection.send(chat::audioStart());
//   connection.send(chat::audioChunk(pcm));
//   connection.send(chat::audioEnd(boardPng));
//
// Received enum numbers this client does not know read as the `_UNKNOWN` member of their enum,
// so receivers switch on known members only.

#include "app/shell/result.h"

#include "chat.pb.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvela::classroom {

using ChatMessage = mavrin::ai::Message;

// Which payload of a message is set; receivers switch on this.
enum class MessagePayload { event, binary, error, notSet };
using Message_Payload = MessagePayload;

[[nodiscard]] MessagePayload payloadOf(const ChatMessage& message);
[[nodiscard]] QString toString(MessagePayload payload);

namespace chat {

// `EVENT_KIND_AUDIO_START`, no attributes: sent right before an utterance's first audio.
[[nodiscard]] ChatMessage audioStart();
// `BINARY_KIND_AUDIO` with 16 kHz mono s16le PCM.
[[nodiscard]] ChatMessage audioChunk(const QByteArray& pcm);
// `EVENT_KIND_AUDIO_END`; with a board picture its only attribute is "imageDataUrl".
[[nodiscard]] ChatMessage audioEnd(const std::optional<QByteArray>& boardPng = std::nullopt);
// "data:image/png;base64," + the standard, padded Base64 of the PNG.
[[nodiscard]] QString pngDataUrl(const QByteArray& png);

inline constexpr char kImageDataUrlKey[] = "imageDataUrl";

// The proto3 serialisation of one message.
[[nodiscard]] QByteArray encode(const ChatMessage& message);
// Parses one binary socket message; a FormatFailure when the bytes are not a Message.
// Enum numbers unknown to this client are read as the `_UNKNOWN` members.
[[nodiscard]] Result<ChatMessage> decode(const QByteArray& bytes);

}  // namespace chat

}  // namespace orvela::classroom

namespace orvela {
template <>
struct TypeName<mavrin::ai::Message> {
    static QString get() { return QStringLiteral("Message"); }
};
}  // namespace orvela
