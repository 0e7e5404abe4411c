/*
 * Wraps the permission plug-in's method channel in coroutines that send permission codes and
 * decode the replies into typed results. checkPermissionStatus and requestPermissions encode
 * members with wireCode, await invoke, and decode replies with fromWireCode, failing with a
 * StateError when a code matches no member. The microphone helpers build on those two.
 * microphoneReadiness chains a check and then a request into one outcome for the caller to switch
 * on. Plug-in errors become PermissionError, except from openAppSettings, which passes them on
 * unchanged.
 */
#include "app/bridges/permission_bridge.h"

#include "app/bridges/method_channel_result.h"
#include "app/shell/logger.h"

namespace orvela::bridges {
namespace {

using codec::EncodableValue;
namespace wire = permora_protocol;

// A PlatformException becomes a PermissionError with the same code and message, and its details
// are kept as text only when they are not null; any other error is returned unchanged.
Error asPermissionError(const Error& error) {
    if (const auto platform = errorAs<PlatformException>(error)) {
        std::optional<QString> details;
        if (!platform->details().isNull())
            details = QString::fromStdString(platform->details().toString());
        return makeError<PermissionError>(platform->code(), platform->message(), details);
    }
    return error;
}

// The failure for a reply code that decodes to no enum member.
Error noElement() {
    return makeError<StateError>(QStringLiteral("No element"));
}

}  // namespace

PermissionBridge::PermissionBridge(engine::Messenger messenger)
    : channel_(messenger, QLatin1String(wire::kChannel)) {}

QCoro::Task<Result<PermissionStatus>> PermissionBridge::checkPermissionStatus(Permission permission) const {
    // The copy lives in the coroutine frame, so the pending call does not reach the member through
    // this after suspension.
    const engine::MethodChannel channel = channel_;
    codec::EncodableMap arguments;
    arguments.set(wire::kPermission, EncodableValue::fromInt(wireCode(permission)));
    const auto reply =
        co_await invoke(channel, QLatin1String(wire::kCheckPermissionStatus), std::move(arguments));
    if (!reply)
        co_return Result<PermissionStatus>::error(asPermissionError(reply.error()));
    const auto code = reply.value().asInt64();
    // A non-integer reply and an integer with no matching status both end up empty and fail below.
    const auto status = code ? fromWireCode<PermissionStatus>(*code) : std::nullopt;
    if (!status)
        co_return Result<PermissionStatus>::error(noElement());
    co_return Result<PermissionStatus>::ok(*status);
}

QCoro::Task<Result<std::map<Permission, PermissionStatus>>> PermissionBridge::requestPermissions(
    QList<Permission> permissions) const {
    using Answer = Result<std::map<Permission, PermissionStatus>>;
    codec::EncodableList codes;
    // Order and duplicates are sent as given, and an empty list sends an empty list.
    for (const Permission p : permissions) codes.push_back(EncodableValue::fromInt(wireCode(p)));
    const engine::MethodChannel channel = channel_;
    codec::EncodableMap arguments;
    arguments.set(wire::kPermissions, std::move(codes));
    const auto reply =
        co_await invoke(channel, QLatin1String(wire::kRequestPermissions), std::move(arguments));
    if (!reply)
        co_return Answer::error(asPermissionError(reply.error()));
    std::map<Permission, PermissionStatus> statuses;
    // The reply maps permission codes to status codes. The message codec's maps carry text keys,
    // so each key is the decimal form of the code.
    if (const auto* map = reply.value().getIf<codec::EncodableMap>()) {
        for (const auto& [key, value] : *map) {
            bool isNumber = false;
            // A key that is not a decimal integer fails to parse, leaves permission empty and so
            // fails the whole reply.
            const qint64 permissionCode = QString::fromStdString(key).toLongLong(&isNumber);
            const auto permission = isNumber ? fromWireCode<Permission>(permissionCode) : std::nullopt;
            const auto statusCode = value.asInt64();
            const auto status = statusCode ? fromWireCode<PermissionStatus>(*statusCode) : std::nullopt;
            // One bad entry fails the whole call and discards entries already decoded. Example: a
            // reply with key "7" and a known status code gives a map of microphone to that status.
            if (!permission || !status)
                co_return Answer::error(noElement());
            statuses[*permission] = *status;
        }
    } else if (!reply.value().isNull()) {
        co_return Answer::error(
            makeError<FormatFailure>(QStringLiteral("requestPermissions replied with a non-map")));
    }
    co_return Answer::ok(std::move(statuses));
}

QCoro::Task<Result<bool>> PermissionBridge::openAppSettings() const {
    const engine::MethodChannel channel = channel_;
    codec::EncodableMap arguments;
    arguments.set(wire::kPermission, EncodableValue());
    const auto reply = co_await invoke(channel, QLatin1String(wire::kOpenAppSettings), std::move(arguments));
    if (!reply)
        co_return Result<bool>::error(reply.error());
    const bool* opened = reply.value().getIf<bool>();
    // Anything but a boolean true, including a null reply, reads as false.
    co_return Result<bool>::ok(opened && *opened);
}

QCoro::Task<Result<PermissionStatus>> PermissionBridge::checkMicrophoneStatus() const {
    return checkPermissionStatus(Permission::microphone);
}

QCoro::Task<Result<PermissionStatus>> PermissionBridge::requestMicrophone() const {
    QList<Permission> microphone{Permission::microphone};
    const auto statuses = co_await requestPermissions(std::move(microphone));
    if (!statuses)
        co_return Result<PermissionStatus>::error(statuses.error());
    // An absent microphone entry, as from the empty map of a null reply, is reported as
    // permanentlyDenied.
    const auto found = statuses.value().find(Permission::microphone);
    co_return Result<PermissionStatus>::ok(
        found == statuses.value().end() ? PermissionStatus::permanentlyDenied : found->second);
}

// Outcomes by the first status: granted, limited or provisional give ready without asking,
// restricted gives restricted, and both denied and permanentlyDenied lead to a request; any failed
// step is logged and gives failed.
QCoro::Task<MicrophoneReadiness> PermissionBridge::microphoneReadiness() const {
    const auto status = co_await checkMicrophoneStatus();
    if (!status) {
        appLogger().error(
            QStringLiteral("Failed to check microphone permission: ") + status.error()->toString(),
            status.error());
        co_return MicrophoneReadiness::failed;
    }
    appLogger().info(QStringLiteral("Microphone permission status: ") + toString(status.value()));
    if (allowsUse(status.value()))
        co_return MicrophoneReadiness::ready;
    if (status.value() == PermissionStatus::restricted)
        co_return MicrophoneReadiness::restricted;

    // Example: the status is denied and the request answers granted, so the result is
    // requestAnswered and the caller tries again.
    const auto requested = co_await requestMicrophone();
    if (!requested) {
        appLogger().error(
            QStringLiteral("Failed to request microphone permission: ") + requested.error()->toString(),
            requested.error());
        co_return MicrophoneReadiness::failed;
    }
    switch (requested.value()) {
        case PermissionStatus::denied:
        case PermissionStatus::permanentlyDenied:
            co_return MicrophoneReadiness::denied;
        case PermissionStatus::restricted:
            co_return MicrophoneReadiness::restricted;
        // Reached for granted, limited and provisional after asking.
        default:
            co_return MicrophoneReadiness::requestAnswered;
    }
}

}  // namespace orvela::bridges
