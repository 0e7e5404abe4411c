#pragma once
// The classroom's lesson link: the current lesson connection, the state it last reported, and
// what its end means (the close-code table). Only the current connection's events come through;
// whenever a connection goes away (it ended, this side closed it, or a new one replaced it)
// `wentAway` says so, so that nothing waits on it any longer.
//
//   LessonLink link(chat);
//   connect(&link, &LessonLink::ended, owner, [](CloseAction action, …) { … });
//   link.open(token, /*trial=*/true, std::nullopt);
//   link.send(chat::audioStart());
//   link.close();  // says goodbye with 4999; its end is not reported
//
// Thread contract: UI thread only. A closed connection finishes its goodbye on its own and then
// frees itself.

#include "app/classroom/chat_connection.h"
#include "app/classroom/chat_repository.h"
#include "app/classroom/close_code_action.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

namespace orvela::classroom {

class LessonLink final : public QObject {
    Q_OBJECT

public:
    // `chat` outlives the link.
    explicit LessonLink(ChatRepository& chat, QObject* parent = nullptr);
    ~LessonLink() override;

    LessonLink(const LessonLink&) = delete;
    LessonLink& operator=(const LessonLink&) = delete;

    // Replaces the current connection, if any, with a new one.
    void open(std::optional<Secret<>> token, bool trial, std::optional<std::int64_t> scheduleId);
    // Stops listening to the current connection and closes it (4999).
    void close();
    // Writes one message on the current connection; false when there is none or it is not open.
    bool send(const ChatMessage& message);

    [[nodiscard]] bool hasConnection() const { return connection_ != nullptr; }
    [[nodiscard]] const ChatConnection* connection() const { return connection_.get(); }
    // What the current connection last reported; `closed` without one.
    [[nodiscard]] ChatConnectionState lastState() const { return lastState_; }

signals:
    void message(const orvela::classroom::ChatMessage& message);
    // `connecting`, `reconnecting` or `connected`.
    void stateChanged(orvela::classroom::ChatConnectionState state);
    // The connection reached a final state; `closeCode` only with `closed`. Follows `wentAway`.
    void ended(orvela::classroom::CloseAction action, orvela::classroom::ChatConnectionState state,
               std::optional<int> closeCode);
    // The current connection is gone, for whatever reason.
    void wentAway();

private:
    void onChatEvent(const ChatEvent& event);

    ChatRepository& chat_;
    std::unique_ptr<ChatConnection> connection_;
    ChatConnectionState lastState_ = ChatConnectionState::closed;
};

}  // namespace orvela::classroom
