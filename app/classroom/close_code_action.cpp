/*
 * Turns the end of a lesson connection into one CloseAction. The code overload maps a close code
 * through one table. The state overload settles the two error states first and then defers to that
 * table. toString gives each action a fixed log name.
 */
#include "app/classroom/close_code_action.h"

namespace orvela::classroom {

QString toString(CloseAction action) {
    switch (action) {
        case CloseAction::reconnect:
            return QStringLiteral("CloseAction.reconnect");
        case CloseAction::signOut:
            return QStringLiteral("CloseAction.signOut");
        case CloseAction::finishLesson:
            return QStringLiteral("CloseAction.finishLesson");
        case CloseAction::setUpAgain:
            return QStringLiteral("CloseAction.setUpAgain");
        case CloseAction::endedByClient:
            return QStringLiteral("CloseAction.endedByClient");
        case CloseAction::connectionLost:
            return QStringLiteral("CloseAction.connectionLost");
        case CloseAction::unexplained:
            return QStringLiteral("CloseAction.unexplained");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("CloseAction.?");
}

CloseAction closeAction(std::optional<int> closeCode) {
    // A bodiless close frame is kept apart from an unknown code: it is unexplained, while a code
    // such as 1234 falls to connectionLost below.
    if (!closeCode)
        return CloseAction::unexplained;
    switch (*closeCode) {
        case 1006:
        case 1011:
        case 1012:
            return CloseAction::reconnect;
        case 3000:
        case 3003:
            return CloseAction::signOut;
        case 4001:
            return CloseAction::finishLesson;
        case 4002:
        case 4003:
            return CloseAction::setUpAgain;
        case 4999:
            return CloseAction::endedByClient;
        default:
            return CloseAction::connectionLost;
    }
}

CloseAction closeAction(ChatConnectionState finalState, std::optional<int> closeCode) {
    switch (finalState) {
        case ChatConnectionState::unauthorizedError:
            return CloseAction::signOut;
        case ChatConnectionState::unrecoverableError:
            return CloseAction::connectionLost;
        case ChatConnectionState::closed:
        case ChatConnectionState::connecting:
        case ChatConnectionState::reconnecting:
        case ChatConnectionState::connected:
            break;
    }
    // Every other state, final or not, goes by its code alone: closed with 4001 gives
    // finishLesson, and closed without a code gives unexplained.
    return closeAction(closeCode);
}

}  // namespace orvela::classroom
