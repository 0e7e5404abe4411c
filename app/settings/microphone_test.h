#pragma once
// The microphone test of the settings ("测试麦克风"): while open it listens on the microphone the
// lessons use (the user's choice, the system's default when nobody is signed in or the chosen one
// is absent) and publishes the level of what it hears; `record` takes three seconds and plays
// them back through the lessons' speaker. Opening interrupts a lesson's turn through the audio
// session, as another program taking the sound would; closing stops the recorder and the player
// at once, so the microphone is given back.
//
//   MicrophoneTest test({auth, preferences, session, recorder, messenger});
//   tasks.start(test.open(), QStringLiteral("open the microphone test"));
//   test.record();     // "录音三秒并回放"
//   test.close();      // the page went
//
// Thread contract: UI thread only. close() (or deleting the test) may come at any step; a step
// that completes afterwards releases what it opened and changes nothing else.

#include "app/account/auth_repository.h"
#include "app/bridges/audio_player.h"
#include "app/bridges/audio_recorder.h"
#include "app/bridges/audio_session.h"
#include "app/bridges/audio_spectrum_transformer.h"
#include "app/core/scheduler.h"
#include "app/core/task_scope.h"
#include "app/core/value_holder.h"
#include "app/shell/preferences_repository.h"
#include "engine/messenger.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace orvela::settings {

class MicrophoneTest final : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        closed,       // nothing held
        opening,      // choosing the devices, starting the recorder
        listening,    // the level follows the microphone
        recording,    // the three seconds are being taken
        playing,      // they are played back
        unavailable,  // the microphone could not be opened; `notice` says why
    };

    static constexpr std::chrono::seconds kRecording{3};
    // The recorded seconds must have arrived by then, else the microphone delivers nothing.
    static constexpr std::chrono::seconds kRecordingLimit{6};
    // A play-out that is not reported finished this long after its length is cut short.
    static constexpr std::chrono::seconds kPlaybackMargin{3};
    static constexpr int kSampleRate = 16000;
    static constexpr int kBytesPerSample = 2;

    struct Services {
        account::AuthRepository& auth;
        shell::PreferencesRepository& preferences;
        bridges::AudioSession& session;
        bridges::AudioRecorder& recorder;
        // Makes the player of each playback.
        engine::Messenger messenger;
        core::Scheduler& scheduler = core::Scheduler::system();
    };

    explicit MicrophoneTest(Services services, QObject* parent = nullptr);
    ~MicrophoneTest() override;
    MicrophoneTest(const MicrophoneTest&) = delete;
    MicrophoneTest& operator=(const MicrophoneTest&) = delete;

    core::ValueHolder<Phase> phase{Phase::closed};
    // The latest level frame (33 values 0..255) of the microphone, or of the playback.
    core::ValueHolder<std::optional<QByteArray>> levels;
    // Whole seconds still to record (3, 2, 1) while recording.
    core::ValueHolder<int> secondsLeft{0};
    // The devices in use, by description ("系统默认" before the devices are known).
    core::ValueHolder<QString> microphone;
    core::ValueHolder<QString> speaker;
    // What went wrong or what stands in for a missing choice; empty when all is as chosen.
    core::ValueHolder<QString> notice;

    // Chooses the devices and starts listening. From `unavailable` it tries again.
    QCoro::Task<> open();
    // Records three seconds, then plays them back, then listens again. Only while listening.
    void record();
    // Stops everything and gives the microphone back.
    void close();

    // The action button's text and whether it can be pressed in the current state.
    [[nodiscard]] QString actionText() const;
    [[nodiscard]] bool actionEnabled() const;

private:
    [[nodiscard]] QCoro::Task<bridges::AudioDeviceChoice> loadChoice();
    [[nodiscard]] QCoro::Task<> playBack(quint64 run, QByteArray recording);
    // Opens again on the devices there are now, after stopping `recorder` (when it was ours).
    [[nodiscard]] QCoro::Task<> reopen(quint64 run, QPointer<bridges::AudioRecorder> recorder,
                                       bool interruptedRecording);
    void showDevices();
    void onCaptured(const QByteArray& chunk);
    void onPlayed(const QByteArray& slice);
    void onDevicesChanged();
    void releaseDevices();
    void recordingTimedOut();

    Services services_;
    // Counts opens and closes: a step that finds another run than its own has been overtaken.
    quint64 run_ = 0;
    bool ownsRecorder_ = false;
    bool interrupting_ = false;
    bridges::AudioDeviceChoice choice_;
    // The device ids in use when the test opened (empty: not known).
    bridges::AudioDeviceChoice inUse_;
    QByteArray recording_;
    std::shared_ptr<bridges::AudioPlayer> player_;
    std::unique_ptr<core::ScheduledCall> recordingLimit_;
    std::unique_ptr<core::ScheduledCall> playbackLimit_;
    QMetaObject::Connection capture_;
    QMetaObject::Connection played_;
    bridges::AudioSpectrumTransformer captureSpectrum_{64, -100.0, -30.0};
    bridges::AudioSpectrumTransformer playbackSpectrum_{64, -120.0, -10.0};
    core::TaskScope tasks_;
};

}  // namespace orvela::settings
