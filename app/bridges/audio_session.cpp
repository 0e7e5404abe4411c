/*
 * Connects the app to the native audio plug-in's devices channel. `listDevices` and
 * `selectDevices` call out through `invoke`, and the plug-in pushes device changes back into
 * `onDevicesCall`; each path stores the newest list in `devices_` and then runs
 * `announceFallbacks`. `announceFallbacks` checks the chosen input and output ids against that
 * list and uses `announcedMissing_` to emit `deviceFallback` once per absence. `configure`,
 * `activate` and `deactivate` only keep or report local state. Platform errors from the plug-in
 * come back as `VoxlaneException`.
 */
#include "app/bridges/audio_session.h"

#include "channels/voxlane_protocol.h"

#include "app/bridges/method_channel_result.h"
#include "app/bridges/voxlane_exception.h"
#include "engine/method_channel.h"

#include <QPointer>

namespace orvela::bridges {

namespace wire = voxlane_protocol;
namespace {

// Holds the Windows audio manager's channel and answers every call with null. Made once per
// process with the first session and kept until the engine goes.
void installWindowsAudioManager(engine::Messenger messenger) {
    // The static flag makes the handler install once per process, however many sessions are
    // constructed; later constructors return here.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    const engine::MethodChannel channel(messenger, QString::fromLatin1(wire::kWindowsAudioManagerChannel));
    // Every method on this channel, whatever its name or arguments, gets a success reply with no
    // value.
    channel.setMethodCallHandler([](codec::MethodCall) -> QCoro::Task<engine::MethodResponse> {
        co_return engine::MethodResponse::success();
    });
}

// Only a `PlatformException` is converted: its code and message (an empty string when absent) go
// into a `VoxlaneException`, and details and stacktrace are dropped. Any other error passes
// through unchanged.
Error asVoxlane(const Error& error) {
    if (const auto platform = errorAs<PlatformException>(error))
        return makeError<VoxlaneException>(platform->code(), platform->message().value_or(QString()));
    return error;
}

}  // namespace

AudioSession::AudioSession(engine::Messenger messenger, QObject* parent)
    : QObject(parent), devicesChannel_(messenger, QString::fromLatin1(wire::kAudioDevicesChannel)) {
    installWindowsAudioManager(messenger);
    // Calls the plug-in sends on the devices channel reach `onDevicesCall`; the session is passed
    // as the handler's context object.
    devicesChannel_.setMethodCallHandler(
        [this](codec::MethodCall call) { return onDevicesCall(std::move(call)); }, this);
}

QCoro::Task<Result<AudioDeviceList>> AudioSession::listDevices() {
    // After the `co_await` the session may be gone; the guard lets the list still be returned
    // without touching members.
    QPointer<AudioSession> self(this);
    // The channel is copied into the coroutine frame, so the pending call does not read the member
    // after suspension.
    const engine::MethodChannel channel = devicesChannel_;
    const Result<codec::EncodableValue> reply =
        co_await invoke(channel, QString::fromLatin1(wire::kListDevices));
    if (!reply)
        co_return Result<AudioDeviceList>::error(asVoxlane(reply.error()));
    AudioDeviceList list = AudioDeviceList::fromWire(reply.value());
    if (self) {
        devices_ = list;
        announceFallbacks();
    }
    co_return Result<AudioDeviceList>::ok(std::move(list));
}

QCoro::Task<Result<void>> AudioSession::selectDevices(AudioDeviceChoice choice) {
    QPointer<AudioSession> self(this);
    // The choice is stored before the native call, so any fallback check from here on, including
    // one from a device change that arrives while waiting, already uses it, even if the call then
    // fails.
    choice_ = choice;
    const engine::MethodChannel channel = devicesChannel_;
    // Built before the co_await: GCC 12 cannot keep an initializer list of arrays across it.
    codec::EncodableMap arguments{{std::string(wire::kInput), choice.input.toStdString()},
                                  {std::string(wire::kOutput), choice.output.toStdString()}};
    const Result<codec::EncodableValue> reply =
        co_await invoke(channel, QString::fromLatin1(wire::kSelectDevices), std::move(arguments));
    if (!reply)
        co_return Result<void>::error(asVoxlane(reply.error()));
    // The plug-in accepted the choice; with the session gone there is no list to check, so this
    // still succeeds.
    if (!self)
        co_return Result<void>::ok();
    // Before the first list there is nothing to check against, so the devices are fetched;
    // `listDevices` stores them and announces fallbacks itself.
    if (!devices_) {
        const Result<AudioDeviceList> listed = co_await listDevices();
        if (!listed)
            co_return Result<void>::error(listed.error());
    } else {
        announceFallbacks();
    }
    co_return Result<void>::ok();
}

void AudioSession::announceFallbacks() {
    if (!devices_)
        return;
    for (const AudioDeviceKind kind : {AudioDeviceKind::input, AudioDeviceKind::output}) {
        const QString& chosen = choice_.of(kind);
        QString& announced =
            kind == AudioDeviceKind::input ? announcedMissing_.input : announcedMissing_.output;
        // Example: the chosen input is "mic-2" and the list lacks it. `announced` is empty, so the
        // signal fires and `announced` becomes "mic-2". Later reports that still lack it stay
        // silent. Once it is present again, `announced` is cleared. An empty choice means the
        // system default and is never announced.
        if (chosen.isEmpty() || devices_->has(kind, chosen)) {
            announced.clear();  // present again: a later absence is news again
            continue;
        }
        if (announced == chosen)
            continue;
        announced = chosen;
        emit deviceFallback(kind);
    }
}

QCoro::Task<engine::MethodResponse> AudioSession::onDevicesCall(codec::MethodCall call) {
    // Only the devices-changed call is handled; any other method gets an error envelope with code
    // "error".
    if (call.method != wire::kOnDevicesChanged) {
        co_return engine::MethodResponse::error("error",
                                                "Method " + call.method + " not implemented in AudioSession");
    }
    // The list is replaced before the signals, so listeners that read `devices()` see the new
    // list; fallbacks are told after `devicesChanged`.
    devices_ = AudioDeviceList::fromWire(call.arguments);
    emit devicesChanged(AudioDeviceChangeEvent{});
    announceFallbacks();
    co_return engine::MethodResponse::success();
}

QCoro::Task<Result<void>> AudioSession::configure(AudioSessionConfiguration configuration) {
    configuration_ = std::move(configuration);
    co_return Result<void>::ok();
}

QCoro::Task<Result<void>> AudioSession::activate() {
    // `activationError_` starts as a null error, so activation succeeds unless the test seam set
    // one.
    if (activationError_)
        co_return Result<void>::error(activationError_);
    co_return Result<void>::ok();
}

QCoro::Task<Result<void>> AudioSession::deactivate() {
    co_return Result<void>::ok();
}

}  // namespace orvela::bridges
