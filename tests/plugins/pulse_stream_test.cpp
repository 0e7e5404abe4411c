/*
 * Exercises the audio stream in both directions, on the shared PulseAudio daemon and on a private
 * one. Each stream's callbacks fill a Record under an EventLog lock, and the test thread waits on
 * that log with a deadline before reading it. Capture is judged by the power of the expected tone
 * against a frequency it lacks, playback by the frames its progress reports; the last tests cover
 * a server that is missing or killed mid-stream.
 */
#include "plugins/voxlane_audio/pulse_stream.h"
#include "tests/plugins/pulse_test_support.h"
#include "tests/support/test_support.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace orvela::voxlane {
namespace {

using testing::EventLog;

// What one stream reported, filled on its audio thread.
struct Record {
    bool opened = false;
    std::string openError;
    // Kept apart from opened so a wait can tell "not answered yet" from "answered with an error".
    bool openAnswered = false;
    std::string failure;
    std::vector<std::int64_t> progress;
    bool drained = false;
    std::string captured;
};

PulseStream::Events eventsInto(EventLog& log, Record& record) {
    PulseStream::Events events;
    // These lambdas hold log and record by reference, so both must outlive the stream; each test
    // declares its Record before the stream that feeds it.
    events.opened = [&](const std::string& error) {
        log.update([&] {
            record.openAnswered = true;
            record.opened = error.empty();
            record.openError = error;
        });
    };
    events.failed = [&](const std::string& error) {
        log.update([&] { record.failure = error; });
    };
    events.progress = [&](std::int64_t frames) {
        log.update([&] { record.progress.push_back(frames); });
    };
    events.drained = [&] {
        log.update([&] { record.drained = true; });
    };
    events.captured = [&](std::string data) {
        log.update([&] { record.captured += data; });
    };
    return events;
}

// EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value: a
// failed open is reported and the stream is still returned.
std::unique_ptr<PulseStream> openStream(EventLog& log, Record& record, PulseStream::Direction direction,
                                        PulseStream::Options options = {}) {
    auto stream = PulseStream::create(direction, std::move(options), eventsInto(log, record));
    stream->open();
    EXPECT_TRUE(log.waitFor([&] { return record.openAnswered; }));
    EXPECT_TRUE(record.opened) << record.openError;
    return stream;
}

// Counts the lines of pactl's short sink-input list, one per playback stream on the environment's
// default server, waiting at most five seconds.
int sinkInputCount() {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished(5000);
    return static_cast<int>(pactl.readAllStandardOutput().count('\n'));
}

class PulseStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ORVELA_REQUIRE_SERVICE("pulseaudio"); }
    EventLog log;
};

TEST_F(PulseStreamTest, CapturesAToneFedIntoTheMicrophone) {
    Record mic;
    PulseStream::Options micOptions;
    micOptions.bufferBytes = 2048;
    // The capture is opened first so it is already recording when the tone starts.
    auto capture = openStream(log, mic, PulseStream::Direction::capture, micOptions);

    Record feed;
    PulseStream::Options feedOptions;
    feedOptions.device = "orvela_mic_feed";
    auto player = openStream(log, feed, PulseStream::Direction::playback, feedOptions);
    // One second at the default 16000 Hz rate: 16000 samples, 32000 bytes.
    const std::string tone = testing::pcmTone(1000, 1.0);
    player->write(reinterpret_cast<const std::uint8_t*>(tone.data()), tone.size());
    player->finish();
    ASSERT_TRUE(log.waitFor([&] { return feed.drained; }));
    // Half a second of audio beyond what was already captured.
    const std::size_t wanted = log.read([&] { return mic.captured.size(); }) + 16000;
    ASSERT_TRUE(log.waitFor([&] { return mic.captured.size() >= wanted; }));
    capture->close();

    const std::string audio = log.read([&] { return mic.captured; });
    // An odd size would mean half a sample was delivered.
    EXPECT_EQ(audio.size() % 2, 0u);
    // The tone must beat a frequency it does not contain fiftyfold, and the absolute floor below
    // rules out two near-silent readings.
    EXPECT_GT(testing::tonePower(audio, 1000), 50 * testing::tonePower(audio, 2500));
    EXPECT_GT(testing::tonePower(audio, 1000), 1e-3);
}

TEST_F(PulseStreamTest, PlaysToTheSpeakerWithMonotonicProgressUpToTheTotal) {
    Record monitor;
    PulseStream::Options monitorOptions;
    monitorOptions.device = "orvela_speaker.monitor";
    auto capture = openStream(log, monitor, PulseStream::Direction::capture, monitorOptions);

    Record played;
    PulseStream::Options playerOptions;
    playerOptions.bufferBytes = 1920;  // what the plug-in uses
    playerOptions.prebufferBytes = 640;
    auto player = openStream(log, played, PulseStream::Direction::playback, playerOptions);
    // 0.6 s at 16000 Hz: 9600 samples, 19200 bytes.
    const std::string tone = testing::pcmTone(700, 0.6);
    // In uneven pieces, with odd sizes, as a network would deliver them.
    for (std::size_t offset = 0; offset < tone.size(); offset += 1001) {
        const std::size_t n = std::min<std::size_t>(1001, tone.size() - offset);
        player->write(reinterpret_cast<const std::uint8_t*>(tone.data() + offset), n);
    }
    player->finish();
    ASSERT_TRUE(log.waitFor([&] { return played.drained; }));
    capture->close();
    player->close();

    const auto progress = log.read([&] { return played.progress; });
    ASSERT_FALSE(progress.empty());
    // Sorted with no equal neighbours means strictly increasing.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end()) << "repeated positions";
    // Progress counts frames of two bytes here, so the end is 19200 / 2 = 9600.
    EXPECT_EQ(progress.back(), static_cast<std::int64_t>(tone.size() / 2));
    EXPECT_GT(progress.size(), 3u) << "progress arrives during playback, not only at the end";

    const std::string heard = log.read([&] { return monitor.captured; });
    EXPECT_GT(testing::tonePower(heard, 700), 50 * testing::tonePower(heard, 2500));
}

TEST_F(PulseStreamTest, ClosingMidPlaybackReleasesTheStream) {
    const int before = sinkInputCount();
    Record played;
    auto player = openStream(log, played, PulseStream::Direction::playback);
    // Five seconds of tone, far longer than the wait below, so playback is still going when the
    // stream is closed.
    const std::string tone = testing::pcmTone(440, 5.0);
    player->write(reinterpret_cast<const std::uint8_t*>(tone.data()), tone.size());
    ASSERT_TRUE(log.waitFor([&] { return !played.progress.empty(); }));
    EXPECT_EQ(sinkInputCount(), before + 1);
    player->close();
    // Closing must remove the sink input at once, and no drained event follows the interrupted
    // playback.
    EXPECT_EQ(sinkInputCount(), before);
    EXPECT_FALSE(played.drained);
}

TEST(PulseStreamServer, MissingServerIsAnOpenError) {
    EventLog log;
    Record record;
    PulseStream::Options options;
    // A socket path that does not exist, so this test needs no daemon and makes no service check.
    options.server = "unix:/nonexistent/orvela/native";
    auto stream = PulseStream::create(PulseStream::Direction::playback, options, eventsInto(log, record));
    stream->open();
    ASSERT_TRUE(log.waitFor([&] { return record.openAnswered; }));
    EXPECT_FALSE(record.opened);
    EXPECT_NE(record.openError.find("sound server"), std::string::npos) << record.openError;
    // A failed open also leaves the stream in the failed state.
    EXPECT_TRUE(stream->hasFailed());
}

TEST(PulseStreamServer, ServerKilledMidStreamIsAFailureEvent) {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
        if (testing::servicesRequired())
            GTEST_FAIL() << "CI=true and missing service pulseaudio: the pulseaudio program is not installed";
        GTEST_SKIP() << "missing service pulseaudio: the pulseaudio program is not installed";
    }
    testing::PrivatePulseDaemon daemon;
    ASSERT_TRUE(daemon.start({QStringLiteral("module-null-sink sink_name=doomed")}));

    EventLog log;
    Record record;
    PulseStream::Options options;
    options.server = daemon.server();
    auto player = openStream(log, record, PulseStream::Direction::playback, options);
    const std::string tone = testing::pcmTone(440, 5.0);
    player->write(reinterpret_cast<const std::uint8_t*>(tone.data()), tone.size());
    // Progress proves the stream is live on the private daemon before it goes away.
    ASSERT_TRUE(log.waitFor([&] { return !record.progress.empty(); }));

    daemon.kill();
    // Losing the server mid-stream is reported through the failed event, not as an open error.
    ASSERT_TRUE(log.waitFor([&] { return !record.failure.empty(); }));
    EXPECT_TRUE(player->hasFailed());
    // Writing to and finishing a failed stream is harmless.
    player->write(reinterpret_cast<const std::uint8_t*>(tone.data()), 64);
    player->finish();
    player->close();
}

}  // namespace
}  // namespace orvela::voxlane
