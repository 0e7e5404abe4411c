/*
 * Drives the update plug-in's channel in both directions. Going out, initUpdate sends the
 * configuration once per process, guarded by a flag shared by every bridge, and checkForUpdate
 * sends the silent flag. Plug-in errors become RelivoError, and a missing plug-in counts as
 * success. Coming in, onCall hands offer and up-to-date messages to the prompter and turns onEvent
 * calls into the event signal. runStartupUpdateCheck runs init and then a silent check.
 */
#include "app/bridges/update_bridge.h"

#include "app/bridges/method_channel_result.h"
#include "app/shell/logger.h"

#include <QPointer>

namespace orvela::bridges {
namespace {

namespace wire = relivo_protocol;

bool& initialisedFlag() {
    // A function-local static, so all UpdateBridge instances share one flag for the life of the
    // process.
    static bool flag = false;
    return flag;
}

Error asRelivoError(const Error& error) {
    if (const auto platform = errorAs<PlatformException>(error)) {
        // The code text goes through relivoErrorCodeFrom, so unrecognised text becomes unknown.
        return makeError<RelivoError>(relivoErrorCodeFrom(platform->code()), platform->message());
    }
    return error;
}

std::optional<QString> textAt(const codec::EncodableMap& map, const char* key) {
    const auto* value = map.find(key);
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
}

}  // namespace

UpdateBridge::UpdateBridge(engine::Messenger messenger, UpdateConfiguration configuration, QObject* parent)
    : QObject(parent),
      channel_(messenger, QLatin1String(wire::kChannel)),
      configuration_(std::move(configuration)) {
    channel_.setMethodCallHandler([this](codec::MethodCall call) { return onCall(std::move(call)); }, this);
}

bool UpdateBridge::initialised() {
    return initialisedFlag();
}

void UpdateBridge::resetInitialisedForTesting() {
    initialisedFlag() = false;
}

QCoro::Task<Result<void>> UpdateBridge::initUpdate() {
    // Skips the send after a success; a failed init or a missing plug-in leaves the flag false, so
    // the next call sends again.
    if (initialisedFlag())
        co_return Result<void>::ok();
    codec::EncodableMap arguments;
    arguments.set(wire::kVersionQueryUrl, configuration_.versionQueryUrl.toStdString());
    arguments.set(wire::kIosAppStoreAppId, configuration_.iosAppStoreAppId.toStdString());
    arguments.set(wire::kSparkleMacFeedUrl, configuration_.sparkleMacFeedUrl.toStdString());
    arguments.set(wire::kSparkleWinFeedUrl, configuration_.sparkleWinFeedUrl.toStdString());
    // The key is left out, not sent as an empty string.
    if (!configuration_.extraCaCertificateFile.isEmpty())
        arguments.set(wire::kExtraCaCertificateFile, configuration_.extraCaCertificateFile.toStdString());
    const engine::MethodChannel channel = channel_;
    const auto reply = co_await invoke(channel, QLatin1String(wire::kInit), std::move(arguments));
    if (!reply) {
        if (errorAs<MissingPluginException>(reply.error()))
            co_return Result<void>::ok();
        co_return Result<void>::error(asRelivoError(reply.error()));
    }
    initialisedFlag() = true;
    co_return Result<void>::ok();
}

QCoro::Task<Result<bool>> UpdateBridge::checkForUpdate(UpdateCheck check) {
    const engine::MethodChannel channel = channel_;
    codec::EncodableMap arguments;
    // The flag is true only for UpdateCheck::silent.
    arguments.set(wire::kIsSilent, check == UpdateCheck::silent);
    const auto reply = co_await invoke(channel, QLatin1String(wire::kCheckForUpdate), std::move(arguments));
    if (!reply) {
        if (errorAs<MissingPluginException>(reply.error()))
            co_return Result<bool>::ok(false);
        co_return Result<bool>::error(asRelivoError(reply.error()));
    }
    const bool* found = reply.value().getIf<bool>();
    // A null or non-boolean reply counts as no update.
    co_return Result<bool>::ok(found && *found);
}

QCoro::Task<engine::MethodResponse> UpdateBridge::onCall(codec::MethodCall call) {
    const bool offer = call.method == wire::kShowUpdateOffer;
    // Without a prompter these two methods fall through to the not-implemented answer below.
    if ((offer || call.method == wire::kShowUpToDate) && prompter_) {
        UpdatePrompt prompt{.kind = offer ? UpdatePrompt::Kind::offer : UpdatePrompt::Kind::upToDate};
        if (const auto* map = call.arguments.getIf<codec::EncodableMap>()) {
            // Missing or non-text fields become empty strings; an argument that is not a map
            // leaves every field empty.
            prompt.version = textAt(*map, wire::kVersion).value_or(QString());
            prompt.buildNumber = textAt(*map, wire::kBuildNumber).value_or(QString());
            prompt.runningVersion = textAt(*map, wire::kRunningVersion).value_or(QString());
            prompt.releaseNotes = textAt(*map, wire::kReleaseNotes).value_or(QString());
        }
        // A copy: the bridge may get another prompter while this one is shown.
        const UpdatePrompter prompter = prompter_;
        const bool accepted = co_await prompter(std::move(prompt));
        // Only an offer carries the user's answer back; the up-to-date notice is acknowledged with
        // no value.
        co_return offer ? engine::MethodResponse::success(accepted) : engine::MethodResponse::success();
    }
    if (call.method != wire::kOnEvent)
        co_return engine::MethodResponse::error("error", "Not implemented: " + call.method);
    RelivoEvent e;
    if (const auto* map = call.arguments.getIf<codec::EncodableMap>()) {
        // A missing or non-integer code, or a number with no member, gives unknown.
        const auto* code = map->find(wire::kCode);
        const auto number = code ? code->asInt64() : std::nullopt;
        e.code = number ? relivoEventCodeFrom(*number) : RelivoEventCode::unknown;
        e.version = textAt(*map, wire::kVersion);
        e.buildNumber = textAt(*map, wire::kBuildNumber);
    }
    // Emitted even when the arguments are not a map, as an event with code unknown and no version.
    emit event(e);
    co_return engine::MethodResponse::success();
}

QCoro::Task<> runStartupUpdateCheck(UpdateBridge& bridge) {
    // The bridge may be destroyed while initUpdate is awaited; in that case the guard stops the
    // second call.
    QPointer<UpdateBridge> guard(&bridge);
    const Result<void> init = co_await bridge.initUpdate();
    // A failed init is only logged, and the check still runs.
    if (!init)
        appLogger().error(QStringLiteral("Failed to initialize app update: ") + init.error()->toString(),
                          init.error());
    if (!guard)
        co_return;
    const Result<bool> check = co_await bridge.checkForUpdate(UpdateCheck::silent);
    if (!check)
        appLogger().error(QStringLiteral("Failed to check for app update: ") + check.error()->toString(),
                          check.error());
}

}  // namespace orvela::bridges
