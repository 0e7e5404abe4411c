/*
 * Wraps the native capture stream on a method channel. start sends the fixed format from
 * startArguments and moves from idle through starting to started; stop sends stop and returns to
 * idle; onCall turns each captured-data call into capturedAudio while started. Each coroutine
 * copies the channel and holds a QPointer across its await, returning ok without touching members
 * if the recorder was deleted.
 */
#include "app/bridges/audio_recorder.h"

#include "channels/voxlane_protocol.h"

#include "app/bridges/method_channel_result.h"
#include "app/bridges/voxlane_exception.h"

#include <QPointer>

namespace orvela::bridges {

namespace wire = voxlane_protocol;
namespace {

// Maps a platform error to a VoxlaneException with its code and message (empty when absent), in
// the same way as the player.
Error asVoxlane(const Error& error) {
    if (const auto platform = errorAs<PlatformException>(error)) {
        return makeError<VoxlaneException>(platform->code(), platform->message().value_or(QString()));
    }
    return error;
}

}  // namespace

AudioRecorder::AudioRecorder(engine::Messenger messenger, QObject* parent)
    : QObject(parent), channel_(messenger, QString::fromLatin1(wire::kAudioRecorderChannel)) {
    channel_.setMethodCallHandler([this](codec::MethodCall call) { return onCall(std::move(call)); }, this);
}

codec::EncodableMap AudioRecorder::startArguments() const {
    using codec::EncodableValue;
    // An unset darwinGain is sent as a default EncodableValue rather than omitted, so the set of
    // keys never changes.
    return codec::EncodableMap{
        {wire::kSampleFormat, EncodableValue::fromInt(wireCode(format_.sampleFormat))},
        {wire::kSampleRate, EncodableValue::fromInt(format_.sampleRate)},
        {wire::kChannelCount, EncodableValue::fromInt(format_.channelCount)},
        {wire::kChannelLayout, EncodableValue::fromInt(wireCode(format_.channelLayout))},
        {wire::kBufferSize, EncodableValue::fromInt(format_.bufferSize)},
        {"darwinGain", format_.darwinGain ? EncodableValue(*format_.darwinGain) : EncodableValue()},
        {"androidAudioSource", EncodableValue::fromInt(wireCode(format_.androidAudioSource))},
        {"androidIsPrivacySensitive", format_.androidIsPrivacySensitive},
        {"ohosCapturerSource", EncodableValue::fromInt(wireCode(format_.ohosCapturerSource))},
        {"ohosMuteWhenInterrupted", format_.ohosMuteWhenInterrupted},
    };
}

QCoro::Task<Result<void>> AudioRecorder::start() {
    if (state_ != AudioRecorderState::idle) {
        co_return Result<void>::error(makeError<VoxlaneException>(
            QStringLiteral("INVALID_STATE"), QStringLiteral("AudioRecorder is already started or starting")));
    }
    // starting is set before the await, so a start during the native call is refused with
    // INVALID_STATE.
    state_ = AudioRecorderState::starting;
    // Resets the format to its defaults on each start, so startArguments always sends the same
    // values.
    format_ = Format{};
    QPointer<AudioRecorder> self(this);
    const engine::MethodChannel channel = channel_;
    codec::EncodableMap arguments = startArguments();
    const Result<codec::EncodableValue> reply =
        co_await invoke(channel, QString::fromLatin1(wire::kStart), std::move(arguments));
    if (!self)
        co_return Result<void>::ok();
    if (!reply) {
        // A refused start returns to idle so it can be retried.
        state_ = AudioRecorderState::idle;
        co_return Result<void>::error(asVoxlane(reply.error()));
    }
    state_ = AudioRecorderState::started;
    co_return Result<void>::ok();
}

QCoro::Task<Result<void>> AudioRecorder::stop() {
    // Returns ok when idle or still starting: a stop that arrives during a start leaves the
    // recorder to become started afterwards.
    if (state_ != AudioRecorderState::started)
        co_return Result<void>::ok();
    QPointer<AudioRecorder> self(this);
    const engine::MethodChannel channel = channel_;
    const Result<codec::EncodableValue> reply = co_await invoke(channel, QString::fromLatin1(wire::kStop));
    if (!self)
        co_return Result<void>::ok();
    // Idle whatever the reply, so a failed stop still allows a new start.
    state_ = AudioRecorderState::idle;
    if (!reply)
        co_return Result<void>::error(asVoxlane(reply.error()));
    co_return Result<void>::ok();
}

QCoro::Task<engine::MethodResponse> AudioRecorder::onCall(codec::MethodCall call) {
    if (call.method != wire::kOnDataCaptured) {
        co_return engine::MethodResponse::error(
            "error", "Method " + call.method + " not implemented in AudioRecorder");
    }
    // Captures arriving while not started are dropped but still answered with success; a missing
    // or non-binary data member is skipped.
    if (state_ == AudioRecorderState::started) {
        if (const auto* map = call.arguments.getIf<codec::EncodableMap>()) {
            const auto* data = map->find(wire::kData);
            if (const auto* bytes = data ? data->getIf<std::vector<std::uint8_t>>() : nullptr) {
                emit capturedAudio(QByteArray(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<qsizetype>(bytes->size())));
            }
        }
    }
    co_return engine::MethodResponse::success();
}

}  // namespace orvela::bridges
