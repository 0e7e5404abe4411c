/*
 * Runs the microphone test as a state machine on `phase`. open loads the signed-in user's device
 * choice, selects the devices on the audio session, starts the shared recorder and moves to
 * listening. record collects captured chunks until three seconds of bytes are in, then playBack
 * plays them through a fresh player and returns to listening. Each awaiting step keeps its `run_`
 * and a QPointer to the test, and stops after any await where either changed, stopping what it
 * started. releaseDevices underlies close and onDevicesChanged, which reopens when the device in
 * use changes.
 */
#include "app/settings/microphone_test.h"

#include "app/bridges/audio_release.h"
#include "app/bridges/voxlane_exception.h"
#include "app/shell/logger.h"

#include <QPointer>

#include <utility>

namespace orvela::settings {

using bridges::AudioDeviceKind;
using bridges::AudioPlayer;
using bridges::AudioRecorder;

namespace {

// The full recording in bytes: 3 s × 16000 samples × 2 bytes = 96000; onCaptured never lets
// recording_ grow past it.
constexpr qsizetype kRecordingBytes = qsizetype(MicrophoneTest::kRecording.count()) *
                                      MicrophoneTest::kSampleRate * MicrophoneTest::kBytesPerSample;
// The recording goes to the player in pieces of 100 ms, as an answer arrives.
constexpr qsizetype kPlaybackPieceBytes = MicrophoneTest::kSampleRate / 10 * MicrophoneTest::kBytesPerSample;

// A Voxlane exception with code INVALID_STATE reads as a busy microphone; any other error,
// including one that is not a Voxlane exception, gets the generic not-connected text.
QString startFailureText(const Error& error) {
    if (const auto voxlane = errorAs<bridges::VoxlaneException>(error);
        voxlane && voxlane->code() == QLatin1String("INVALID_STATE"))
        return QStringLiteral("麦克风正在使用中，请稍后重试");
    return QStringLiteral("无法打开麦克风，请检查麦克风是否已连接");
}

// The id of the device that records or plays for `chosen`: the chosen one while present, else
// the system's default; empty while the devices are not known.
QString effectiveId(const std::optional<bridges::AudioDeviceList>& devices, AudioDeviceKind kind,
                    const QString& chosen) {
    // Callers read the empty result as "not known", which showDevices turns into "系统默认".
    if (!devices)
        return {};
    if (!chosen.isEmpty() && devices->has(kind, chosen))
        return chosen;
    // A chosen id that is empty or absent falls through to the first device of this kind marked
    // default; if none is marked, the result is empty.
    for (const bridges::AudioDevice& device : devices->of(kind)) {
        if (device.isDefault)
            return device.id;
    }
    return {};
}

}  // namespace

// Changes are heard from construction on; onDevicesChanged itself ignores them while closed or
// opening.
MicrophoneTest::MicrophoneTest(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    connect(&services_.session, &bridges::AudioSession::devicesChanged, this,
            &MicrophoneTest::onDevicesChanged);
}

MicrophoneTest::~MicrophoneTest() {
    // The view may be half gone already: it hears nothing more, while the devices are released.
    for (core::ValueNotifier* holder : std::initializer_list<core::ValueNotifier*>{
             &phase, &levels, &secondsLeft, &microphone, &speaker, &notice})
        holder->dispose();
    // close then releases the recorder and player and ends the interruption if one was begun; the
    // stops run in the process-wide task scope, not in tasks_, so they outlive this object.
    close();
}

QCoro::Task<> MicrophoneTest::open() {
    // Only closed or unavailable may open; a call while opening, listening, recording or playing
    // returns without touching any state.
    if (phase.value() != Phase::closed && phase.value() != Phase::unavailable)
        co_return;
    // Every await below is followed by a comparison with this number: close, releaseDevices or a
    // newer open increments run_, and this coroutine then returns.
    const quint64 run = ++run_;
    const QPointer<MicrophoneTest> self(this);
    phase.setValue(Phase::opening);
    notice.setValue({});
    levels.setValue(std::nullopt);
    // The flag keeps begin and end paired: a retry from unavailable, or the reopen after a device
    // change, does not begin a second interruption, and close ends it once.
    if (!interrupting_) {
        // A lesson's turn gives way before the recorder is asked for.
        interrupting_ = true;
        services_.session.beginOwnInterruption();
    }

    auto loading = loadChoice();
    const bridges::AudioDeviceChoice choice = co_await std::move(loading);
    // The self check comes first, since run_ cannot be read on a deleted test.
    if (!self || run_ != run)
        co_return;
    choice_ = choice;
    bridges::AudioSession& session = services_.session;
    auto selecting = session.selectDevices(choice);
    const Result<void> selected = co_await std::move(selecting);
    if (!self || run_ != run)
        co_return;
    // A failed selection is only logged; the test goes on and showDevices still names the resolved
    // devices.
    if (!selected) {
        // The recorder still opens the system's default.
        appLogger().error(QStringLiteral("Failed to select audio devices: ") + selected.error()->toString(),
                          selected.error());
    }
    showDevices();

    // Held as a QPointer so that a late stop finds out whether the recorder still exists.
    const QPointer<AudioRecorder> recorder(&services_.recorder);
    auto starting = services_.recorder.start();
    const Result<void> started = co_await std::move(starting);
    if (!self || run_ != run) {
        // Closed meanwhile: what opened is given back at once.
        if (started)
            core::TaskScope::process().start(bridges::stopRecorderLogged(recorder),
                                             QStringLiteral("stop audio recorder"));
        co_return;
    }
    if (!started) {
        appLogger().error(QStringLiteral("Failed to start audio recorder: ") + started.error()->toString(),
                          started.error());
        notice.setValue(startFailureText(started.error()));
        phase.setValue(Phase::unavailable);
        co_return;
    }
    // Only a recorder this test started is stopped by releaseDevices or handed to reopen.
    ownsRecorder_ = true;
    // The handle is kept so releaseDevices can cut exactly this connection.
    capture_ = connect(&services_.recorder, &AudioRecorder::capturedAudio, this, &MicrophoneTest::onCaptured);
    phase.setValue(Phase::listening);
}

QCoro::Task<bridges::AudioDeviceChoice> MicrophoneTest::loadChoice() {
    const std::optional<account::AuthUser>& user = services_.auth.currentUser();
    // With nobody signed in, or when the preferences fail to load, an empty choice is returned;
    // effectiveId then resolves both kinds to the system default.
    if (!user)
        co_return bridges::AudioDeviceChoice{};
    shell::PreferencesRepository& repository = services_.preferences;
    const Result<shell::Preferences> stored = co_await repository.load(user->id);
    if (!stored)
        co_return bridges::AudioDeviceChoice{};
    co_return bridges::AudioDeviceChoice{stored.value().microphoneDeviceId, stored.value().speakerDeviceId};
}

void MicrophoneTest::showDevices() {
    const std::optional<bridges::AudioDeviceList>& devices = services_.session.devices();
    const auto describe = [&](AudioDeviceKind kind) {
        const QString id = effectiveId(devices, kind, choice_.of(kind));
        const std::optional<bridges::AudioDevice> device =
            devices && !id.isEmpty() ? devices->find(kind, id) : std::nullopt;
        return device ? device->description : QStringLiteral("系统默认");
    };
    // inUse_ keeps the resolved ids that onDevicesChanged compares against to tell a change of the
    // device in use from other changes.
    inUse_ = {effectiveId(devices, AudioDeviceKind::input, choice_.input),
              effectiveId(devices, AudioDeviceKind::output, choice_.output)};
    microphone.setValue(describe(AudioDeviceKind::input));
    speaker.setValue(describe(AudioDeviceKind::output));
    // True only when the list is known, a device was chosen and it is absent; when both are
    // missing, only the microphone's notice is shown.
    const auto missing = [&](AudioDeviceKind kind) {
        const QString& chosen = choice_.of(kind);
        return devices && !chosen.isEmpty() && !devices->has(kind, chosen);
    };
    if (missing(AudioDeviceKind::input))
        notice.setValue(QStringLiteral("所选麦克风未连接，正在使用系统默认麦克风"));
    else if (missing(AudioDeviceKind::output))
        notice.setValue(QStringLiteral("所选扬声器未连接，将用系统默认扬声器回放"));
}

void MicrophoneTest::record() {
    // Ignored outside listening; clearing the notice drops an earlier failure or timeout message
    // before the new take.
    if (phase.value() != Phase::listening)
        return;
    recording_.clear();
    notice.setValue({});
    secondsLeft.setValue(int(kRecording.count()));
    phase.setValue(Phase::recording);
    // Six seconds for three seconds of audio leaves room for late chunks; if the take is not full
    // by then, recordingTimedOut drops it.
    recordingLimit_ = services_.scheduler.schedule(kRecordingLimit, [this] { recordingTimedOut(); });
}

void MicrophoneTest::recordingTimedOut() {
    recordingLimit_.reset();
    // A take that already completed, or a test released meanwhile, has left recording, so the late
    // call does nothing.
    if (phase.value() != Phase::recording)
        return;
    recording_.clear();
    secondsLeft.setValue(0);
    notice.setValue(QStringLiteral("没有收到麦克风的声音，请检查麦克风后重试"));
    phase.setValue(Phase::listening);
}

void MicrophoneTest::onCaptured(const QByteArray& chunk) {
    const Phase now = phase.value();
    // During playing, onPlayed supplies the levels instead.
    if (now != Phase::listening && now != Phase::recording)
        return;  // the playback's level is shown meanwhile
    // A chunk may yield zero or several frames; each is published in turn, so the holder ends on
    // the newest.
    for (QByteArray& frame : captureSpectrum_.transform(chunk)) levels.setValue(std::move(frame));
    if (now != Phase::recording)
        return;
    // left() clamps the append to what is still missing; the rest of the final chunk is dropped.
    recording_.append(chunk.left(kRecordingBytes - recording_.size()));
    const qsizetype bytesLeft = kRecordingBytes - recording_.size();
    const qsizetype bytesPerSecond = qsizetype(kSampleRate) * kBytesPerSample;
    // Rounds up to whole seconds: 40000 bytes left at 32000 per second gives (40000 + 31999) /
    // 32000 = 2; it reaches 0 only when every byte is in.
    secondsLeft.setValue(int((bytesLeft + bytesPerSecond - 1) / bytesPerSecond));
    if (bytesLeft > 0)
        return;
    recordingLimit_.reset();
    // The take is moved out, leaving recording_ empty; playBack gets the current run, so a release
    // or close overtakes it.
    tasks_.start(playBack(run_, std::exchange(recording_, QByteArray())),
                 QStringLiteral("play the recording"));
}

QCoro::Task<> MicrophoneTest::playBack(quint64 run, QByteArray recording) {
    const QPointer<MicrophoneTest> self(this);
    phase.setValue(Phase::playing);
    levels.setValue(std::nullopt);
    // A new player for each playback; player_ names the current one, so a step that finds another
    // (or none) after an await knows it was overtaken.
    const auto player = std::make_shared<AudioPlayer>(services_.messenger);
    player_ = player;
    played_ = connect(player.get(), &AudioPlayer::playedAudio, this, &MicrophoneTest::onPlayed);

    auto starting = player->start();
    const Result<void> started = co_await std::move(starting);
    // A player that started but is no longer wanted is stopped at once in the process scope, which
    // outlives this test.
    if (!self || run_ != run || player_ != player) {
        if (started)
            core::TaskScope::process().start(bridges::stopPlayerNow(player),
                                             QStringLiteral("stop audio player"));
        co_return;
    }
    // On failure the test falls back to listening with a notice, so the button can be pressed
    // again.
    if (!started) {
        appLogger().error(QStringLiteral("Failed to start audio player: ") + started.error()->toString(),
                          started.error());
        disconnect(played_);
        player_.reset();
        notice.setValue(QStringLiteral("无法回放录音，请检查扬声器"));
        phase.setValue(Phase::listening);
        co_return;
    }
    // 96000 bytes in 3200-byte pieces make 30 pieces; mid shortens the last one when the size is
    // not a multiple.
    for (qsizetype at = 0; at < recording.size(); at += kPlaybackPieceBytes)
        player->add(recording.mid(at, kPlaybackPieceBytes));
    // A speaker that never reports the end does not hold the test forever.
    playbackLimit_ = services_.scheduler.schedule(kRecording + kPlaybackMargin, [this, player] {
        // Fires 3 + 3 = 6 s after the queueing; stopping the current player ends the wait on the
        // waiting stop below.
        playbackLimit_.reset();
        if (player_ == player)
            tasks_.start(bridges::stopPlayerNow(player), QStringLiteral("cut the playback short"));
    });
    // With waitForCompletion the await ends once the queued audio has played, or when the limit
    // above cuts it short.
    auto stopping = player->stop(AudioPlayer::StopMode::waitForCompletion);
    const Result<void> stopped = co_await std::move(stopping);
    if (!self || run_ != run || player_ != player)
        co_return;
    // A stop failure is only logged and noticed; the test still returns to listening.
    playbackLimit_.reset();
    disconnect(played_);
    player_.reset();
    levels.setValue(std::nullopt);
    if (!stopped) {
        appLogger().warning(QStringLiteral("Failed to stop audio player: ") + stopped.error()->toString(),
                            stopped.error());
        notice.setValue(QStringLiteral("无法回放录音，请检查扬声器"));
    }
    phase.setValue(Phase::listening);
}

void MicrophoneTest::onPlayed(const QByteArray& slice) {
    // Slices reported after the playback ended, or before it began, are ignored.
    if (phase.value() != Phase::playing)
        return;
    for (QByteArray& frame : playbackSpectrum_.transform(slice)) levels.setValue(std::move(frame));
}

void MicrophoneTest::onDevicesChanged() {
    const Phase now = phase.value();
    // During opening, open reads the devices itself in showDevices, so a change then needs no
    // reaction here.
    if (now == Phase::closed || now == Phase::opening)
        return;
    const std::optional<bridges::AudioDeviceList>& devices = services_.session.devices();
    const bridges::AudioDeviceChoice effective{effectiveId(devices, AudioDeviceKind::input, choice_.input),
                                               effectiveId(devices, AudioDeviceKind::output, choice_.output)};
    // The same ids and a working microphone: only the names and notice are refreshed. From
    // unavailable any change starts a new attempt.
    if (now != Phase::unavailable && effective == inUse_) {
        showDevices();  // another device came or went: the names may still change
        return;
    }
    // The device in use went (or one came while none could be opened): start over on the
    // devices there are now, once the recorder is stopped. A recording under way is abandoned,
    // and said so.
    const bool interruptedRecording = now == Phase::recording || now == Phase::playing;
    // Ownership is taken here, so releaseDevices does not stop the recorder; reopen awaits that
    // stop before starting it again.
    const QPointer<AudioRecorder> recorder =
        std::exchange(ownsRecorder_, false) ? QPointer<AudioRecorder>(&services_.recorder) : nullptr;
    releaseDevices();
    // Closed lets the open inside reopen pass its guard; interrupting_ stays set, so that open
    // begins no second interruption.
    phase.setValue(Phase::closed);
    // run_ is read after releaseDevices incremented it, so a close or another change meanwhile
    // overtakes the reopen.
    tasks_.start(reopen(run_, recorder, interruptedRecording),
                 QStringLiteral("open the microphone test again"));
}

QCoro::Task<> MicrophoneTest::reopen(quint64 run, QPointer<AudioRecorder> recorder,
                                     bool interruptedRecording) {
    const QPointer<MicrophoneTest> self(this);
    if (recorder)
        co_await bridges::stopRecorderLogged(recorder);
    if (!self || run_ != run)
        co_return;  // closed meanwhile
    co_await open();
    // Set only when open left no notice, so a failure or missing-device notice takes precedence.
    if (self && interruptedRecording && notice.value().isEmpty())
        notice.setValue(QStringLiteral("音频设备有变化，请重新录音"));
}

void MicrophoneTest::releaseDevices() {
    // The run is incremented first so every pending step sees itself overtaken; the stops go to
    // the process scope so they finish even if the test is deleted.
    ++run_;
    recordingLimit_.reset();
    playbackLimit_.reset();
    disconnect(capture_);
    disconnect(played_);
    if (std::exchange(ownsRecorder_, false))
        core::TaskScope::process().start(
            bridges::stopRecorderLogged(QPointer<AudioRecorder>(&services_.recorder)),
            QStringLiteral("stop audio recorder"));
    if (auto player = std::exchange(player_, nullptr))
        core::TaskScope::process().start(bridges::stopPlayerNow(std::move(player)),
                                         QStringLiteral("stop audio player"));
    recording_.clear();
    secondsLeft.setValue(0);
    levels.setValue(std::nullopt);
}

void MicrophoneTest::close() {
    // A closed test that still holds the interruption, as during a reopen after a device change,
    // is still released.
    if (phase.value() == Phase::closed && !interrupting_)
        return;
    releaseDevices();
    phase.setValue(Phase::closed);
    if (std::exchange(interrupting_, false))
        services_.session.endOwnInterruption();
}

QString MicrophoneTest::actionText() const {
    switch (phase.value()) {
        // Closed shares the opening text, since a device change passes through closed on its way
        // to reopening.
        case Phase::closed:
        case Phase::opening:
            return QStringLiteral("正在打开麦克风…");
        case Phase::listening:
            return QStringLiteral("录音三秒并回放");
        case Phase::recording:
            return QStringLiteral("正在录音… %1").arg(secondsLeft.value());
        case Phase::playing:
            return QStringLiteral("正在回放");
        case Phase::unavailable:
            return QStringLiteral("重试");
    }
    // Reached only for a value outside the enum.
    return {};
}

bool MicrophoneTest::actionEnabled() const {
    // Listening allows recording and unavailable allows a retry; every other phase keeps the
    // button off.
    return phase.value() == Phase::listening || phase.value() == Phase::unavailable;
}

}  // namespace orvela::settings
