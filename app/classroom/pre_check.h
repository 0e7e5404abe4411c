#pragma once
// The lesson pre-check as the classroom controller runs it: ask the service, set the server
// clock from the answer, and turn each kind of failure into the status line, a dialog request
// or a sign-out.

#include "app/classroom/chat_repository.h"
#include "app/classroom/server_clock.h"
#include "app/classroom/ui_action.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace orvela::classroom {

// What the pre-check needs from the classroom controller.
class PreCheckHost {
public:
    virtual ~PreCheckHost() = default;
    virtual void setStatus(const std::optional<QString>& text, bool persistent) = 0;
    virtual void emitAction(UIActionType type, const std::optional<UIActionPayload>& payload) = 0;
    // The service no longer accepts this session: sign out as "kicked by another client".
    virtual void signOutKickedByOtherClient() = 0;
};

// Whether the answer of a pre-check still matters when it arrives; a newer one makes it stale.
using PreCheckWanted = std::function<bool()>;

// Returns the answer, or none after reporting the failure through `host`. `owner` owns `clock`
// and `host`; once it is gone the pre-check returns none and touches neither. An answer that is
// no longer `wanted` is dropped the same way: it neither moves the clock nor reports anything.
QCoro::Task<std::optional<ChatCheckResult>> runPreCheck(ChatRepository& repository, ServerClock& clock,
                                                        PreCheckHost& host, QObject* owner,
                                                        bool showStatus = true, PreCheckWanted wanted = {});

}  // namespace orvela::classroom
