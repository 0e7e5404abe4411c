/*
 * Tests the audio player, recorder and session bridges against FakeNative, which records encoded
 * method calls and can answer them, fail them or hold them. The tests check the exact start maps
 * in the standard method codec, the states and error texts, and the chunks buffered while a start
 * is pending. They also cover how frame-progress reports slice played audio, the two stop modes,
 * buffer growth and captured-data signals. Tasks are run to completion with run, and asynchronous
 * effects are awaited with waitUntil and drainEvents.
 */
#include "app/bridges/audio_player.h"
#include "app/bridges/audio_recorder.h"
#include "app/bridges/audio_session.h"
#include "app/bridges/voxlane_exception.h"
#include "app/shell/logger.h"
#include "tests/bridges/fake_native.h"
#include "tests/support/test_support.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvela::bridges {
namespace {

using codec::EncodableMap;
using codec::EncodableValue;
using engine::MethodResponse;
using orvela::testing::FakeNative;
using orvela::testing::run;

// The channel names FakeNative routes by; callApp and the recorded calls use them.
const std::string kPlayer = "com.mavrin.voxlane/audio_player";
const std::string kRecorder = "com.mavrin.voxlane/audio_recorder";

EncodableValue bytes(const QByteArray& data) {
    // Byte vectors are the codec's binary value, so expected maps compare equal to what the
    // bridges encode.
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

QString errorText(const Result<void>& r) {
    // Returns an empty text on success, so comparing it with an error text fails readably.
    return r ? QString() : r.error()->toString();
}

TEST(AudioPlayer, StartSendsTheExactMapAndRefusesASecondStart) {
    FakeNative native;
    native.succeed(kPlayer);
    AudioPlayer player(native.appMessenger());
    // The id must be a lowercase version-4 UUID: 8-4-4-4-12 hex digits, version digit 4, variant
    // 8, 9, a or b.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(player.id())
                    .hasMatch());
    ASSERT_TRUE(run(player.start()));
    EXPECT_EQ(player.state(), AudioPlayerState::started);

    ASSERT_EQ(native.calls().size(), 1u);
    const EncodableMap expected{{"id", player.id().toStdString()},
                                {"sampleFormat", 1},
                                {"sampleRate", 16000},
                                {"channelCount", 1},
                                {"channelLayout", 1},
                                {"bufferSize", 4096},
                                {"androidAudioAttributes", EncodableMap{{"usage", 1}}},
                                {"ohosAudioStreamUsage", 1},
                                {"ohosAudioVolumeMode", 0},
                                {"ohosAudioPrivacyType", 0}};
    // The encoded bytes are compared, so any changed key, value or value type fails.
    EXPECT_EQ(native.calls()[0].bytes, codec::StandardMethodCodec::encodeMethodCall({"start", expected}));

    // The second start is refused without reaching the native side; the call count stays 1.
    EXPECT_EQ(errorText(run(player.start())),
              QStringLiteral("VoxlaneException(INVALID_STATE): AudioPlayer is already started or stopped"));
    EXPECT_EQ(native.calls().size(), 1u);
}

TEST(AudioPlayer, NativeStartErrorReturnsToIdle) {
    FakeNative native;
    native.handle(kPlayer, [](const codec::MethodCall&) {
        return MethodResponse::error("NO_DEVICE", std::string("no sound server"));
    });
    AudioPlayer player(native.appMessenger());
    // The native error code and message pass into the exception text, and the state returns to
    // idle.
    EXPECT_EQ(errorText(run(player.start())), QStringLiteral("VoxlaneException(NO_DEVICE): no sound server"));
    EXPECT_EQ(player.state(), AudioPlayerState::idle);
}

TEST(AudioPlayer, ChunksWrittenDuringTheStartAreSentOnceStarted) {
    FakeNative native;
    native.handle(kPlayer, [](const codec::MethodCall& call) -> std::optional<MethodResponse> {
        if (call.method == "start")
            return std::nullopt;  // held until released
        return MethodResponse::success();
    });
    AudioPlayer player(native.appMessenger());
    auto start = player.start();
    player.add(QByteArray("ab"));
    // The test waits for the start to be held, so "cd" is added while the start is still pending.
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return native.heldCount() == 1; }));
    player.add(QByteArray("cd"));
    // Nothing but start is sent while it is held.
    EXPECT_EQ(native.methods(kPlayer), std::vector<std::string>{"start"});
    native.releaseHeld(MethodResponse::success());
    ASSERT_TRUE(run(std::move(start)));
    player.add(QByteArray("ef"));
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return native.calls().size() == 3; }));

    const EncodableMap first{{"id", player.id().toStdString()}, {"data", bytes("abcd")}};
    const EncodableMap second{{"id", player.id().toStdString()}, {"data", bytes("ef")}};
    // Both chunks written during the start go out as a single writeData "abcd"; "ef" goes
    // separately afterwards.
    EXPECT_EQ(native.calls()[1].bytes, codec::StandardMethodCodec::encodeMethodCall({"writeData", first}));
    EXPECT_EQ(native.calls()[2].bytes, codec::StandardMethodCodec::encodeMethodCall({"writeData", second}));
    EXPECT_EQ(player.bytesWritten(), 6);
}

TEST(AudioPlayer, ProgressSlicesThePlayedAudioAndIgnoresRepeatsAndOtherPlayers) {
    FakeNative native;
    native.succeed(kPlayer);
    AudioPlayer player(native.appMessenger());
    QSignalSpy played(&player, &AudioPlayer::playedAudio);
    // Idle: ignored.
    native.callApp(kPlayer, "onFrameProgress",
                   EncodableMap{{"id", player.id().toStdString()}, {"framePosition", 1}});
    ASSERT_TRUE(run(player.start()));
    player.add(QByteArray("0123456789"));

    const auto progress = [&](const std::string& id, int frames) {
        return native.callApp(kPlayer, "onFrameProgress",
                              EncodableMap{{"id", id}, {"framePosition", frames}});
    };
    // Frames are two bytes here: position 2 emits bytes 0–3, "0123".
    EXPECT_TRUE(progress(player.id().toStdString(), 2).isSuccess());
    // The repeated position 2 emits nothing, and the other id is ignored. Position 5 then emits
    // bytes 4–9, "456789".
    progress(player.id().toStdString(), 2);
    progress("00000000-0000-4000-8000-000000000000", 4);
    progress(player.id().toStdString(), 5);
    ASSERT_EQ(played.size(), 2);
    EXPECT_EQ(played[0][0].toByteArray(), QByteArray("0123"));
    EXPECT_EQ(played[1][0].toByteArray(), QByteArray("456789"));
    EXPECT_EQ(player.lastFramePosition(), 5);

    const MethodResponse unknown = native.callApp(kPlayer, "onSomething", EncodableValue());
    ASSERT_EQ(unknown.kind(), MethodResponse::Kind::error);
    EXPECT_EQ(unknown.error().message, std::string("Unknown method onSomething called on AudioPlayer"));
}

// Records when the waiting stop returns, so the test can watch it while it is suspended.
QCoro::Task<> stopAndMark(AudioPlayer* player, bool* stopped) {
    const Result<void> r = co_await player->stop(AudioPlayer::StopMode::waitForCompletion);
    EXPECT_TRUE(r);
    *stopped = true;
}

TEST(AudioPlayer, StopWaitsOnlyForAudioNotYetReportedPlayed) {
    FakeNative native;
    native.succeed(kPlayer);

    // Not started: nothing is sent.
    AudioPlayer idle(native.appMessenger());
    // Stopping an idle player sends nothing.
    ASSERT_TRUE(run(idle.stop(AudioPlayer::StopMode::waitForCompletion)));
    EXPECT_TRUE(native.calls().empty());

    // Everything already played: no wait.
    AudioPlayer done(native.appMessenger());
    ASSERT_TRUE(run(done.start()));
    // 8 bytes make 4 frames; progress 4 marks everything played, so the stop does not wait.
    done.add(QByteArray(8, 'x'));
    native.callApp(kPlayer, "onFrameProgress",
                   EncodableMap{{"id", done.id().toStdString()}, {"framePosition", 4}});
    ASSERT_TRUE(run(done.stop(AudioPlayer::StopMode::waitForCompletion)));
    EXPECT_EQ(done.state(), AudioPlayerState::idle);
    EXPECT_EQ(native.methods(kPlayer), (std::vector<std::string>{"start", "writeData", "writeDone", "stop"}));

    // Audio still playing: stop returns only after progress reaches the end.
    AudioPlayer playing(native.appMessenger());
    ASSERT_TRUE(run(playing.start()));
    playing.add(QByteArray(8, 'y'));
    bool stopped = false;
    // The task is kept in stop so the waiting stop stays alive while the test drives progress.
    auto stop = stopAndMark(&playing, &stopped);
    ASSERT_TRUE(orvela::testing::waitUntil([&] {
        return playing.state() == AudioPlayerState::stopping && native.methods(kPlayer).back() == "writeDone";
    }));
    // Drains events so an early return of the stop would already show.
    orvela::testing::drainEvents();
    // Audio added while stopping is dropped; bytesWritten stays 8.
    playing.add(QByteArray("late"));  // the input is closed
    native.callApp(kPlayer, "onFrameProgress",
                   EncodableMap{{"id", playing.id().toStdString()}, {"framePosition", 2}});
    EXPECT_FALSE(stopped);
    native.callApp(kPlayer, "onFrameProgress",
                   EncodableMap{{"id", playing.id().toStdString()}, {"framePosition", 4}});
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return stopped; }));
    EXPECT_EQ(native.methods(kPlayer).back(), "stop");
    EXPECT_EQ(playing.bytesWritten(), 8);
}

// The plug-in plays whole samples only, so an answer of an odd byte count is played out when
// its last whole frame is; a stop waiting for the stray byte would never return.
TEST(AudioPlayer, AStrayLastByteDoesNotKeepAWaitingStopFromReturning) {
    FakeNative native;
    native.succeed(kPlayer);
    AudioPlayer player(native.appMessenger());
    ASSERT_TRUE(run(player.start()));
    player.add(QByteArray(5, 'o'));
    // 9 bytes: frames 1–4 are whole. Progress 3 must not release the stop; progress 4 must.
    player.add(QByteArray(4, 'e'));  // nine bytes: four whole frames and a stray byte
    bool stopped = false;
    auto stop = stopAndMark(&player, &stopped);
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return native.methods(kPlayer).back() == "writeDone"; }));
    native.callApp(kPlayer, "onFrameProgress",
                   EncodableMap{{"id", player.id().toStdString()}, {"framePosition", 3}});
    orvela::testing::drainEvents();
    EXPECT_FALSE(stopped) << "returned before the last whole frame was played";
    native.callApp(kPlayer, "onFrameProgress",
                   EncodableMap{{"id", player.id().toStdString()}, {"framePosition", 4}});
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return stopped; }));
    EXPECT_EQ(native.methods(kPlayer).back(), "stop");
    EXPECT_EQ(player.state(), AudioPlayerState::idle);
}

TEST(AudioPlayer, AnImmediateStopCutsShortAStopWaitingForThePlayOut) {
    FakeNative native;
    native.succeed(kPlayer);
    AudioPlayer player(native.appMessenger());
    ASSERT_TRUE(run(player.start()));
    player.add(QByteArray(8, 'z'));
    bool stopped = false;
    auto waiting = stopAndMark(&player, &stopped);
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return native.methods(kPlayer).back() == "writeDone"; }));
    orvela::testing::drainEvents();
    EXPECT_FALSE(stopped);

    // The immediate stop ends the waiting one, and only one "stop" reaches the native side.
    ASSERT_TRUE(run(player.stop(AudioPlayer::StopMode::immediately)));
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return stopped; }));
    EXPECT_EQ(native.methods(kPlayer), (std::vector<std::string>{"start", "writeData", "writeDone", "stop"}));
    EXPECT_EQ(player.state(), AudioPlayerState::idle);
}

// The interruption lands while the plug-in has not yet answered the waiting stop's "writeDone":
// that stop must not go on to wait for a play-out nobody will report (a newer player takes the
// progress reports), or the interrupted answer plays on and its stream is never released.
TEST(AudioPlayer, AnImmediateStopBeforeWriteDoneIsAnsweredStillStops) {
    FakeNative native;
    bool holdWriteDone = false;
    native.handle(kPlayer, [&](const codec::MethodCall& call) -> std::optional<MethodResponse> {
        if (call.method == "writeDone" && holdWriteDone)
            return std::nullopt;
        return MethodResponse::success();
    });
    AudioPlayer player(native.appMessenger());
    ASSERT_TRUE(run(player.start()));
    player.add(QByteArray(8, 'z'));
    // writeDone is held only from here, so start and writeData go through.
    holdWriteDone = true;
    bool stopped = false;
    auto waiting = stopAndMark(&player, &stopped);
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return native.heldCount() == 1; }));

    ASSERT_TRUE(run(player.stop(AudioPlayer::StopMode::immediately)));
    // Releasing writeDone after the immediate stop must let the waiting stop return without any
    // progress report.
    native.releaseHeld(MethodResponse::success());
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return stopped; }));
    EXPECT_EQ(native.methods(kPlayer), (std::vector<std::string>{"start", "writeData", "writeDone", "stop"}));
    EXPECT_EQ(player.state(), AudioPlayerState::idle);
}

TEST(AudioPlayer, BufferDoublesOncePerChunkAndDropsWhatStillDoesNotFit) {
    FakeNative native;
    native.succeed(kPlayer);
    AudioPlayer player(native.appMessenger());
    // The default capacity is 960000 bytes.
    EXPECT_EQ(player.bufferCapacity(), 960000);
    player.setInitialBufferCapacityForTesting(4);
    std::vector<LogRecord> severe;
    // Captures severe records; unsubscribing at the end keeps later logs out of this test's dead
    // vector.
    const int handle =
        Logger::named(QStringLiteral("voxlane.AudioPlayer")).subscribe([&](const LogRecord& r) {
            if (r.level >= log_level::severe)
                severe.push_back(r);
        });
    player.add(QByteArray(3, 'a'));
    // 3 + 4 = 7 exceeds 4, so the capacity doubles once to 8.
    player.add(QByteArray(4, 'b'));  // 7 > 4: doubled to 8
    EXPECT_EQ(player.bufferCapacity(), 8);
    // 7 + 10 = 17 exceeds even one doubling (16), so the chunk is dropped, the capacity stays 8
    // and one severe record is logged.
    player.add(QByteArray(10, 'c'));  // 17 > 16: dropped
    EXPECT_EQ(player.bufferCapacity(), 8);
    EXPECT_EQ(player.bytesWritten(), 7);
    ASSERT_EQ(severe.size(), 1u);
    EXPECT_EQ(severe[0].message, QStringLiteral("Error adding data to buffer"));
    // 7 + 1 = 8 fits exactly.
    player.add(QByteArray(1, 'd'));  // later chunks go on
    EXPECT_EQ(player.bytesWritten(), 8);
    Logger::named(QStringLiteral("voxlane.AudioPlayer")).unsubscribe(handle);
}

TEST(AudioRecorder, StartMapCapturedDataAndStates) {
    FakeNative native;
    native.succeed(kRecorder);
    AudioRecorder recorder(native.appMessenger());
    QSignalSpy captured(&recorder, &AudioRecorder::capturedAudio);

    // Stopping an idle recorder sends nothing, and data captured while idle emits no signal.
    ASSERT_TRUE(run(recorder.stop()));
    EXPECT_TRUE(native.calls().empty());
    native.callApp(kRecorder, "onDataCaptured", EncodableMap{{"data", bytes("xx")}});
    EXPECT_EQ(captured.size(), 0);

    ASSERT_TRUE(run(recorder.start()));
    const EncodableMap expected{{"sampleFormat", 1},       {"sampleRate", 16000},
                                {"channelCount", 1},       {"channelLayout", 1},
                                {"bufferSize", 2048},      {"darwinGain", EncodableValue()},
                                {"androidAudioSource", 0}, {"androidIsPrivacySensitive", false},
                                {"ohosCapturerSource", 0}, {"ohosMuteWhenInterrupted", true}};
    EXPECT_EQ(native.calls()[0].bytes, codec::StandardMethodCodec::encodeMethodCall({"start", expected}));
    // The second start is refused with the recorder's own wording.
    EXPECT_EQ(
        errorText(run(recorder.start())),
        QStringLiteral("VoxlaneException(INVALID_STATE): AudioRecorder is already started or starting"));

    native.callApp(kRecorder, "onDataCaptured", EncodableMap{{"data", bytes("pcm!")}});
    ASSERT_EQ(captured.size(), 1);
    EXPECT_EQ(captured[0][0].toByteArray(), QByteArray("pcm!"));
    const MethodResponse unknown = native.callApp(kRecorder, "onLevel", EncodableValue());
    // Unknown methods get an error response whose text differs from the player's.
    EXPECT_EQ(unknown.error().message, std::string("Method onLevel not implemented in AudioRecorder"));

    ASSERT_TRUE(run(recorder.stop()));
    EXPECT_EQ(recorder.state(), AudioRecorderState::idle);
    EXPECT_EQ(native.methods(kRecorder), (std::vector<std::string>{"start", "stop"}));
}

TEST(AudioRecorder, NativeErrorsLeaveItIdle) {
    FakeNative native;
    native.handle(kRecorder, [](const codec::MethodCall& call) {
        if (call.method == "start")
            return MethodResponse::success();
        return MethodResponse::error("GONE", std::string("server vanished"));
    });
    AudioRecorder recorder(native.appMessenger());
    ASSERT_TRUE(run(recorder.start()));
    // A native stop failure passes its code and message through and still leaves the recorder
    // idle.
    EXPECT_EQ(errorText(run(recorder.stop())), QStringLiteral("VoxlaneException(GONE): server vanished"));
    EXPECT_EQ(recorder.state(), AudioRecorderState::idle);
}

TEST(AudioSession, KeepsTheConfigurationAndAnswersTheWindowsManagerWithNull) {
    FakeNative native;
    AudioSession session(native.appMessenger());
    EXPECT_EQ(session.configuration(), AudioSessionConfiguration::defaultConfiguration());
    ASSERT_TRUE(run(session.configure(AudioSessionConfiguration::voiceConfiguration())));
    ASSERT_TRUE(run(session.activate()));
    // The configuration read back is the one last configured.
    EXPECT_EQ(session.configuration(), AudioSessionConfiguration::voiceConfiguration());
    // The windows audio manager channel answers any method with success and a null result.
    const MethodResponse reply = native.callApp("com.mavrin.voxlane/windows_audio_manager", "anything", 1);
    EXPECT_TRUE(reply.isSuccess());
    EXPECT_TRUE(reply.result().isNull());
}

}  // namespace
}  // namespace orvela::bridges
