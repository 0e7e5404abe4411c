#pragma once
// One push-to-talk turn after another: records while the control is held, holds back the first
// second of speech, streams the rest through the owner's callbacks, ends the utterance on
// release (at least one second, at most sixty of captured audio) and plays the answer through
// one AudioPlayer per answer. Level frames of the speech or of the answer go to `levels`.
//
//   VoiceInteractor voice(session, recorder, messenger, {.sendAudioChunk = ..., .sendAudioEnd = ...});
//   voice.startTalking();            // pressed
//   voice.stopTalking();             // released: judged, then `responding`
//   voice.takeAnswerAudio(bytes);    // each piece of the answer
//   voice.finishAnswer();            // the service's end of audio: plays out, then `idle`
//
// Thread contract: UI thread only. After dispose() nothing is written, emitted or called back,
// even when a step it was waiting for completes later; deleting it while a step waits is safe.

#include "app/bridges/audio_player.h"
#include "app/bridges/audio_recorder.h"
#include "app/bridges/audio_session.h"
#include "app/bridges/audio_spectrum_transformer.h"
#include "app/core/scheduler.h"
#include "app/core/task_scope.h"
#include "app/core/value_holder.h"
#include "app/shell/failure.h"
#include "engine/messenger.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvela::classroom {

enum class VoiceInteractorState { idle, talking, processing, responding };
enum class InputSource { keyboard, touch };

// "VoiceInteractorState.idle", "InputSource.keyboard", ...
[[nodiscard]] QString toString(VoiceInteractorState state);
[[nodiscard]] QString toString(InputSource source);

class VoiceInteractor final : public QObject {
    Q_OBJECT

public:
    // Audio format of both directions: PCM16 little-endian, mono.
    static constexpr int kSampleRate = 16000;
    static constexpr std::chrono::milliseconds kTickInterval{100};
    static constexpr std::chrono::seconds kMinimumSpeech{1};
    static constexpr std::chrono::seconds kMaximumSpeech{60};
    static constexpr int kEndingCountdownSeconds = 9;

    struct Callbacks {  // each optional: an empty std::function means "not given"
        // Whether the lesson connection is up; raises its own dialog when it is not.
        std::function<bool()> ensureConnected;
        // Whether the microphone may be used now; runs any permission request on its own.
        std::function<QCoro::Task<bool>()> ensureMicrophone;
        // Audio of the utterance; the first call of a turn (isFirst) carries its first second.
        std::function<void(const QByteArray& bytes, bool isFirst)> sendAudioChunk;
        // The utterance is complete.
        std::function<QCoro::Task<>()> sendAudioEnd;
        std::function<void(const orvela::Error&)> onAudioSessionError;
        std::function<void(const orvela::Error&)> onRecorderStartError;
        std::function<void(const orvela::Error&)> onRecorderStopError;
        std::function<void(const orvela::Error&)> onPlayerError;
        // The plug-in refused a piece of the answer; playback of later pieces goes on. Called
        // once per answer, for the first refusal (each one is logged).
        std::function<void(const orvela::Error&)> onPlayerWriteError;
        std::function<void()> onTooShort;
    };

    // `session` and `recorder` outlive the interactor; `messenger` makes one AudioPlayer per answer;
    // `scheduler` drives the 100 ms tick (Scheduler::system() in the app, ManualScheduler in tests).
    VoiceInteractor(bridges::AudioSession& session, bridges::AudioRecorder& recorder,
                    engine::Messenger messenger, Callbacks callbacks,
                    core::Scheduler& scheduler = core::Scheduler::system(), QObject* parent = nullptr);
    ~VoiceInteractor() override;
    VoiceInteractor(const VoiceInteractor&) = delete;
    VoiceInteractor& operator=(const VoiceInteractor&) = delete;

    core::ValueHolder<VoiceInteractorState> state{VoiceInteractorState::idle};
    // Logical key id of the physical push-to-talk key; none turns the key off.
    core::ValueHolder<std::optional<std::int64_t>> pttKeyId;
    // "N 秒后结束" during the last seconds before the limit.
    core::ValueHolder<std::optional<QString>> endingText;
    // The latest level frame (33 values 0..255) of the speech or of the answer being played.
    core::ValueHolder<std::optional<QByteArray>> levels;
    // Captured speech of this turn.
    core::ValueHolder<std::chrono::milliseconds> elapsed{std::chrono::milliseconds::zero()};

    // The control was pressed.
    QCoro::Task<> startTalking();
    // The control was released, or the limit was reached. Waits for a start still under way.
    QCoro::Task<> stopTalking();
    // A piece of the answer; dropped unless an answer is being played.
    void takeAnswerAudio(const QByteArray& bytes);
    // The answer is complete: plays out what was received, then back to idle.
    QCoro::Task<> finishAnswer();
    // Abandons the turn: stops an answer at once; a recording ends at release without its end event.
    void interrupt();
    void dispose();

    [[nodiscard]] bool isDisposed() const { return disposed_; }
    // The current turn was abandoned; it ends at the release without being sent.
    [[nodiscard]] bool isInterrupted() const { return interrupted_; }

private:
    class StartOutcome;
    using PlayerHandle = std::shared_ptr<bridges::AudioPlayer>;

    void setState(VoiceInteractorState next);
    void onCaptured(const QByteArray& chunk);
    void onCapturedLevels(const QByteArray& chunk);
    void scheduleTick();
    void tick();
    void cancelCapture();
    void resetTurn();
    // Stops the answer's player without waiting for it to play out, and forgets it.
    void dropPlayer();
    // The recording half of a start: microphone, audio session, recorder. True once recording.
    [[nodiscard]] QCoro::Task<bool> openRecorder();
    // A judged utterance: starts the answer's player, then ends the utterance.
    [[nodiscard]] QCoro::Task<> respond();
    void onPlayedLevels(const QByteArray& slice);
    void watchWrites(const bridges::AudioPlayer& player);

    bridges::AudioSession& session_;
    bridges::AudioRecorder& recorder_;
    engine::Messenger messenger_;
    Callbacks callbacks_;
    core::Scheduler& scheduler_;

    bridges::AudioSpectrumTransformer captureSpectrum_{64, -100.0, -30.0};
    bridges::AudioSpectrumTransformer playbackSpectrum_{64, -120.0, -10.0};

    qint64 sampleCount_ = 0;
    QByteArray preRoll_;
    bool firstChunkSent_ = false;
    bool interrupted_ = false;
    bool disposed_ = false;
    std::shared_ptr<StartOutcome> recorderStarted_;
    PlayerHandle player_;
    QMetaObject::Connection captureLevels_;
    QMetaObject::Connection capture_;
    QMetaObject::Connection playedLevels_;
    std::unique_ptr<core::ScheduledCall> tick_;
    core::TaskScope tasks_;
};

}  // namespace orvela::classroom
