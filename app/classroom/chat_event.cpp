/*
 * Names connection states and payloads for log text, tells the final states apart, and builds the
 * two kinds of ChatEvent. A ChatEvent is either a received message or a state change. Each factory
 * sets only the fields of its kind and leaves the rest at their defaults. toString reads the kind
 * to choose which fields to print.
 */
#include "app/classroom/chat_event.h"

#include "app/shell/text_form.h"

namespace orvela::classroom {

QString toString(ChatConnectionState state) {
    switch (state) {
        case ChatConnectionState::connecting:
            return QStringLiteral("ChatConnectionState.connecting");
        case ChatConnectionState::reconnecting:
            return QStringLiteral("ChatConnectionState.reconnecting");
        case ChatConnectionState::connected:
            return QStringLiteral("ChatConnectionState.connected");
        case ChatConnectionState::closed:
            return QStringLiteral("ChatConnectionState.closed");
        case ChatConnectionState::unauthorizedError:
            return QStringLiteral("ChatConnectionState.unauthorizedError");
        case ChatConnectionState::unrecoverableError:
            return QStringLiteral("ChatConnectionState.unrecoverableError");
    }
    // Reached only for a value outside the listed enumerators, since the switch returns for each
    // of them, e.g. a state cast from an out-of-range integer.
    return QStringLiteral("ChatConnectionState.?");
}

// True for exactly the three states the header calls final; connecting, reconnecting and connected
// give false.
bool isFinal(ChatConnectionState state) {
    return state == ChatConnectionState::closed || state == ChatConnectionState::unauthorizedError ||
           state == ChatConnectionState::unrecoverableError;
}

ChatEvent ChatEvent::ofMessage(ChatMessage message) {
    ChatEvent event;
    event.kind_ = Kind::message;
    event.message_ = std::move(message);
    return event;
}

ChatEvent ChatEvent::ofState(ChatConnectionState state, std::optional<int> closeCode,
                             std::optional<QString> closeReason) {
    ChatEvent event;
    event.kind_ = Kind::connectionState;
    event.state_ = state;
    event.closeCode_ = closeCode;
    event.closeReason_ = std::move(closeReason);
    return event;
}

QString ChatEvent::toString() const {
    if (kind_ == Kind::message) {
        return QStringLiteral("ChatEvent.message(") + classroom::toString(payloadOf(message_)) +
               QLatin1Char(')');
    }
    // An unset close code or reason still fills its placeholder, because textOf formats each
    // optional.
    return QStringLiteral("ChatEvent.connectionState(state: %1, closeCode: %2, closeReason: %3)")
        .arg(classroom::toString(state_), textOf(closeCode_), textOf(closeReason_));
}

}  // namespace orvela::classroom
