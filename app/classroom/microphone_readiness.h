#pragma once
// Whether the microphone may be used for a push-to-talk turn, asked before each recording.
// Answers at once; when the microphone was refused it answers false and asks for it on its own
// (the answer then takes the user as long as it takes), raising the matching dialog through
// `raise`: showPermissionRestrictedDialog, showPermissionDeniedDialog (whose "打开系统设置" the
// screen carries out) or showPermissionErrorDialog.
//
//   callbacks.ensureMicrophone = [this] { return ensureMicrophoneReady(permissions, raise, this); };
//
// Thread contract: UI thread only. Once `owner` is gone nothing more is raised.

#include "app/bridges/permission_bridge.h"
#include "app/classroom/ui_action.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace orvela::classroom {

[[nodiscard]] QCoro::Task<bool> ensureMicrophoneReady(const bridges::PermissionBridge& permissions,
                                                      std::function<void(UIActionType)> raise,
                                                      QObject* owner);

}  // namespace orvela::classroom
