// One binary lesson message, as the connection turns it into an event: whatever the bytes, the
// result is an event with a known payload kind and known enum members, or a FormatFailure with a
// message; an event's message survives being sent again unchanged.
#include "app/classroom/chat_event.h"
#include "app/classroom/chat_protocol.h"
#include "tests/fuzz/fuzz_check.h"

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <QByteArray>

#include <cstdint>

using namespace orvela::classroom;
using orvela::fuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser logs every string that is not UTF-8; the verdict is what matters here.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray frame(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const orvela::Result<ChatMessage> decoded = chat::decode(frame);
    if (!decoded) {
        const auto failure = orvela::errorAs<orvela::FormatFailure>(decoded.error());
        require(failure && !failure->message().isEmpty(), "a bad message is not a FormatFailure with a text");
        return 0;
    }

    const ChatEvent event = ChatEvent::ofMessage(decoded.value());
    require(event.isMessage(), "a message does not become a message event");
    require(!event.toString().isEmpty(), "an event has no text form");
    const ChatMessage& message = event.message();
    switch (payloadOf(message)) {
        case MessagePayload::event:
            require(mavrin::ai::EventKind_IsValid(message.event().kind()),
                    "an unknown event kind got through");
            for (const auto& [key, value] : message.event().attributes().fields()) (void)value.kind_case();
            break;
        case MessagePayload::binary:
            require(mavrin::ai::BinaryKind_IsValid(message.binary().kind()),
                    "an unknown binary kind got through");
            (void)QByteArray(message.binary().data().data(),
                             static_cast<qsizetype>(message.binary().data().size()));
            break;
        case MessagePayload::error:
            require(mavrin::ai::ErrorCode_IsValid(message.error().code()),
                    "an unknown error code got through");
            (void)QString::fromStdString(message.error().reason());
            break;
        case MessagePayload::notSet:
            break;
    }

    const orvela::Result<ChatMessage> again = chat::decode(chat::encode(message));
    require(again.isOk(), "a decoded message does not decode after encoding");
    // Attribute numbers may be NaN, which the wire keeps as it is.
    google::protobuf::util::DefaultFieldComparator comparator;
    comparator.set_treat_nan_as_equal(true);
    google::protobuf::util::MessageDifferencer differencer;
    differencer.set_field_comparator(&comparator);
    require(differencer.Compare(again.value(), message), "a message changes when encoded again");
    return 0;
}
