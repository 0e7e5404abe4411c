#include "app/classroom/lesson_link.h"

#include "app/shell/logger.h"
#include "app/shell/text_form.h"

namespace orvela::classroom {

namespace {

// Stops listening to `connection` and closes it; the socket still says goodbye with 4999, and
// the connection frees itself once it has ended.
void letGo(std::unique_ptr<ChatConnection> owned, const QObject* listener) {
    ChatConnection* connection = owned.release();
    connection->disconnect(listener);
    connection->close();
    if (connection->isFinished()) {
        connection->deleteLater();
    } else {
        QObject::connect(connection, &ChatConnection::finished, connection, &QObject::deleteLater);
    }
}

}  // namespace

LessonLink::LessonLink(ChatRepository& chat, QObject* parent) : QObject(parent), chat_(chat) {}

LessonLink::~LessonLink() {
    // Silently: nobody is left to tell.
    if (connection_)
        letGo(std::move(connection_), this);
}

void LessonLink::open(std::optional<Secret<>> token, bool trial, std::optional<std::int64_t> scheduleId) {
    // Replaced: its events are no longer ours, and it must not go on talking to the service.
    close();
    connection_ = chat_.connect(std::move(token), trial, scheduleId);
    QObject::connect(connection_.get(), &ChatConnection::chatEvent, this, &LessonLink::onChatEvent);
}

void LessonLink::close() {
    if (!connection_)
        return;
    lastState_ = ChatConnectionState::closed;
    letGo(std::move(connection_), this);
    emit wentAway();
}

bool LessonLink::send(const ChatMessage& message) {
    return connection_ && connection_->send(message);
}

void LessonLink::onChatEvent(const ChatEvent& event) {
    if (sender() != connection_.get())
        return;
    if (event.isMessage()) {
        emit message(event.message());
        return;
    }
    const ChatConnectionState state = event.state();
    appLogger().debug(QStringLiteral("Chat connection state changed: %1, code: %2, reason: %3")
                          .arg(toString(state), textOf(event.closeCode()), textOf(event.closeReason())));
    lastState_ = state;
    if (!isFinal(state)) {
        emit stateChanged(state);
        return;
    }
    emit wentAway();
    emit ended(closeAction(state, event.closeCode()), state, event.closeCode());
}

}  // namespace orvela::classroom
