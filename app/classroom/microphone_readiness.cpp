/*
 * Checks the microphone permission before a push-to-talk recording and, when access was refused,
 * starts a separate request whose outcome shows up only as dialogs. ensureMicrophoneReady awaits
 * the status check. It answers true only for granted, limited or provisional. For denied statuses
 * it hands off to requestMicrophone without waiting for it. Both coroutines track the owner
 * through a QPointer and stop after any suspension that outlived it. raiseIfOwned repeats that
 * test at the moment a dialog would be raised.
 */
#include "app/classroom/microphone_readiness.h"

#include "app/shell/logger.h"

#include <QPointer>

namespace orvela::classroom {
namespace {

using bridges::PermissionStatus;

// Raises only while the owner still exists and a callback was given; calling an empty
// std::function would throw.
void raiseIfOwned(const QPointer<QObject>& owner, const std::function<void(UIActionType)>& raise,
                  UIActionType type) {
    if (owner && raise)
        raise(type);
}

// Asks for the microphone after it was found refused, and says what came of it.
QCoro::Task<> requestMicrophone(bridges::PermissionBridge permissions,
                                std::function<void(UIActionType)> raise, QPointer<QObject> owner) {
    // The bridge was taken by value, so it lives in this coroutine's frame for the whole request,
    // however long the system question stays open.
    auto requesting = permissions.requestMicrophone();
    const Result<PermissionStatus> status = co_await std::move(requesting);
    // The user may have left the screen while the question was open; then nothing is logged or
    // raised.
    if (!owner)
        co_return;
    // A failed request is logged with its error and shown as the generic permission error dialog.
    if (!status) {
        appLogger().error(
            QStringLiteral("Failed to request microphone permission: ") + status.error()->toString(),
            status.error());
        raiseIfOwned(owner, raise, UIActionType::showPermissionErrorDialog);
        co_return;
    }
    switch (status.value()) {
        case PermissionStatus::denied:
        case PermissionStatus::permanentlyDenied:
            raiseIfOwned(owner, raise, UIActionType::showPermissionDeniedDialog);
            break;
        case PermissionStatus::restricted:
            raiseIfOwned(owner, raise, UIActionType::showPermissionRestrictedDialog);
            break;
        default:
            // Allowed now: the next press records.
            break;
    }
}

}  // namespace

// Answers false for every status outside the three usable ones, so this press never records, even
// when the request started below later grants access.
QCoro::Task<bool> ensureMicrophoneReady(const bridges::PermissionBridge& permissions,
                                        std::function<void(UIActionType)> raise, QObject* owner) {
    // Copied before the first suspension: the caller's bridge need not outlive the request.
    const bridges::PermissionBridge bridge = permissions;
    // Follows the owner across the suspension, which a plain pointer could not do once the owner
    // is destroyed.
    const QPointer<QObject> guard(owner);

    auto checking = bridge.checkMicrophoneStatus();
    const Result<PermissionStatus> status = co_await std::move(checking);
    // Owner gone: false, with no log and no dialog.
    if (!guard)
        co_return false;
    if (!status) {
        appLogger().error(
            QStringLiteral("Failed to check microphone permission: ") + status.error()->toString(),
            status.error());
        raiseIfOwned(guard, raise, UIActionType::showPermissionErrorDialog);
        co_return false;
    }
    appLogger().info(QStringLiteral("Microphone permission status: ") + toString(status.value()));
    switch (status.value()) {
        case PermissionStatus::granted:
        case PermissionStatus::limited:
        case PermissionStatus::provisional:
            co_return true;
        case PermissionStatus::restricted:
            raiseIfOwned(guard, raise, UIActionType::showPermissionRestrictedDialog);
            co_return false;
        // The request runs detached through QCoro::connect with the owner as context and an empty
        // continuation. It gets its own copy of the bridge and the guard, so it can still notice
        // the owner's end by itself.
        case PermissionStatus::denied:
        case PermissionStatus::permanentlyDenied:
            // The press ends now; the system's question may stay open for as long as the user likes.
            QCoro::connect(requestMicrophone(bridge, std::move(raise), guard), owner, [] {});
            co_return false;
    }
    // Reached only for a value outside the listed enumerators, which counts as not ready.
    co_return false;
}

}  // namespace orvela::classroom
