/*
 * Drives one native playback stream over a method channel. start opens it; add copies each chunk
 * into playbackBuffer_ and forwards it once started; stop sends writeDone, may wait for completed,
 * then sends stop. Every byte added stays in the buffer, so frame positions reported through
 * onCall and onFrameProgress map back to slices of written audio. Each coroutine copies the
 * channel and holds a QPointer across its awaits, returning ok without touching members if the
 * player was deleted.
 */
#include "app/bridges/audio_player.h"

#include "channels/voxlane_protocol.h"

#include "app/bridges/method_channel_result.h"
#include "app/bridges/voxlane_exception.h"
#include "app/shell/logger.h"

#include <QCoroSignal>
#include <QPointer>
#include <QUuid>

#include <cstring>

namespace orvela::bridges {

namespace wire = voxlane_protocol;
namespace {

const QString kChannel = QString::fromLatin1(wire::kAudioPlayerChannel);

Logger& playerLog() {
    return Logger::named(QStringLiteral("voxlane.AudioPlayer"));
}

// A native error reply as VoxlaneException; other failures unchanged.
Error asVoxlane(const Error& error) {
    // A platform error's code and message (empty when absent) become a VoxlaneException, so
    // callers see one error type for plug-in refusals.
    if (const auto platform = errorAs<PlatformException>(error)) {
        return makeError<VoxlaneException>(platform->code(), platform->message().value_or(QString()));
    }
    return error;
}

codec::EncodableValue bytesOf(const QByteArray& data) {
    return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                     reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size());
}

}  // namespace

AudioPlayer::AudioPlayer(engine::Messenger messenger, QObject* parent)
    : QObject(parent),
      channel_(messenger, kChannel),
      id_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      playbackBuffer_(kInitialBufferBytes, '\0') {
    // Sets this player's named logger to info, the level at which onFrameProgress checks whether
    // fine progress lines are loggable.
    playerLog().setLevel(log_level::info);
    channel_.setMethodCallHandler([this](codec::MethodCall call) { return onCall(std::move(call)); }, this);
}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::setInitialBufferCapacityForTesting(qsizetype bytes) {
    playbackBuffer_ = QByteArray(bytes, '\0');
}

codec::EncodableMap AudioPlayer::startArguments() const {
    return codec::EncodableMap{
        {wire::kId, id_.toStdString()},
        {wire::kSampleFormat, codec::EncodableValue::fromInt(wireCode(AudioSampleFormat::pcm16))},
        {wire::kSampleRate, codec::EncodableValue::fromInt(kSampleRate)},
        {wire::kChannelCount, codec::EncodableValue::fromInt(1)},
        {wire::kChannelLayout, codec::EncodableValue::fromInt(wireCode(AudioChannelLayout::mono))},
        {wire::kBufferSize, codec::EncodableValue::fromInt(kBufferSize)},
        {"androidAudioAttributes",
         codec::EncodableMap{{"usage", codec::EncodableValue::fromInt(wireCode(AndroidAudioUsage::media))}}},
        {"ohosAudioStreamUsage", codec::EncodableValue::fromInt(wireCode(OhosAudioStreamUsage::music))},
        {"ohosAudioVolumeMode", codec::EncodableValue::fromInt(wireCode(OhosAudioVolumeMode::systemGlobal))},
        {"ohosAudioPrivacyType", codec::EncodableValue::fromInt(wireCode(OhosAudioPrivacyType::public_))},
    };
}

QCoro::Task<Result<void>> AudioPlayer::start() {
    if (state_ != AudioPlayerState::idle) {
        co_return Result<void>::error(makeError<VoxlaneException>(
            QStringLiteral("INVALID_STATE"), QStringLiteral("AudioPlayer is already started or stopped")));
    }
    // starting is set before the await, so a second start during the native call is refused too.
    state_ = AudioPlayerState::starting;
    QPointer<AudioPlayer> self(this);
    // The channel is copied to a local so the call does not read a member of a player that may be
    // deleted during the await.
    const engine::MethodChannel channel = channel_;
    codec::EncodableMap arguments = startArguments();
    const Result<codec::EncodableValue> reply =
        co_await invoke(channel, QString::fromLatin1(wire::kStart), std::move(arguments));
    if (!self)
        co_return Result<void>::ok();
    if (!reply) {
        // A refused start returns to idle so it can be retried; chunks added meanwhile stay in the
        // buffer.
        state_ = AudioPlayerState::idle;
        co_return Result<void>::error(asVoxlane(reply.error()));
    }
    state_ = AudioPlayerState::started;
    // What arrived during the start goes out now, in one piece and in order.
    if (bytesWritten_ > 0 && !inputClosed_)
        sendWrite(playbackBuffer_.left(bytesWritten_));
    co_return Result<void>::ok();
}

void AudioPlayer::add(const QByteArray& chunk) {
    // Once stop has begun, chunks are dropped outright: they are neither buffered, played nor
    // reported in playedAudio.
    if (inputClosed_)
        return;
    const qint64 d = chunk.size();
    // Grows by at most one doubling per chunk; a chunk that still does not fit is logged and
    // dropped. Example: capacity 960000 with 900000 written and a 2000000-byte chunk needs 2900000
    // > 1920000, so it is refused.
    if (playbackBuffer_.size() < bytesWritten_ + d) {
        const qsizetype doubled = playbackBuffer_.size() * 2;
        if (doubled < bytesWritten_ + d) {
            playerLog().severe(QStringLiteral("Error adding data to buffer"),
                               makeError<FormatFailure>(
                                   QStringLiteral("RangeError: chunk of %1 bytes does not fit in %2 bytes")
                                       .arg(d)
                                       .arg(doubled)));
            return;
        }
        // The old contents are copied to the same offsets in a zero-filled buffer, so positions
        // already reported still map to the same bytes.
        QByteArray grown(doubled, '\0');
        std::memcpy(grown.data(), playbackBuffer_.constData(),
                    static_cast<std::size_t>(playbackBuffer_.size()));
        playbackBuffer_ = std::move(grown);
    }
    std::memcpy(playbackBuffer_.data() + bytesWritten_, chunk.constData(), static_cast<std::size_t>(d));
    bytesWritten_ += d;
    if (state_ == AudioPlayerState::started)
        sendWrite(chunk);
}

void AudioPlayer::sendWrite(const QByteArray& chunk) {
    codec::EncodableMap arguments{{wire::kId, id_.toStdString()}, {wire::kData, bytesOf(chunk)}};
    // The write is not awaited, so add returns at once and several writes may be outstanding; a
    // refusal only logs and emits writeFailed.
    QCoro::connect(invoke(channel_, QString::fromLatin1(wire::kWriteData), std::move(arguments)), this,
                   [this](const Result<codec::EncodableValue>& reply) {
                       if (reply)
                           return;
                       const Error error = asVoxlane(reply.error());
                       appLogger().error(QStringLiteral("Failed to write audio data: ") + error->toString(),
                                         error);
                       emit writeFailed(error);
                   });
}

QCoro::Task<Result<void>> AudioPlayer::stop(StopMode mode) {
    if (mode == StopMode::immediately && state_ == AudioPlayerState::stopping) {
        // An interruption while a stop waits: for the play-out, or still for its "writeDone" to
        // be answered. Either way that stop goes on to "stop" without waiting for the play-out,
        // which would never be reported once a newer player takes the progress reports.
        cutShort_ = true;
        // Emitting completed resumes the waiting stop at its co_await on that signal, and that
        // stop then sends "stop".
        if (waitingForCompletion_) {
            waitingForCompletion_ = false;
            emit completed();
        }
        co_return Result<void>::ok();
    }
    // Idle, starting, or a second stop that does not cut short: there is nothing to release, so
    // ok.
    if (state_ != AudioPlayerState::started)
        co_return Result<void>::ok();
    state_ = AudioPlayerState::stopping;
    // Closing the input first freezes bytesWritten_, so the completion target used below cannot
    // move.
    inputClosed_ = true;

    QPointer<AudioPlayer> self(this);
    const engine::MethodChannel channel = channel_;
    codec::EncodableMap idOnly;
    idOnly.set(wire::kId, id_.toStdString());
    const Result<codec::EncodableValue> done =
        co_await invoke(channel, QString::fromLatin1(wire::kWriteDone), idOnly);
    if (!self)
        co_return Result<void>::ok();
    if (!done) {
        state_ = AudioPlayerState::idle;
        co_return Result<void>::error(asVoxlane(done.error()));
    }
    // Waits only while frames remain unreported. Example: 3001 bytes written gives 1500 whole
    // frames; with lastFramePosition_ at 1500 there is no wait, since the stray byte is never
    // played.
    if (mode == StopMode::waitForCompletion && !cutShort_ && lastFramePosition_ < wholeFramesWritten()) {
        waitingForCompletion_ = true;
        co_await qCoro(this, &AudioPlayer::completed);
        if (!self)
            co_return Result<void>::ok();
    }
    const Result<codec::EncodableValue> stopped =
        co_await invoke(channel, QString::fromLatin1(wire::kStop), idOnly);
    if (!self)
        co_return Result<void>::ok();
    // Idle whatever stop's reply.
    state_ = AudioPlayerState::idle;
    if (!stopped)
        co_return Result<void>::error(asVoxlane(stopped.error()));
    co_return Result<void>::ok();
}

QCoro::Task<engine::MethodResponse> AudioPlayer::onCall(codec::MethodCall call) {
    if (call.method != wire::kOnFrameProgress) {
        co_return engine::MethodResponse::error("error",
                                                "Unknown method " + call.method + " called on AudioPlayer");
    }
    onFrameProgress(call.arguments);
    co_return engine::MethodResponse::success();
}

void AudioPlayer::onFrameProgress(const codec::EncodableValue& arguments) {
    const auto* map = arguments.getIf<codec::EncodableMap>();
    if (!map)
        return;
    const auto* id = map->find(wire::kId) ? map->find(wire::kId)->getIf<std::string>() : nullptr;
    const auto position =
        map->find(wire::kFramePosition) ? map->find(wire::kFramePosition)->asInt64() : std::nullopt;
    // Reports with a missing id or position, another player's id, or arriving while idle are
    // ignored.
    if (!id || !position || QString::fromStdString(*id) != id_ || state_ == AudioPlayerState::idle)
        return;
    const qint64 framePosition = *position;
    if (framePosition == lastFramePosition_)
        return;

    // A position past what was written (or going back) is clamped to the buffer, never read beyond it.
    const qint64 from = std::clamp<qint64>(lastFramePosition_ * kBytesPerFrame, 0, bytesWritten_);
    const qint64 to = std::clamp<qint64>(framePosition * kBytesPerFrame, from, bytesWritten_);
    const QByteArray slice = playbackBuffer_.mid(from, to - from);
    Logger& log = playerLog();
    if (log.isLoggable(log_level::fine)) {
        log.fine(QStringLiteral("progress: %1 - %2/%3")
                     .arg(slice.size())
                     .arg(framePosition * kBytesPerFrame)
                     .arg(bytesWritten_));
    }
    // Recorded even when the slice was clamped or empty, so the next slice starts from the
    // position last reported.
    lastFramePosition_ = framePosition;
    emit playedAudio(slice);
    // Fires only for a stop that is waiting; without one, reaching the end emits nothing.
    if (framePosition >= wholeFramesWritten() && waitingForCompletion_) {
        waitingForCompletion_ = false;
        emit completed();
    }
}

}  // namespace orvela::bridges
