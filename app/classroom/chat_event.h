#pragma once
// What a lesson connection reports: a received message, or a change of its state.

#include "app/classroom/chat_protocol.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace orvela::classroom {

// In this order. `closed`, `unauthorizedError` and `unrecoverableError` are final.
enum class ChatConnectionState {
    connecting,
    reconnecting,
    connected,
    closed,
    unauthorizedError,
    unrecoverableError
};

[[nodiscard]] QString toString(ChatConnectionState state);
[[nodiscard]] bool isFinal(ChatConnectionState state);

class ChatEvent {
public:
    enum class Kind { message, connectionState };

    ChatEvent() = default;
    [[nodiscard]] static ChatEvent ofMessage(ChatMessage message);
    // `closeCode` and `closeReason` are set only with `closed`.
    [[nodiscard]] static ChatEvent ofState(ChatConnectionState state,
                                           std::optional<int> closeCode = std::nullopt,
                                           std::optional<QString> closeReason = std::nullopt);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool isMessage() const { return kind_ == Kind::message; }
    [[nodiscard]] const ChatMessage& message() const { return message_; }
    [[nodiscard]] ChatConnectionState state() const { return state_; }
    [[nodiscard]] std::optional<int> closeCode() const { return closeCode_; }
    [[nodiscard]] const std::optional<QString>& closeReason() const { return closeReason_; }

    // "ChatEvent.connectionState(state: …, closeCode: …, closeReason: …)" or "ChatEvent.message(<payload>)".
    [[nodiscard]] QString toString() const;

private:
    Kind kind_ = Kind::connectionState;
    ChatMessage message_;
    ChatConnectionState state_ = ChatConnectionState::connecting;
    std::optional<int> closeCode_;
    std::optional<QString> closeReason_;
};

}  // namespace orvela::classroom

Q_DECLARE_METATYPE(orvela::classroom::ChatEvent)
