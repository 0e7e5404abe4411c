/*
 * Drives a VoiceInteractor through push-to-talk turns on the VoiceTest fixture, which scripts the
 * native recorder and player channels, the scheduler and the callbacks. It also records the pieces
 * sent, the ends of audio, the handler names and the error lines. Audio is fed with
 * capture(tone(n)). The byte counts show two bytes per sample at 16000 samples a second, so
 * tone(2048) is 4096 bytes, or 0.128 s. The tests cover the one-second hold-back and minimum, the
 * sixty-second cut-off with its countdown, answers playing only while responding, interrupts and
 * disposal at each wait, and one failure per native step.
 */
#include "tests/classroom/voice_test_fixture.h"

#include <QCoroTimer>
#include <QTimer>

namespace orvela::classroom {
namespace {

using namespace std::chrono_literals;
using namespace voice_testing;

TEST_F(VoiceTest, LessThanASecondSendsNothingAndIsTooShort) {
    make();
    // 8 × 1600 = 12800 samples, under the 16000 a turn needs, so the recording is judged too
    // short. The recorder is started and stopped, but the player is never opened.
    talk(8, 1600);  // 0.8 s
    EXPECT_EQ(voice->state.value(), State::idle);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(audioEnds, 0);
    EXPECT_EQ(handlers, std::vector<std::string>{"tooShort"});
    EXPECT_EQ(native.methods(kRecorder), (std::vector<std::string>{"start", "stop"}));
    EXPECT_TRUE(native.methods(kPlayer).empty());
    EXPECT_EQ(voice->elapsed.value(), 0ms);
}

TEST_F(VoiceTest, TheFirstSecondIsHeldBackAndSentInOnePiece) {
    make();
    std::vector<std::optional<QByteArray>> levelFrames;
    QObject::connect(&voice->levels, &core::ValueNotifier::changed,
                     [&] { levelFrames.push_back(voice->levels.value()); });

    run(voice->startTalking());
    QByteArray firstSecond;
    for (int i = 0; i < 7; ++i) {
        const QByteArray chunk = tone(2048, i * 2048);
        firstSecond += chunk;
        capture(chunk);
    }
    // Seven chunks are 14336 samples, 0.896 s, so nothing has been sent yet.
    EXPECT_TRUE(sent.empty());
    const QByteArray eighth = tone(2048, 7 * 2048);
    capture(eighth);
    // The eighth chunk brings the total to 16384 samples, 1.024 s, and all eight leave as one
    // first piece of 32768 bytes.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].isFirst);
    EXPECT_EQ(sent[0].bytes.size(), 32768);
    EXPECT_EQ(sent[0].bytes, firstSecond + eighth);

    // After the first piece, each chunk is sent on its own as it arrives.
    capture(tone(2048, 1));
    capture(tone(2048, 2));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_FALSE(sent[1].isFirst);
    EXPECT_FALSE(sent[2].isFirst);
    EXPECT_EQ(sent[1].bytes, tone(2048, 1));
    EXPECT_EQ(audioEnds, 0);

    // Level frames of the speech, 33 levels each; cleared once the recorder has stopped.
    ASSERT_FALSE(levelFrames.empty());
    ASSERT_TRUE(levelFrames.front().has_value());
    EXPECT_EQ(levelFrames.front()->size(), 33);

    run(voice->stopTalking());
    EXPECT_EQ(audioEnds, 1);
    EXPECT_EQ(voice->state.value(), State::responding);
    // Level frames end with a cleared value once the recorder stops, and the player is opened for
    // the answer.
    EXPECT_EQ(levelFrames.back(), std::nullopt);
    EXPECT_EQ(native.methods(kPlayer), std::vector<std::string>{"start"});
    EXPECT_TRUE(handlers.empty());
}

TEST_F(VoiceTest, OneChunkLongerThanASecondIsStillTheFirst) {
    make();
    run(voice->startTalking());
    capture(tone(20000));
    capture(tone(100));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].isFirst);
    // tone(20000) is 40000 bytes, already past one second, so it is sent whole as the first piece;
    // the next chunk is a follow-up.
    EXPECT_EQ(sent[0].bytes.size(), 40000);
    EXPECT_FALSE(sent[1].isFirst);
}

TEST_F(VoiceTest, SixtySecondsOfCapturedAudioEndTheTurn) {
    make();
    std::vector<std::optional<QString>> endings;
    QObject::connect(&voice->endingText, &core::ValueNotifier::changed,
                     [&] { endings.push_back(voice->endingText.value()); });

    run(voice->startTalking());
    qint64 samples = 0;
    std::optional<qint64> firstEndingAt;
    // 70 s offered in 2048-sample chunks, the tick after each.
    for (int i = 0; samples < 70 * 16000 && voice->state.value() == State::talking; ++i) {
        capture(tone(2048, i));
        samples += 2048;
        // Exactly one tick must fire after each chunk; if the tick stopped being rescheduled while
        // talking, this would fail.
        ASSERT_EQ(scheduler.fire(VoiceInteractor::kTickInterval), 1);
        if (!firstEndingAt && voice->endingText.value())
            firstEndingAt = samples;
    }
    ASSERT_TRUE(waitUntil([&] { return audioEnds == 1; }));
    EXPECT_EQ(voice->state.value(), State::responding);
    // The first chunk boundary past 51 s shows "9 秒后结束"; the turn ends at the first past 60 s.
    ASSERT_TRUE(firstEndingAt);
    // 51 s is 816000 samples; chunk 399 ends at 817152, past it, and chunk 398 ends at 815104, so
    // the countdown starts on chunk 399.
    EXPECT_GT(*firstEndingAt, 51 * 16000);
    EXPECT_LE(*firstEndingAt - 2048, 51 * 16000);
    // 960000 / 2048 is 468 in whole chunks, so the turn ends after 469 chunks, or 960512 samples,
    // the first boundary past 60 s.
    EXPECT_EQ(samples, (60 * 16000 / 2048 + 1) * 2048);
    ASSERT_GE(endings.size(), 9u);
    EXPECT_EQ(endings[0], QStringLiteral("9 秒后结束"));
    // One text per second, counting from 9 down to 1, before it is cleared.
    EXPECT_EQ(endings[8], QStringLiteral("1 秒后结束"));
    EXPECT_EQ(endings.back(), std::nullopt);  // cleared when the turn was judged
    EXPECT_EQ(audioEnds, 1);
    // No tick is left scheduled once the turn has ended.
    EXPECT_FALSE(scheduler.isHeld(VoiceInteractor::kTickInterval));

    qint64 sentBytes = 0;
    for (const auto& c : sent) sentBytes += c.bytes.size();
    // Every captured byte was sent, with none held back or dropped at the cut-off.
    EXPECT_EQ(sentBytes, samples * 2);
    // The release that follows changes nothing.
    run(voice->stopTalking());
    EXPECT_EQ(audioEnds, 1);
}

TEST_F(VoiceTest, AnswerAudioPlaysOnlyWhileResponding) {
    make();
    // Answer audio that arrives while idle or talking is dropped: after the release the player has
    // only been started.
    voice->takeAnswerAudio(QByteArray(64, 'i'));  // idle
    run(voice->startTalking());
    voice->takeAnswerAudio(QByteArray(64, 't'));  // talking
    for (int i = 0; i < 9; ++i) capture(tone(2048, i));
    run(voice->stopTalking());
    ASSERT_EQ(voice->state.value(), State::responding);
    EXPECT_EQ(native.methods(kPlayer), std::vector<std::string>{"start"});

    const QByteArray answer = tone(1000);
    voice->takeAnswerAudio(answer);
    ASSERT_TRUE(waitUntil([&] { return native.methods(kPlayer).size() == 2; }));
    // Reads the "data" argument of the last native call; its length must match the answer's bytes.
    EXPECT_EQ(native.calls()
                  .back()
                  .call.arguments.getIf<EncodableMap>()
                  ->find("data")
                  ->getIf<std::vector<std::uint8_t>>()
                  ->size(),
              static_cast<std::size_t>(answer.size()));

    // The answer plays out before the turn ends; its levels show meanwhile.
    bool finished = false;
    // The returned task is kept in finish so the turn can be awaited; finished shows when it
    // completes.
    auto finish = finishAndMark(voice.get(), &finished);
    ASSERT_TRUE(waitUntil([&] { return native.methods(kPlayer).back() == "writeDone"; }));
    orvela::testing::drainEvents();
    // After writeDone the turn still waits for play-out; the argument to played() is in samples of
    // the answer.
    EXPECT_FALSE(finished);
    EXPECT_EQ(voice->state.value(), State::responding);
    // At 500 of the answer's 1000 samples the turn stays open with levels shown; at 1000 it ends,
    // and the player is stopped.
    played(500);
    EXPECT_TRUE(voice->levels.value().has_value());
    played(1000);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(voice->state.value(), State::idle);
    EXPECT_EQ(voice->levels.value(), std::nullopt);
    EXPECT_EQ(native.methods(kPlayer), (std::vector<std::string>{"start", "writeData", "writeDone", "stop"}));
}

// Refused pieces of an answer: each is logged, the first of each answer goes to its handler, and
// the answer still plays out and ends the turn.
TEST_F(VoiceTest, RefusedAnswerAudioIsLoggedAndHandedOnOncePerAnswer) {
    // Every player write is refused with this error, for every answer.
    playerWriteError = MethodResponse::error("STREAM_FAILED", std::string("the audio stream failed"));
    make();
    for (int answer = 0; answer < 2; ++answer) {
        talk(9, 2048);
        ASSERT_EQ(voice->state.value(), State::responding);
        for (int i = 0; i < 3; ++i) voice->takeAnswerAudio(tone(100, i));
        // Each refused write is logged, so the count rises by three per answer: 3 after the first
        // and 6 after the second.
        ASSERT_TRUE(waitUntil([&] {
            return std::count_if(errorLines.begin(), errorLines.end(), [](const QString& line) {
                       return line.startsWith(QStringLiteral("Failed to write audio data: "));
                   }) == 3 * (answer + 1);
        }));
        bool finished = false;
        auto finish = finishAndMark(voice.get(), &finished);
        ASSERT_TRUE(waitUntil([&] { return native.methods(kPlayer).back() == "writeDone"; }));
        // Three answers of 100 samples make 300 in all, the whole answer, so the turn still ends.
        played(300);
        ASSERT_TRUE(waitUntil([&] { return finished; }));
    }
    // Six refusals over two answers give only two handler calls, one per answer.
    EXPECT_EQ(handlers, (std::vector<std::string>{
                            "playerWrite: VoxlaneException(STREAM_FAILED): the audio stream failed",
                            "playerWrite: VoxlaneException(STREAM_FAILED): the audio stream failed"}));
    EXPECT_EQ(voice->state.value(), State::idle);
}

// A failed synthesis sends an end of its own before the answer's: the second end finds the
// play-out waited for and leaves the turn to that wait, which still releases the player.
TEST_F(VoiceTest, ASecondEndWhileThePlayOutIsWaitedForChangesNothing) {
    make();
    talk(9, 2048);
    voice->takeAnswerAudio(tone(1000));
    bool finished = false;
    auto finish = finishAndMark(voice.get(), &finished);
    ASSERT_TRUE(waitUntil([&] { return native.methods(kPlayer).back() == "writeDone"; }));
    // A second finishAnswer returns at once and leaves the state, the waiting task and the player
    // alone.
    run(voice->finishAnswer());
    EXPECT_EQ(voice->state.value(), State::responding);
    EXPECT_FALSE(finished);
    played(1000);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(voice->state.value(), State::idle);
    EXPECT_EQ(native.methods(kPlayer), (std::vector<std::string>{"start", "writeData", "writeDone", "stop"}));
}

TEST_F(VoiceTest, InterruptWhileRespondingStopsPlaybackAtOnce) {
    make();
    talk(9, 2048);
    ASSERT_EQ(voice->state.value(), State::responding);
    voice->takeAnswerAudio(tone(4000));
    // The state turns idle at once; the player's stop follows asynchronously after the data
    // already queued.
    voice->interrupt();
    EXPECT_EQ(voice->state.value(), State::idle);
    ASSERT_TRUE(waitUntil([&] { return native.methods(kPlayer).back() == "stop"; }));
    EXPECT_EQ(native.methods(kPlayer), (std::vector<std::string>{"start", "writeData", "writeDone", "stop"}));
    voice->takeAnswerAudio(tone(100));  // idle again: dropped
    orvela::testing::drainEvents();
    // Still four player calls: audio arriving after the interrupt is not written.
    EXPECT_EQ(native.methods(kPlayer).size(), 4u);
}

TEST_F(VoiceTest, InterruptWhileTheAnswerPlaysOutStopsItWithoutWaiting) {
    make();
    talk(9, 2048);
    voice->takeAnswerAudio(tone(4000));
    // The finish task is held without being awaited, so the interrupt arrives while play-out is
    // being waited for.
    auto finish = voice->finishAnswer();
    ASSERT_TRUE(waitUntil([&] { return native.methods(kPlayer).back() == "writeDone"; }));
    orvela::testing::drainEvents();
    voice->interrupt();
    EXPECT_EQ(voice->state.value(), State::idle);
    ASSERT_TRUE(waitUntil([&] { return native.methods(kPlayer).back() == "stop"; }));
    // Running the finish task afterwards does not bring the turn back from idle.
    run(std::move(finish));
    EXPECT_EQ(voice->state.value(), State::idle);
}

TEST_F(VoiceTest, InterruptWhileThePlayerOpensReleasesItOnceOpen) {
    // The player's start call stays pending until releaseHeld answers it.
    holdPlayerStart = true;
    make();
    run(voice->startTalking());
    for (int i = 0; i < 9; ++i) capture(tone(2048, i));
    auto stop = voice->stopTalking();
    ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
    EXPECT_EQ(voice->state.value(), State::responding);
    voice->interrupt();
    EXPECT_EQ(voice->state.value(), State::idle);
    native.releaseHeld(MethodResponse::success());
    run(std::move(stop));
    ASSERT_TRUE(waitUntil([&] { return native.methods(kPlayer).back() == "stop"; }));
    // The interrupted turn sends no end of audio, and the player that opened late is still
    // stopped.
    EXPECT_EQ(audioEnds, 0);
}

TEST_F(VoiceTest, InterruptedRecordingEndsAtReleaseWithoutItsEnd) {
    make();
    run(voice->startTalking());
    for (int i = 0; i < 9; ++i) capture(tone(2048, i));
    const std::size_t sentBefore = sent.size();
    voice->interrupt();
    // An interrupt while recording leaves the state at talking until the release.
    EXPECT_EQ(voice->state.value(), State::talking);
    // Speech after the interruption goes nowhere: the link it began on is gone.
    for (int i = 9; i < 12; ++i) capture(tone(2048, i));
    EXPECT_EQ(sent.size(), sentBefore);
    run(voice->stopTalking());
    EXPECT_EQ(voice->state.value(), State::idle);
    // The release ends the turn quietly: no end of audio, no handler, and no player.
    EXPECT_EQ(audioEnds, 0);
    EXPECT_TRUE(handlers.empty());
    EXPECT_EQ(native.methods(kRecorder), (std::vector<std::string>{"start", "stop"}));
    EXPECT_TRUE(native.methods(kPlayer).empty());
}

TEST_F(VoiceTest, AReleaseDuringASlowStartWaitsAndStopsTheRecorder) {
    // The recorder's start call stays pending until releaseHeld.
    holdRecorderStart = true;
    make();
    auto start = voice->startTalking();
    ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
    auto stop = voice->stopTalking();
    // The release moves to processing at once, but the recorder is not stopped while its start is
    // still pending.
    EXPECT_EQ(voice->state.value(), State::processing);
    orvela::testing::drainEvents();
    EXPECT_EQ(native.methods(kRecorder), std::vector<std::string>{"start"});

    native.releaseHeld(MethodResponse::success());
    run(std::move(stop));
    run(std::move(start));
    EXPECT_EQ(native.methods(kRecorder), (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(recorder.state(), bridges::AudioRecorderState::idle);
    EXPECT_EQ(voice->state.value(), State::idle);
    // No audio was captured, so the turn is judged too short, and no tick is left scheduled.
    EXPECT_EQ(handlers, std::vector<std::string>{"tooShort"});
    EXPECT_FALSE(scheduler.isHeld(VoiceInteractor::kTickInterval));
}

TEST_F(VoiceTest, NotConnectedOrNoMicrophoneRecordsNothing) {
    make();
    connected = false;
    run(voice->startTalking());
    // Without a connection the turn never leaves idle.
    EXPECT_EQ(voice->state.value(), State::idle);

    connected = true;
    microphoneReady = false;
    std::vector<State> states;
    QObject::connect(&voice->state, &core::ValueNotifier::changed,
                     [&] { states.push_back(voice->state.value()); });
    run(voice->startTalking());
    // Without a microphone the turn passes through talking and processing back to idle; the
    // recorder is never called and no handler is told.
    EXPECT_EQ(states, (std::vector<State>{State::talking, State::processing, State::idle}));
    run(voice->stopTalking());  // the release
    EXPECT_TRUE(native.methods(kRecorder).empty());
    EXPECT_TRUE(handlers.empty());
}

// One row per failing step: what fails, the handler expected, the start of the one error line, and
// the state, audio-end count and recorder calls that follow.
struct FailureCase {
    const char* name;
    bool sessionFails = false;
    bool recorderStartFails = false;
    bool recorderStopFails = false;
    bool playerStartFails = false;
    const char* handler;
    const char* logLine;
    State finalState;
    int audioEnds;
    std::vector<std::string> recorderCalls;
};

// gtest prints a parameter as its name rather than as the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class VoiceFailureTest : public VoiceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VoiceFailureTest, EndsTheTurnWithItsHandler) {
    const FailureCase& c = GetParam();
    if (c.sessionFails) {
        session.setActivationErrorForTesting(
            makeError<bridges::VoxlaneException>(QStringLiteral("SESSION"), QStringLiteral("busy")));
    }
    // Every failing native step returns this same refusal.
    const auto refused = MethodResponse::error("DEVICE", std::string("no device"));
    if (c.recorderStartFails)
        recorderStartError = refused;
    if (c.recorderStopFails)
        recorderStopError = refused;
    if (c.playerStartFails)
        playerStartError = refused;
    make();

    run(voice->startTalking());
    // Nine chunks are 18432 samples, over a second; the loop stops early once a failure has moved
    // the state off talking.
    for (int i = 0; voice->state.value() == State::talking && i < 9; ++i) capture(tone(2048, i));
    run(voice->stopTalking());
    ASSERT_TRUE(waitUntil([&] { return voice->state.value() == c.finalState; }));
    EXPECT_EQ(handlers, std::vector<std::string>{c.handler});
    // Each failure logs exactly one line.
    ASSERT_EQ(errorLines.size(), 1u);
    EXPECT_TRUE(errorLines[0].startsWith(QString::fromUtf8(c.logLine))) << errorLines[0].toStdString();
    EXPECT_EQ(audioEnds, c.audioEnds);
    EXPECT_EQ(native.methods(kRecorder), c.recorderCalls);
    EXPECT_EQ(recorder.state(), bridges::AudioRecorderState::idle);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, VoiceFailureTest,
    ::testing::Values(
        FailureCase{.name = "AudioSession",
                    .sessionFails = true,
                    .handler = "audioSession",
                    .logLine = "Failed to activate audio session: VoxlaneException(SESSION): busy",
                    .finalState = State::idle,
                    .audioEnds = 0,
                    .recorderCalls = {}},
        FailureCase{.name = "RecorderStart",
                    .recorderStartFails = true,
                    .handler = "recorderStart",
                    .logLine = "Failed to start audio recorder: VoxlaneException(DEVICE): no device",
                    .finalState = State::idle,
                    .audioEnds = 0,
                    .recorderCalls = {"start"}},
        // The recording is still judged: over a second, it is answered.
        FailureCase{.name = "RecorderStop",
                    .recorderStopFails = true,
                    .handler = "recorderStop",
                    .logLine = "Failed to stop audio recorder: VoxlaneException(DEVICE): no device",
                    .finalState = State::responding,
                    .audioEnds = 1,
                    .recorderCalls = {"start", "stop"}},
        FailureCase{.name = "PlayerStart",
                    .playerStartFails = true,
                    .handler = "player",
                    .logLine = "Failed to start audio player: VoxlaneException(DEVICE): no device",
                    .finalState = State::idle,
                    .audioEnds = 0,
                    .recorderCalls = {"start", "stop"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VoiceTest, AfterDisposeNothingIsWrittenOrCalledBack) {
    // The recorder's start stays pending, so dispose comes between the start and its answer.
    holdRecorderStart = true;
    make();
    int changes = 0;
    for (core::ValueNotifier* holder : std::initializer_list<core::ValueNotifier*>{
             &voice->state, &voice->levels, &voice->elapsed, &voice->endingText}) {
        QObject::connect(holder, &core::ValueNotifier::changed, [&] { ++changes; });
    }
    auto start = voice->startTalking();
    ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
    auto stop = voice->stopTalking();
    voice->dispose();
    // Counting restarts after dispose, so only notifications that come later are counted.
    changes = 0;

    native.releaseHeld(MethodResponse::success());
    run(std::move(start));
    run(std::move(stop));
    // The recorder that opened after the turn was given up is closed again.
    ASSERT_TRUE(waitUntil([&] {
        // The recorder that opened late is stopped again: two recorder calls in all, and the
        // recorder idle.
        return native.methods(kRecorder).size() == 2 && recorder.state() == bridges::AudioRecorderState::idle;
    }));
    // Audio captured after dispose notifies nothing, sends nothing and calls no handler.
    capture(tone(20000));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(handlers.empty());
    // A new turn after dispose calls the recorder no more.
    run(voice->startTalking());
    EXPECT_EQ(native.methods(kRecorder).size(), 2u);
    EXPECT_FALSE(scheduler.isHeld(VoiceInteractor::kTickInterval));
}

TEST_F(VoiceTest, DeletedWhileWaitingOnTheEndOfTheUtterance) {
    bool endCalled = false;
    auto c = callbacks();
    // Runs for an hour unless restarted, so the end of audio stays pending until the test restarts
    // it with a zero interval.
    QTimer gate;  // the end is sent when it fires
    gate.setSingleShot(true);
    gate.start(std::chrono::hours(1));
    // The callback records that it was called and then waits on the timer through QCoro, keeping
    // the stop task suspended.
    c.sendAudioEnd = [&endCalled, gate = &gate]() -> QCoro::Task<> {
        endCalled = true;
        co_await gate;
    };
    voice = std::make_unique<VoiceInteractor>(session, recorder, native.appMessenger(), c, scheduler);
    run(voice->startTalking());
    for (int i = 0; i < 9; ++i) capture(tone(2048, i));
    auto stop = voice->stopTalking();
    ASSERT_TRUE(waitUntil([&] { return endCalled; }));
    // The interactor is destroyed while the end of audio is awaited; the player is still stopped.
    voice.reset();
    ASSERT_TRUE(waitUntil([&] { return native.methods(kPlayer).back() == "stop"; }));
    // Restarting the gate at zero lets the pending end finish; the stop task is then run out after
    // the interactor is gone.
    gate.start(0);
    run(std::move(stop));
}

TEST(VoiceEnums, TextForms) {
    // Enum values print as "Type.value".
    EXPECT_EQ(toString(VoiceInteractorState::processing), QStringLiteral("VoiceInteractorState.processing"));
    EXPECT_EQ(toString(InputSource::touch), QStringLiteral("InputSource.touch"));
}

}  // namespace
}  // namespace orvela::classroom
