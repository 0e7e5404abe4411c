// The audio bridges and the audio plug-in together, through a running engine, against the
// PulseAudio null devices of scripts/services.sh.
#include "app/bridges/audio_player.h"
#include "app/bridges/audio_recorder.h"
#include "app/bridges/voxlane_exception.h"
#include "plugins/voxlane/voxlane_plugin_c_api.h"
#include "plugins/voxlane_audio/pulse_stream.h"
#include "tests/engine/engine_fixture.h"
#include "tests/plugins/pulse_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace orvela::bridges {
namespace {

using orvela::testing::run;
using orvela::testing::waitUntil;
using voxlane::PulseStream;

class VoxlanePluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVELA_REQUIRE_SERVICE("pulseaudio");
        VoxlanePluginCApiRegisterWithRegistrar(engine.engine->registrar("VoxlanePluginCApi"));
    }
    orvela::testing::RunningEngine engine;
};

QByteArray toBytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

TEST_F(VoxlanePluginTest, RecorderCapturesAToneFedIntoTheMicrophone) {
    AudioRecorder recorder(engine.context->messenger);
    QByteArray captured;
    int chunks = 0;
    QObject::connect(&recorder, &AudioRecorder::capturedAudio, [&](const QByteArray& chunk) {
        EXPECT_EQ(chunk.size() % 2, 0);
        captured += chunk;
        ++chunks;
    });
    ASSERT_TRUE(run(recorder.start()));

    // The "other side of the microphone": a tone played into the feed sink.
    orvela::testing::EventLog log;
    bool drained = false;
    PulseStream::Options feedOptions;
    feedOptions.device = "orvela_mic_feed";
    PulseStream::Events events;
    events.drained = [&] {
        log.update([&] { drained = true; });
    };
    auto feed = PulseStream::create(PulseStream::Direction::playback, feedOptions, std::move(events));
    feed->open();
    const std::string tone = orvela::testing::pcmTone(1000, 1.0);
    feed->write(reinterpret_cast<const std::uint8_t*>(tone.data()), tone.size());
    feed->finish();
    ASSERT_TRUE(log.waitFor([&] { return drained; }));
    const qsizetype wanted = captured.size() + 16000;
    ASSERT_TRUE(waitUntil([&] { return captured.size() >= wanted; }, std::chrono::seconds(10)));
    ASSERT_TRUE(run(recorder.stop()));
    const int chunksAtStop = chunks;

    const std::string audio = captured.toStdString();
    EXPECT_GT(orvela::testing::tonePower(audio, 1000), 50 * orvela::testing::tonePower(audio, 2500));
    EXPECT_GT(chunks, 5);
    orvela::testing::drainEvents();
    EXPECT_LE(chunks - chunksAtStop, 1) << "chunks keep coming after stop";
}

TEST_F(VoxlanePluginTest, PlayerPlaysOutAndStopWaitsForTheLastFrame) {
    orvela::testing::SpeakerMonitor monitor;
    ASSERT_TRUE(monitor.listen());

    AudioPlayer player(engine.context->messenger);
    std::vector<qint64> positions;
    qint64 playedBytes = 0;
    QObject::connect(&player, &AudioPlayer::playedAudio, [&](const QByteArray& slice) {
        positions.push_back(player.lastFramePosition());
        playedBytes += slice.size();
    });
    ASSERT_TRUE(run(player.start()));
    const std::size_t heardBefore = monitor.heardBytes();
    const std::string tone = orvela::testing::pcmTone(700, 0.8);
    player.add(toBytes(tone));
    ASSERT_TRUE(run(player.stop(AudioPlayer::StopMode::waitForCompletion)));
    // The monitor lags what the sink reports played by its own buffer.
    ASSERT_TRUE(monitor.waitForBytes(heardBefore + tone.size() + 8000));
    monitor.close();

    EXPECT_EQ(player.state(), AudioPlayerState::idle);
    EXPECT_EQ(player.lastFramePosition() * 2, player.bytesWritten());
    EXPECT_EQ(playedBytes, static_cast<qint64>(tone.size()));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    const std::string audio = monitor.heard();
    EXPECT_GT(orvela::testing::tonePower(audio, 700), 50 * orvela::testing::tonePower(audio, 2500));
}

TEST_F(VoxlanePluginTest, AnAnswerOfAnOddByteCountStillPlaysOut) {
    AudioPlayer player(engine.context->messenger);
    ASSERT_TRUE(run(player.start()));
    // Odd pieces, as the network may cut them: the stray bytes in the middle pair up, the last
    // one cannot.
    const std::string tone = orvela::testing::pcmTone(500, 0.3);
    player.add(toBytes(tone.substr(0, 1001)));
    player.add(toBytes(tone.substr(1001)));
    player.add(QByteArray(1, '\x7f'));
    ASSERT_EQ(player.bytesWritten() % 2, 1);
    ASSERT_TRUE(run(player.stop(AudioPlayer::StopMode::waitForCompletion), std::chrono::seconds(10)));
    EXPECT_EQ(player.state(), AudioPlayerState::idle);
    EXPECT_EQ(player.lastFramePosition(), player.bytesWritten() / 2);
}

TEST_F(VoxlanePluginTest, StoppingMidPlaybackAnswersAtOnce) {
    AudioPlayer player(engine.context->messenger);
    ASSERT_TRUE(run(player.start()));
    player.add(toBytes(orvela::testing::pcmTone(440, 5.0)));
    ASSERT_TRUE(waitUntil([&] { return player.lastFramePosition() > 0; }));
    ASSERT_TRUE(run(player.stop(AudioPlayer::StopMode::immediately), std::chrono::seconds(2)));
    EXPECT_LT(player.lastFramePosition(), 16000 * 4);
}

TEST_F(VoxlanePluginTest, MissingSoundServerIsAnErrorReply) {
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/orvela/native");
    AudioPlayer player(engine.context->messenger);
    const Result<void> started = run(player.start());
    AudioRecorder recorder(engine.context->messenger);
    const Result<void> recording = run(recorder.start());
    qputenv("PULSE_SERVER", previous);
    if (previous.isEmpty())
        qunsetenv("PULSE_SERVER");

    ASSERT_TRUE(started.isError());
    const auto error = errorAs<VoxlaneException>(started.error());
    ASSERT_NE(error, nullptr) << started.error()->toString().toStdString();
    EXPECT_EQ(error->code(), QStringLiteral("DEVICE_UNAVAILABLE"));
    EXPECT_TRUE(error->message().contains(QStringLiteral("sound server"))) << error->message().toStdString();
    EXPECT_EQ(player.state(), AudioPlayerState::idle);
    ASSERT_TRUE(recording.isError());
    EXPECT_EQ(recorder.state(), AudioRecorderState::idle);
}

}  // namespace
}  // namespace orvela::bridges
