#pragma once
// What the end of a lesson connection means to the client, in one table: the connection acts on
// `reconnect` itself (it starts over without reporting an end); the classroom acts on the rest.
//
//   switch (closeAction(event.state(), event.closeCode())) { case CloseAction::signOut: … }
//
// Pure functions; any thread.

#include "app/classroom/chat_event.h"

#include <QString>

#include <optional>

namespace orvela::classroom {

enum class CloseAction {
    // 1006, 1011, 1012: an abnormal close, a server error or a service restart.
    reconnect,
    // 3000, 3003, or the session refused before an attempt: no longer authorised.
    signOut,
    // 4001: the lesson is over.
    finishLesson,
    // 4002, 4003: the lesson must be set up again (pre-check, then connect).
    setUpAgain,
    // 4999: this client ended the connection itself.
    endedByClient,
    // Any other code, or every retry failed.
    connectionLost,
    // A close frame without a code: the peer said nothing more.
    unexplained,
};

// "CloseAction.reconnect", …
[[nodiscard]] QString toString(CloseAction action);

// The action of a close code as the peer sent it (none when its close frame had no body).
[[nodiscard]] CloseAction closeAction(std::optional<int> closeCode);

// The action of a connection's final state: `closed` by its code; the refused session signs out;
// an unrecoverable connection is lost.
[[nodiscard]] CloseAction closeAction(ChatConnectionState finalState, std::optional<int> closeCode);

}  // namespace orvela::classroom
