/*
 * Checks which CloseAction the client takes for each final chat connection state and optional
 * close code, through a parameterized table. Each row goes through the two-argument closeAction,
 * and rows in the closed state also go through the overload that takes only the code, which must
 * agree. The rows cover the codes that mean something, their neighbours, which must fall back to
 * connectionLost, a missing code, and the two error states that end without a close frame.
 */
#include "app/classroom/close_code_action.h"

#include <gtest/gtest.h>

namespace orvela::classroom {

// gtest finds PrintTo by argument-dependent lookup in the printed type's namespace, so this
// overload sits beside CloseAction; a failed EXPECT_EQ then shows the action's name instead of raw
// bytes.
inline void PrintTo(CloseAction action, std::ostream* os) {
    *os << toString(action).toStdString();
}

namespace {

struct CloseCase {
    ChatConnectionState state;
    std::optional<int> code;
    CloseAction action;
};

// Names each row in failure output by its state and code, for example "closed code 4001", or "code
// none" when the row has no code.
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << toString(c.state).toStdString() << " code " << (c.code ? std::to_string(*c.code) : "none");
}

class CloseActionTable : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseActionTable, NamesWhatTheClientDoes) {
    EXPECT_EQ(closeAction(GetParam().state, GetParam().code), GetParam().action);
    // The code-only overload has no state to take, so only rows in the closed state are compared
    // against it.
    if (GetParam().state == ChatConnectionState::closed) {
        EXPECT_EQ(closeAction(GetParam().code), GetParam().action);
    }
}

constexpr auto kClosed = ChatConnectionState::closed;

INSTANTIATE_TEST_SUITE_P(
    Codes, CloseActionTable,
    ::testing::Values(
        CloseCase{kClosed, 1006, CloseAction::reconnect}, CloseCase{kClosed, 1011, CloseAction::reconnect},
        CloseCase{kClosed, 1012, CloseAction::reconnect}, CloseCase{kClosed, 3000, CloseAction::signOut},
        CloseCase{kClosed, 3003, CloseAction::signOut}, CloseCase{kClosed, 4001, CloseAction::finishLesson},
        CloseCase{kClosed, 4002, CloseAction::setUpAgain}, CloseCase{kClosed, 4003, CloseAction::setUpAgain},
        CloseCase{kClosed, 4999, CloseAction::endedByClient},
        // Neighbours of the codes above mean nothing special.
        CloseCase{kClosed, 1000, CloseAction::connectionLost},
        CloseCase{kClosed, 1002, CloseAction::connectionLost},
        CloseCase{kClosed, 1013, CloseAction::connectionLost},
        CloseCase{kClosed, 3001, CloseAction::connectionLost},
        CloseCase{kClosed, 4000, CloseAction::connectionLost},
        CloseCase{kClosed, 4004, CloseAction::connectionLost},
        CloseCase{kClosed, std::nullopt, CloseAction::unexplained},
        // The final states without a close frame.
        CloseCase{ChatConnectionState::unauthorizedError, std::nullopt, CloseAction::signOut},
        CloseCase{ChatConnectionState::unrecoverableError, std::nullopt, CloseAction::connectionLost}));

}  // namespace
}  // namespace orvela::classroom
