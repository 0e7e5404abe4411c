#pragma once
// Runtime permissions through the permission plug-in ("permora"), and the microphone readiness
// check that comes before every push-to-talk turn.
//
//   switch (co_await permissions.microphoneReadiness()) { ... }
//
// Thread contract: UI thread only. The bridge keeps no state between calls.

#include "app/bridges/permission_types.h"
#include "app/shell/result.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

#include <QCoroTask>
#include <QList>

#include <map>

namespace orvela::bridges {

// What the readiness check leads to.
enum class MicrophoneReadiness {
    ready,            // granted, limited or provisional: recording may start
    restricted,       // show the restricted-microphone dialog
    denied,           // asked and refused: show the microphone-denied dialog (offers openAppSettings)
    requestAnswered,  // asked and allowed now: recording starts on the next attempt
    failed,           // a step failed: show the permission-error dialog
};

class PermissionBridge {
public:
    explicit PermissionBridge(engine::Messenger messenger);

    [[nodiscard]] QCoro::Task<Result<PermissionStatus>> checkPermissionStatus(Permission permission) const;
    [[nodiscard]] QCoro::Task<Result<std::map<Permission, PermissionStatus>>> requestPermissions(
        QList<Permission> permissions) const;
    [[nodiscard]] QCoro::Task<Result<bool>> openAppSettings() const;

    [[nodiscard]] QCoro::Task<Result<PermissionStatus>> checkMicrophoneStatus() const;
    // The microphone's status after asking; permanentlyDenied when the reply leaves it out.
    [[nodiscard]] QCoro::Task<Result<PermissionStatus>> requestMicrophone() const;

    // Checks the microphone (logging its status) and, when it is denied, asks for it.
    [[nodiscard]] QCoro::Task<MicrophoneReadiness> microphoneReadiness() const;

private:
    engine::MethodChannel channel_;
};

}  // namespace orvela::bridges
