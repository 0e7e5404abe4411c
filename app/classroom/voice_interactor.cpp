#include "app/classroom/voice_interactor.h"

#include "app/bridges/audio_release.h"
#include "app/core/task_scope.h"

#include "app/shell/logger.h"

#include <QPointer>

#include <algorithm>
#include <coroutine>
#include <utility>
#include <vector>

namespace orvela::classroom {

using bridges::AudioPlayer;
using bridges::AudioRecorder;
using std::chrono::milliseconds;

namespace {

constexpr int kBytesPerSample = 2;

}  // namespace

QString toString(VoiceInteractorState state) {
    switch (state) {
        case VoiceInteractorState::idle:
            return QStringLiteral("VoiceInteractorState.idle");
        case VoiceInteractorState::talking:
            return QStringLiteral("VoiceInteractorState.talking");
        case VoiceInteractorState::processing:
            return QStringLiteral("VoiceInteractorState.processing");
        case VoiceInteractorState::responding:
            return QStringLiteral("VoiceInteractorState.responding");
    }
    return QStringLiteral("VoiceInteractorState.?");
}

QString toString(InputSource source) {
    switch (source) {
        case InputSource::keyboard:
            return QStringLiteral("InputSource.keyboard");
        case InputSource::touch:
            return QStringLiteral("InputSource.touch");
    }
    return QStringLiteral("InputSource.?");
}

// The outcome of one turn's recorder start, completed exactly once. A release that comes while
// the start is still under way waits on it, so the recorder is never left running. Waiters hold
// a share of it, so it outlives the interactor when they must.
class VoiceInteractor::StartOutcome {
public:
    void complete(bool started) {
        if (value_)
            return;
        value_ = started;
        // Resuming may run the rest of a stop, which may start the next turn: take the list first.
        const std::vector<std::coroutine_handle<>> waiters = std::exchange(waiters_, {});
        for (const auto waiter : waiters) waiter.resume();
    }

    struct Awaiter {
        std::shared_ptr<StartOutcome> outcome;
        [[nodiscard]] bool await_ready() const noexcept { return outcome->value_.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { outcome->waiters_.push_back(waiter); }
        [[nodiscard]] bool await_resume() const noexcept { return outcome->value_.value_or(false); }
    };

private:
    std::optional<bool> value_;
    std::vector<std::coroutine_handle<>> waiters_;
};

VoiceInteractor::VoiceInteractor(bridges::AudioSession& session, bridges::AudioRecorder& recorder,
                                 engine::Messenger messenger, Callbacks callbacks, core::Scheduler& scheduler,
                                 QObject* parent)
    : QObject(parent),
      session_(session),
      recorder_(recorder),
      messenger_(messenger),
      callbacks_(std::move(callbacks)),
      scheduler_(scheduler) {}

VoiceInteractor::~VoiceInteractor() {
    dispose();
}

void VoiceInteractor::setState(VoiceInteractorState next) {
    state.setValue(next);
}

QCoro::Task<> VoiceInteractor::startTalking() {
    if (disposed_ || state.value() != VoiceInteractorState::idle)
        co_return;
    if (callbacks_.ensureConnected && !callbacks_.ensureConnected())
        co_return;
    if (disposed_)
        co_return;

    interrupted_ = false;
    setState(VoiceInteractorState::talking);
    resetTurn();
    const auto outcome = std::make_shared<StartOutcome>();
    recorderStarted_ = outcome;

    QPointer<VoiceInteractor> self(this);
    auto opening = openRecorder();
    const bool recording = co_await std::move(opening);
    // Whatever happened, a release waiting for this start learns it now (and may run right here).
    outcome->complete(recording && self && !disposed_);
    if (!self || disposed_ || recording)
        co_return;
    co_await stopTalking();
}

QCoro::Task<bool> VoiceInteractor::openRecorder() {
    QPointer<VoiceInteractor> self(this);
    if (callbacks_.ensureMicrophone) {
        // A copy: the callback's own state must outlive this object while it runs.
        const auto ensureMicrophone = callbacks_.ensureMicrophone;
        auto checking = ensureMicrophone();
        const bool ready = co_await std::move(checking);
        if (!self || disposed_ || !ready)
            co_return false;
    }

    auto deactivating = session_.deactivate();
    Result<void> activated = co_await std::move(deactivating);
    if (!self || disposed_)
        co_return false;
    if (activated) {
        auto activating = session_.activate();
        activated = co_await std::move(activating);
        if (!self || disposed_)
            co_return false;
    }
    if (!activated) {
        const Error error = activated.error();
        appLogger().error(QStringLiteral("Failed to activate audio session: ") + error->toString(), error);
        if (callbacks_.onAudioSessionError)
            callbacks_.onAudioSessionError(error);
        co_return false;
    }

    captureLevels_ =
        connect(&recorder_, &AudioRecorder::capturedAudio, this, &VoiceInteractor::onCapturedLevels);
    capture_ = connect(&recorder_, &AudioRecorder::capturedAudio, this, &VoiceInteractor::onCaptured);
    const QPointer<AudioRecorder> recorder(&recorder_);
    auto starting = recorder_.start();
    const Result<void> started = co_await std::move(starting);
    if (!self || disposed_) {
        if (started)
            core::TaskScope::process().start(bridges::stopRecorderLogged(recorder),
                                             QStringLiteral("stop audio recorder"));
        co_return false;
    }
    if (!started) {
        const Error error = started.error();
        appLogger().error(QStringLiteral("Failed to start audio recorder: ") + error->toString(), error);
        cancelCapture();
        if (callbacks_.onRecorderStartError)
            callbacks_.onRecorderStartError(error);
        co_return false;
    }
    elapsed.setValue(milliseconds::zero());
    // A release may already be waiting for this start; then the tick has nothing to count.
    if (state.value() == VoiceInteractorState::talking)
        scheduleTick();
    co_return true;
}

QCoro::Task<> VoiceInteractor::stopTalking() {
    if (disposed_ || state.value() != VoiceInteractorState::talking)
        co_return;
    setState(VoiceInteractorState::processing);
    tick_.reset();

    QPointer<VoiceInteractor> self(this);
    bool recording = false;
    if (recorderStarted_) {
        // Named, not a temporary: GCC 12 destroys temporaries of a co_await expression twice.
        StartOutcome::Awaiter startOutcome{recorderStarted_};
        recording = co_await startOutcome;
        if (!self || disposed_)
            co_return;
    }
    if (!recording) {
        setState(VoiceInteractorState::idle);
        resetTurn();
        co_return;
    }

    auto stopping = recorder_.stop();
    const Result<void> stopped = co_await std::move(stopping);
    if (!self || disposed_)
        co_return;
    cancelCapture();
    levels.setValue(std::nullopt);
    if (!stopped) {
        const Error error = stopped.error();
        appLogger().error(QStringLiteral("Failed to stop audio recorder: ") + error->toString(), error);
        if (callbacks_.onRecorderStopError)
            callbacks_.onRecorderStopError(error);
        if (disposed_)
            co_return;
    }

    const bool longEnough = sampleCount_ >= qint64(kSampleRate) * kMinimumSpeech.count();
    // Cleared before the answer starts, so a next turn begun meanwhile keeps its own audio.
    resetTurn();
    if (interrupted_) {
        setState(VoiceInteractorState::idle);
    } else if (longEnough) {
        co_await respond();
    } else {
        setState(VoiceInteractorState::idle);
        if (callbacks_.onTooShort)
            callbacks_.onTooShort();
    }
}

QCoro::Task<> VoiceInteractor::respond() {
    setState(VoiceInteractorState::responding);
    const auto player = std::make_shared<AudioPlayer>(messenger_);
    player_ = player;
    playedLevels_ = connect(player.get(), &AudioPlayer::playedAudio, this, &VoiceInteractor::onPlayedLevels);
    watchWrites(*player);

    QPointer<VoiceInteractor> self(this);
    auto starting = player->start();
    const Result<void> started = co_await std::move(starting);
    if (!self || disposed_ || player_ != player) {
        // Interrupted (or gone) while the player opened: it must not keep the device.
        if (started)
            core::TaskScope::process().start(bridges::stopPlayerNow(player),
                                             QStringLiteral("stop audio player"));
        co_return;
    }
    if (!started) {
        const Error error = started.error();
        appLogger().error(QStringLiteral("Failed to start audio player: ") + error->toString(), error);
        disconnect(playedLevels_);
        player_.reset();
        levels.setValue(std::nullopt);
        setState(VoiceInteractorState::idle);
        if (callbacks_.onPlayerError)
            callbacks_.onPlayerError(error);
        co_return;
    }

    if (!interrupted_ && callbacks_.sendAudioEnd) {
        const auto sendAudioEnd = callbacks_.sendAudioEnd;
        auto ending = sendAudioEnd();
        co_await std::move(ending);
        if (!self || disposed_)
            co_return;
    }
    if (interrupted_ && player_ == player) {
        dropPlayer();
        setState(VoiceInteractorState::idle);
    }
}

void VoiceInteractor::takeAnswerAudio(const QByteArray& bytes) {
    if (disposed_ || state.value() != VoiceInteractorState::responding || !player_)
        return;
    player_->add(bytes);  // ignored by the player once its input is closed
}

QCoro::Task<> VoiceInteractor::finishAnswer() {
    // Only an answer in progress can finish; a late end of a former answer must not cut a new
    // recording short.
    if (disposed_ || state.value() != VoiceInteractorState::responding)
        co_return;
    if (const auto player = player_) {
        // A second end (a failed synthesis sends its own before the answer's) finds the play-out
        // already waited for: that wait ends the answer. Going idle here would leave it waiting,
        // and the native player unreleased, once the next answer takes the progress reports.
        if (player->state() == bridges::AudioPlayerState::stopping)
            co_return;
        QPointer<VoiceInteractor> self(this);
        auto stopping = player->stop(AudioPlayer::StopMode::waitForCompletion);
        const Result<void> stopped = co_await std::move(stopping);
        if (!self || disposed_ || player_ != player)
            co_return;
        if (!stopped) {
            appLogger().warning(QStringLiteral("Failed to stop audio player: ") + stopped.error()->toString(),
                                stopped.error());
        }
        disconnect(playedLevels_);
        player_.reset();
        levels.setValue(std::nullopt);
    }
    setState(VoiceInteractorState::idle);
}

void VoiceInteractor::interrupt() {
    if (disposed_ || state.value() == VoiceInteractorState::idle)
        return;
    interrupted_ = true;
    if (state.value() == VoiceInteractorState::responding) {
        dropPlayer();
        setState(VoiceInteractorState::idle);
    }
}

void VoiceInteractor::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    state.dispose();
    pttKeyId.dispose();
    endingText.dispose();
    levels.dispose();
    elapsed.dispose();
    cancelCapture();
    tick_.reset();
    dropPlayer();
}

void VoiceInteractor::onCaptured(const QByteArray& chunk) {
    if (disposed_ || chunk.isEmpty())
        return;
    sampleCount_ += chunk.size() / kBytesPerSample;
    // An interrupted utterance is abandoned: none of the rest of it goes out, least of all
    // over a new connection that never saw its start.
    if (interrupted_)
        return;
    if (sampleCount_ < qint64(kSampleRate) * kMinimumSpeech.count()) {
        preRoll_.append(chunk);
        return;
    }
    // The first send carries everything held back, even when one chunk alone crosses a second.
    const bool isFirst = !firstChunkSent_;
    firstChunkSent_ = true;
    if (isFirst) {
        preRoll_.append(chunk);
        const QByteArray first = std::exchange(preRoll_, QByteArray());
        if (callbacks_.sendAudioChunk)
            callbacks_.sendAudioChunk(first, true);
    } else if (callbacks_.sendAudioChunk) {
        callbacks_.sendAudioChunk(chunk, false);
    }
}

void VoiceInteractor::onCapturedLevels(const QByteArray& chunk) {
    if (disposed_)
        return;
    for (QByteArray& frame : captureSpectrum_.transform(chunk)) levels.setValue(std::move(frame));
}

void VoiceInteractor::onPlayedLevels(const QByteArray& slice) {
    if (disposed_)
        return;
    for (QByteArray& frame : playbackSpectrum_.transform(slice)) levels.setValue(std::move(frame));
}

void VoiceInteractor::watchWrites(const AudioPlayer& player) {
    // Kept for the player's whole life: a refusal that comes after the answer was cut short is
    // still a failure of the device.
    connect(&player, &AudioPlayer::writeFailed, this, [this, reported = false](const Error& error) mutable {
        if (disposed_ || reported)
            return;
        reported = true;
        if (callbacks_.onPlayerWriteError)
            callbacks_.onPlayerWriteError(error);
    });
}

void VoiceInteractor::scheduleTick() {
    tick_ = scheduler_.schedule(kTickInterval, [this] { tick(); });
}

void VoiceInteractor::tick() {
    if (disposed_ || state.value() != VoiceInteractorState::talking) {
        tick_.reset();
        return;
    }
    scheduleTick();
    // The limits count captured audio, not wall time.
    const milliseconds captured(sampleCount_ * 1000 / kSampleRate);
    elapsed.setValue(captured);
    const auto remaining =
        std::chrono::duration_cast<std::chrono::seconds>(kMaximumSpeech - captured).count();
    if (remaining < kEndingCountdownSeconds) {
        endingText.setValue(QString::number(std::max<qint64>(remaining + 1, 0)) +
                            QStringLiteral(" 秒后结束"));
    }
    if (captured >= kMaximumSpeech) {
        tick_.reset();
        tasks_.start(stopTalking(), QStringLiteral("stop talking at the limit"));
    }
}

void VoiceInteractor::cancelCapture() {
    disconnect(captureLevels_);
    disconnect(capture_);
}

void VoiceInteractor::resetTurn() {
    sampleCount_ = 0;
    preRoll_.clear();
    firstChunkSent_ = false;
    elapsed.setValue(milliseconds::zero());
    endingText.setValue(std::nullopt);
}

void VoiceInteractor::dropPlayer() {
    disconnect(playedLevels_);
    if (auto player = std::exchange(player_, nullptr))
        core::TaskScope::process().start(bridges::stopPlayerNow(std::move(player)),
                                         QStringLiteral("stop audio player"));
    levels.setValue(std::nullopt);
}

}  // namespace orvela::classroom
