// The audio bridges and the audio plug-in together, through a running engine, against the
// PulseAudio null devices of scripts/services.sh.
#include "app/bridges/audio_player.h"
#include "app/bridges/audio_recorder.h"
#include "app/bridges/audio_session.h"
#include "app/bridges/voxlane_exception.h"
#include "plugins/voxlane/voxlane_plugin_c_api.h"
#include "plugins/voxlane_audio/pulse_stream.h"
#include "tests/engine/engine_fixture.h"
#include "tests/plugins/pulse_test_support.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace orvela::bridges {
namespace {

using orvela::testing::run;
using orvela::testing::waitUntil;
using voxlane::PulseStream;

// Each test gets its own running engine, built as a member before SetUp runs. SetUp first gates on
// the pulseaudio service and then registers the audio plug-in on that engine's registrar, so the
// bridges' channel calls in the test body find a handler.
class VoxlanePluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVELA_REQUIRE_SERVICE("pulseaudio");
        VoxlanePluginCApiRegisterWithRegistrar(engine.engine->registrar("VoxlanePluginCApi"));
    }
    orvela::testing::RunningEngine engine;
};

// The length is passed explicitly, so zero bytes inside PCM data are copied along instead of
// ending the copy as a bare char pointer would.
QByteArray toBytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Drives the recorder bridge end to end: a tone played into the default microphone's feed sink
// must come back through capturedAudio as even-sized chunks.
TEST_F(VoxlanePluginTest, RecorderCapturesAToneFedIntoTheMicrophone) {
    AudioRecorder recorder(engine.context->messenger);
    QByteArray captured;
    int chunks = 0;
    // The lambda captures by reference; captured and chunks outlive the recorder, so the
    // connection never reaches dead locals.
    QObject::connect(&recorder, &AudioRecorder::capturedAudio, [&](const QByteArray& chunk) {
        EXPECT_EQ(chunk.size() % 2, 0);
        captured += chunk;
        ++chunks;
    });
    // run blocks until the channel reply arrives, so capture is already running before the tone is
    // fed.
    ASSERT_TRUE(run(recorder.start()));

    // The "other side of the microphone": a tone played into the feed sink.
    orvela::testing::EventLog log;
    // drained is set through log.update so that log.waitFor, which waits on that log, notices the
    // change made by the stream callback.
    bool drained = false;
    PulseStream::Options feedOptions;
    // orvela_mic_feed is the sink that the default microphone hears, the same one the device test
    // falls back to.
    feedOptions.device = "orvela_mic_feed";
    PulseStream::Events events;
    events.drained = [&] {
        log.update([&] { drained = true; });
    };
    auto feed = PulseStream::create(PulseStream::Direction::playback, feedOptions, std::move(events));
    feed->open();
    const std::string tone = orvela::testing::pcmTone(1000, 1.0);
    feed->write(reinterpret_cast<const std::uint8_t*>(tone.data()), tone.size());
    // finish after the single write marks the end of the tone; the drained event then means all of
    // it went into the sink.
    feed->finish();
    ASSERT_TRUE(log.waitFor([&] { return drained; }));
    // The target counts from what has already arrived at drain time, so capture runs on for 16000
    // more bytes. For example, 48000 bytes at drain means waiting for 64000.
    const qsizetype wanted = captured.size() + 16000;
    ASSERT_TRUE(waitUntil([&] { return captured.size() >= wanted; }, std::chrono::seconds(10)));
    ASSERT_TRUE(run(recorder.stop()));
    // Taken right after the stop reply; drainEvents then delivers anything still queued, and at
    // most one late chunk is tolerated.
    const int chunksAtStop = chunks;

    const std::string audio = captured.toStdString();
    // Comparing the tone's power with the power at 2500 by a factor of 50 shows the tone
    // dominates, not merely that the signal is loud.
    EXPECT_GT(orvela::testing::tonePower(audio, 1000), 50 * orvela::testing::tonePower(audio, 2500));
    EXPECT_GT(chunks, 5);
    orvela::testing::drainEvents();
    EXPECT_LE(chunks - chunksAtStop, 1) << "chunks keep coming after stop";
}

TEST_F(VoxlanePluginTest, PlayerPlaysOutAndStopWaitsForTheLastFrame) {
    // The monitor must be listening before playback, so heardBefore is a baseline that excludes
    // the tone.
    orvela::testing::SpeakerMonitor monitor;
    ASSERT_TRUE(monitor.listen());

    AudioPlayer player(engine.context->messenger);
    std::vector<qint64> positions;
    qint64 playedBytes = 0;
    // Each slice records the position at that moment; the positions must never decrease, and the
    // slice sizes must add up to exactly the tone's length.
    QObject::connect(&player, &AudioPlayer::playedAudio, [&](const QByteArray& slice) {
        positions.push_back(player.lastFramePosition());
        playedBytes += slice.size();
    });
    ASSERT_TRUE(run(player.start()));
    const std::size_t heardBefore = monitor.heardBytes();
    const std::string tone = orvela::testing::pcmTone(700, 0.8);
    player.add(toBytes(tone));
    // With waitForCompletion the reply comes only after the last frame has played, which is why
    // idle state and final counts can be checked right after.
    ASSERT_TRUE(run(player.stop(AudioPlayer::StopMode::waitForCompletion)));
    // The monitor lags what the sink reports played by its own buffer.
    ASSERT_TRUE(monitor.waitForBytes(heardBefore + tone.size() + 8000));
    monitor.close();

    EXPECT_EQ(player.state(), AudioPlayerState::idle);
    // Two bytes per frame: a 32000-byte tone must end at frame 16000 for the check to hold.
    EXPECT_EQ(player.lastFramePosition() * 2, player.bytesWritten());
    EXPECT_EQ(playedBytes, static_cast<qint64>(tone.size()));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    const std::string audio = monitor.heard();
    EXPECT_GT(orvela::testing::tonePower(audio, 700), 50 * orvela::testing::tonePower(audio, 2500));
}

// Splitting at 1001 leaves one stray byte that pairs with the first byte of the second piece. The
// single trailing byte has no partner.
TEST_F(VoxlanePluginTest, AnAnswerOfAnOddByteCountStillPlaysOut) {
    AudioPlayer player(engine.context->messenger);
    ASSERT_TRUE(run(player.start()));
    // Odd pieces, as the network may cut them: the stray bytes in the middle pair up, the last
    // one cannot.
    const std::string tone = orvela::testing::pcmTone(500, 0.3);
    player.add(toBytes(tone.substr(0, 1001)));
    player.add(toBytes(tone.substr(1001)));
    player.add(QByteArray(1, '\x7f'));
    // bytesWritten is odd, so the tone's own length is even and only the last byte is unpaired.
    ASSERT_EQ(player.bytesWritten() % 2, 1);
    ASSERT_TRUE(run(player.stop(AudioPlayer::StopMode::waitForCompletion), std::chrono::seconds(10)));
    EXPECT_EQ(player.state(), AudioPlayerState::idle);
    // Integer division drops the unpaired byte: 32001 bytes written give frame 16000.
    EXPECT_EQ(player.lastFramePosition(), player.bytesWritten() / 2);
}

// The long tone keeps the player busy. An immediate stop must answer within two seconds and leave
// the position far below the tone's length.
TEST_F(VoxlanePluginTest, StoppingMidPlaybackAnswersAtOnce) {
    AudioPlayer player(engine.context->messenger);
    ASSERT_TRUE(run(player.start()));
    player.add(toBytes(orvela::testing::pcmTone(440, 5.0)));
    // Waiting for a nonzero position makes sure playback has actually begun before it is cut.
    ASSERT_TRUE(waitUntil([&] { return player.lastFramePosition() > 0; }));
    ASSERT_TRUE(run(player.stop(AudioPlayer::StopMode::immediately), std::chrono::seconds(2)));
    EXPECT_LT(player.lastFramePosition(), 16000 * 4);
}

// PULSE_SERVER points at a socket that does not exist, so both bridges fail to reach the sound
// server.
TEST_F(VoxlanePluginTest, MissingSoundServerIsAnErrorReply) {
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/orvela/native");
    AudioPlayer player(engine.context->messenger);
    const Result<void> started = run(player.start());
    AudioRecorder recorder(engine.context->messenger);
    const Result<void> recording = run(recorder.start());
    // The variable is restored before any ASSERT, because a failing ASSERT returns from the test
    // and would leave the bad server set for later tests.
    qputenv("PULSE_SERVER", previous);
    // qputenv with an empty value would leave the variable defined but empty, so a variable that
    // was absent is removed instead.
    if (previous.isEmpty())
        qunsetenv("PULSE_SERVER");

    ASSERT_TRUE(started.isError());
    // errorAs yields null when the error is some other type; the message of the raw error is then
    // printed.
    const auto error = errorAs<VoxlaneException>(started.error());
    ASSERT_NE(error, nullptr) << started.error()->toString().toStdString();
    EXPECT_EQ(error->code(), QStringLiteral("DEVICE_UNAVAILABLE"));
    EXPECT_TRUE(error->message().contains(QStringLiteral("sound server"))) << error->message().toStdString();
    EXPECT_EQ(player.state(), AudioPlayerState::idle);
    ASSERT_TRUE(recording.isError());
    EXPECT_EQ(recorder.state(), AudioRecorderState::idle);
}

// Null devices loaded into the shared daemon for one test and unloaded after it. Names carry the
// process id, so nothing else's devices are touched.
class TestDevices {
public:
    // Modules are unloaded newest first, so a remap source goes before the feed sink it reads
    // from.
    ~TestDevices() {
        for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) unload(*it);
    }
    // A speaker "<name>" that can be heard through "<name>.monitor".
    QString addSpeaker(const QString& name, const QString& description) {
        const QString id = unique(name);
        load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + id,
              QStringLiteral("sink_properties=device.description=") + description});
        return id;
    }
    // A microphone "<name>" that hears what is played into "<name>_feed".
    QString addMicrophone(const QString& name, const QString& description) {
        const QString id = unique(name);
        // The feed sink is mono at 16000, matching the captured format checked elsewhere.
        load({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + id + QStringLiteral("_feed"),
              QStringLiteral("rate=16000"), QStringLiteral("channels=1")});
        // The remap source reads the feed sink's monitor. Its module number is kept so a test can
        // remove just that microphone.
        lastMicrophoneModule_ =
            load({QStringLiteral("module-remap-source"), QStringLiteral("source_name=") + id,
                  QStringLiteral("master=") + id + QStringLiteral("_feed.monitor"),
                  QStringLiteral("source_properties=device.description=") + description});
        return id;
    }
    int lastMicrophoneModule() const { return lastMicrophoneModule_; }
    // Removing the number from modules_ keeps the destructor from unloading it a second time.
    // pactl's exit status is not checked.
    void unload(int module) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::number(module)});
        pactl.waitForFinished(10000);
        modules_.removeAll(module);
    }

private:
    static QString unique(const QString& name) {
        return name + QStringLiteral("_") + QString::number(QCoreApplication::applicationPid());
    }
    // pactl prints the new module's index on stdout. If that does not parse, the test fails,
    // nothing is recorded and toInt's 0 is returned.
    int load(const QStringList& arguments) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), QStringList{QStringLiteral("load-module")} + arguments);
        pactl.waitForFinished(10000);
        bool ok = false;
        const int module = pactl.readAllStandardOutput().trimmed().toInt(&ok);
        EXPECT_TRUE(ok) << "pactl load-module " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                        << pactl.readAllStandardError().toStdString();
        if (ok)
            modules_.push_back(module);
        return module;
    }
    QList<int> modules_;
    int lastMicrophoneModule_ = -1;
};

// Plays a tone into a sink and waits until it has been played out.
void playInto(const std::string& sink, const std::string& tone) {
    orvela::testing::EventLog log;
    bool drained = false;
    PulseStream::Options options;
    options.device = sink;
    PulseStream::Events events;
    events.drained = [&] {
        log.update([&] { drained = true; });
    };
    // This is the same feed-and-wait pattern as the recorder test, so the tone has fully entered
    // the sink when this returns.
    auto feed = PulseStream::create(PulseStream::Direction::playback, options, std::move(events));
    feed->open();
    feed->write(reinterpret_cast<const std::uint8_t*>(tone.data()), tone.size());
    feed->finish();
    ASSERT_TRUE(log.waitFor([&] { return drained; }));
}

// Base SetUp runs first, so the service check and plug-in registration happen before any device is
// loaded. Members are destroyed in reverse: the session goes before the devices are unloaded.
class VoxlaneDevicesTest : public VoxlanePluginTest {
protected:
    void SetUp() override {
        VoxlanePluginTest::SetUp();
        micA = devices.addMicrophone(QStringLiteral("orvela_test_mic_a"), QStringLiteral("Mic_A"));
        micB = devices.addMicrophone(QStringLiteral("orvela_test_mic_b"), QStringLiteral("Mic_B"));
        // Read straight after adding micB, so it holds micB's remap module and not micA's.
        micBModule = devices.lastMicrophoneModule();
        speakerA = devices.addSpeaker(QStringLiteral("orvela_test_speaker_a"), QStringLiteral("Speaker_A"));
        speakerB = devices.addSpeaker(QStringLiteral("orvela_test_speaker_b"), QStringLiteral("Speaker_B"));
    }
    TestDevices devices;
    AudioSession session{engine.context->messenger};
    QString micA, micB, speakerA, speakerB;
    int micBModule = -1;
};

// The added devices must appear by description and not as default. The services.sh devices must be
// the defaults, and no sink monitor may be listed as an input.
TEST_F(VoxlaneDevicesTest, ListsMicrophonesAndSpeakersByDescriptionWithoutMonitors) {
    const Result<AudioDeviceList> listed = run(session.listDevices());
    ASSERT_TRUE(listed) << listed.error()->toString().toStdString();
    const AudioDeviceList& list = listed.value();
    EXPECT_EQ(list.find(AudioDeviceKind::input, micB), (AudioDevice{micB, QStringLiteral("Mic_B"), false}));
    EXPECT_EQ(list.find(AudioDeviceKind::output, speakerA),
              (AudioDevice{speakerA, QStringLiteral("Speaker_A"), false}));
    EXPECT_TRUE(list.has(AudioDeviceKind::input, micA));
    EXPECT_TRUE(list.has(AudioDeviceKind::output, speakerB));
    // The system's defaults of scripts/services.sh.
    EXPECT_EQ(
        list.find(AudioDeviceKind::input, QStringLiteral("orvela_mic")).value_or(AudioDevice{}).isDefault,
        true);
    EXPECT_EQ(list.find(AudioDeviceKind::output, QStringLiteral("orvela_speaker"))
                  .value_or(AudioDevice{})
                  .isDefault,
              true);
    for (const AudioDevice& input : list.inputs)
        EXPECT_FALSE(input.id.endsWith(QStringLiteral(".monitor"))) << input.id.toStdString();
    // session.devices() must hold the same list that the listDevices reply returned.
    EXPECT_EQ(session.devices(), list);
}

TEST_F(VoxlaneDevicesTest, ChosenMicrophoneAndSpeakerCarryTheAudio) {
    // Both kinds are chosen; the recorder and player below are built afterwards and must use them.
    ASSERT_TRUE(run(session.selectDevices({micB, speakerB})));
    AudioRecorder recorder(engine.context->messenger);
    QByteArray captured;
    QObject::connect(&recorder, &AudioRecorder::capturedAudio,
                     [&](const QByteArray& chunk) { captured += chunk; });
    ASSERT_TRUE(run(recorder.start()));
    // Heard by the chosen microphone only: the default one's feed stays silent.
    playInto((micB + QStringLiteral("_feed")).toStdString(), orvela::testing::pcmTone(1000, 1.0));
    const qsizetype wanted = captured.size() + 16000;
    ASSERT_TRUE(waitUntil([&] { return captured.size() >= wanted; }, std::chrono::seconds(10)));
    ASSERT_TRUE(run(recorder.stop()));
    const std::string audio = captured.toStdString();
    EXPECT_GT(orvela::testing::tonePower(audio, 1000), 50 * orvela::testing::tonePower(audio, 2500));

    // The answer plays on the chosen speaker.
    orvela::testing::EventLog log;
    std::string heard;
    PulseStream::Options listen;
    // Listening on speakerB's monitor captures only what plays on the chosen speaker.
    listen.device = (speakerB + QStringLiteral(".monitor")).toStdString();
    PulseStream::Events events;
    events.captured = [&](std::string data) {
        log.update([&] { heard += data; });
    };
    auto monitor = PulseStream::create(PulseStream::Direction::capture, listen, std::move(events));
    monitor->open();
    AudioPlayer player(engine.context->messenger);
    ASSERT_TRUE(run(player.start()));
    player.add(toBytes(orvela::testing::pcmTone(700, 1.0)));
    ASSERT_TRUE(run(player.stop(AudioPlayer::StopMode::waitForCompletion)));
    ASSERT_TRUE(log.waitFor([&] { return orvela::testing::tonePower(heard, 700) > 0.01; }));
    monitor->close();
}

TEST_F(VoxlaneDevicesTest, RemovingTheChosenMicrophoneMidTurnIsADeviceChangeAndTheDefaultTakesOver) {
    // The speaker entry is empty, so only the microphone is chosen.
    ASSERT_TRUE(run(session.selectDevices({micB, {}})));
    int changes = 0;
    QObject::connect(&session, &AudioSession::devicesChanged, [&] { ++changes; });
    std::vector<AudioDeviceKind> fallbacks;
    QObject::connect(&session, &AudioSession::deviceFallback,
                     [&](AudioDeviceKind kind) { fallbacks.push_back(kind); });
    AudioRecorder recorder(engine.context->messenger);
    QByteArray captured;
    QObject::connect(&recorder, &AudioRecorder::capturedAudio,
                     [&](const QByteArray& chunk) { captured += chunk; });
    ASSERT_TRUE(run(recorder.start()));

    // Only micB's remap module goes; its feed sink stays until the destructor.
    devices.unload(micBModule);
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(recorder.state(), AudioRecorderState::started) << "the change arrives during the turn";
    ASSERT_TRUE(waitUntil([&] { return !session.devices()->has(AudioDeviceKind::input, micB); },
                          std::chrono::seconds(10)));
    // Exactly one fallback, for the input kind, follows the removal.
    EXPECT_EQ(fallbacks, std::vector<AudioDeviceKind>{AudioDeviceKind::input});
    (void)run(recorder.stop());  // the stream may have failed with its device

    // The next turn records from the system's default microphone, and says so only once.
    captured.clear();
    ASSERT_TRUE(run(recorder.start()));
    // The default microphone's feed now carries the tone for the next turn.
    playInto("orvela_mic_feed", orvela::testing::pcmTone(1000, 1.0));
    ASSERT_TRUE(waitUntil([&] { return captured.size() >= 16000; }, std::chrono::seconds(10)));
    ASSERT_TRUE(run(recorder.stop()));
    // The low threshold only shows the tone reached the default microphone.
    EXPECT_GT(orvela::testing::tonePower(captured.toStdString(), 1000), 0.001);
    // Choosing the vanished micB again must not report another fallback, so the count stays at
    // one.
    ASSERT_TRUE(run(session.selectDevices({micB, {}})));
    EXPECT_EQ(fallbacks.size(), 1u);
}

}  // namespace
}  // namespace orvela::bridges
