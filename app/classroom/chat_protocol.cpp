/*
 * Classifies received messages by payload, builds the audio messages the client sends, and
 * converts messages to and from socket bytes. Outgoing messages are built fresh by audioStart,
 * audioChunk and audioEnd, then serialised by encode. Incoming frames go through decode, which
 * parses them and then rewrites unknown enum numbers to their UNKNOWN member before any receiver
 * reads them. payloadOf maps the protobuf oneof case onto MessagePayload, so receivers switch on
 * this enum rather than the generated one.
 */
#include "app/classroom/chat_protocol.h"

#include <google/protobuf/struct.pb.h>

namespace orvela::classroom {

MessagePayload payloadOf(const ChatMessage& message) {
    switch (message.payload_case()) {
        case ChatMessage::kEvent:
            return MessagePayload::event;
        case ChatMessage::kBinary:
            return MessagePayload::binary;
        case ChatMessage::kError:
            return MessagePayload::error;
        case ChatMessage::PAYLOAD_NOT_SET:
            break;
    }
    // PAYLOAD_NOT_SET breaks out to here, and so would any case number the switch does not list.
    return MessagePayload::notSet;
}

QString toString(MessagePayload payload) {
    switch (payload) {
        case MessagePayload::event:
            return QStringLiteral("Message_Payload.event");
        case MessagePayload::binary:
            return QStringLiteral("Message_Payload.binary");
        case MessagePayload::error:
            return QStringLiteral("Message_Payload.error");
        case MessagePayload::notSet:
            break;
    }
    return QStringLiteral("Message_Payload.notSet");
}

namespace chat {

namespace {

// proto3 enums are open: an unknown number survives parsing as is. Receivers only know the
// listed members, so anything else becomes the enum's zero, `_UNKNOWN`.
void normaliseEnums(ChatMessage& message) {
    // Only the enum of the payload that is set gets checked. For example, an event whose kind
    // number is not a listed member has its kind rewritten to EVENT_KIND_UNKNOWN, and its
    // attributes are left as they are.
    switch (message.payload_case()) {
        case ChatMessage::kEvent:
            if (!mavrin::ai::EventKind_IsValid(message.event().kind())) {
                message.mutable_event()->set_kind(mavrin::ai::EVENT_KIND_UNKNOWN);
            }
            break;
        case ChatMessage::kBinary:
            if (!mavrin::ai::BinaryKind_IsValid(message.binary().kind())) {
                message.mutable_binary()->set_kind(mavrin::ai::BINARY_KIND_UNKNOWN);
            }
            break;
        case ChatMessage::kError:
            if (!mavrin::ai::ErrorCode_IsValid(message.error().code())) {
                message.mutable_error()->set_code(mavrin::ai::ERROR_CODE_UNKNOWN);
            }
            break;
        case ChatMessage::PAYLOAD_NOT_SET:
            break;
    }
}

}  // namespace

ChatMessage audioStart() {
    ChatMessage message;
    message.mutable_event()->set_kind(mavrin::ai::EVENT_KIND_AUDIO_START);
    return message;
}

ChatMessage audioChunk(const QByteArray& pcm) {
    ChatMessage message;
    auto* binary = message.mutable_binary();
    binary->set_kind(mavrin::ai::BINARY_KIND_AUDIO);
    // QByteArray sizes are signed, so the size is cast to the unsigned length that the
    // pointer-and-size setter takes.
    binary->set_data(pcm.constData(), static_cast<std::size_t>(pcm.size()));
    return message;
}

ChatMessage audioEnd(const std::optional<QByteArray>& boardPng) {
    ChatMessage message;
    auto* event = message.mutable_event();
    event->set_kind(mavrin::ai::EVENT_KIND_AUDIO_END);
    // Without a picture, the end event carries no attributes at all.
    if (boardPng) {
        google::protobuf::Value url;
        url.set_string_value(pngDataUrl(*boardPng).toStdString());
        (*event->mutable_attributes()->mutable_fields())[kImageDataUrlKey] = std::move(url);
    }
    return message;
}

QString pngDataUrl(const QByteArray& png) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QByteArray encode(const ChatMessage& message) {
    // Calling ByteSizeLong first caches the sizes, and SerializeWithCachedSizesToArray relies on
    // those cached sizes; the buffer is allocated to exactly that length and filled without being
    // zeroed first.
    QByteArray bytes(static_cast<qsizetype>(message.ByteSizeLong()), Qt::Uninitialized);
    message.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

Result<ChatMessage> decode(const QByteArray& bytes) {
    ChatMessage message;
    // An empty array parses successfully as a message with nothing set, which payloadOf reports as
    // notSet; it is not treated as a failure.
    if (!message.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size()))) {
        return Result<ChatMessage>::error(makeError<FormatFailure>(
            QStringLiteral("Failed to parse a lesson message of %1 bytes").arg(bytes.size())));
    }
    normaliseEnums(message);
    return Result<ChatMessage>::ok(std::move(message));
}

}  // namespace chat

}  // namespace orvela::classroom
