// The latency the client adds to a voice turn, on a 16 kHz null sink of the running PulseAudio
// server (its latency follows the small buffers the audio plug-in asks for, a few ms, not the
// 2 s a default stream gets): the real engine with the audio and permission plug-ins, the
// classroom controller and the local lesson service, all in this process; one push-to-talk turn
// per iteration, with a fresh stroke on the board so that each utterance carries a picture.
//
// Release path: the bound key's release (a key event into PushToTalkInput) to the audio-end
// event on the wire, seen by a TCP relay between the client and the service. Steps: the
// recorder's stop (until the voice turns `responding`), then the answer player's start, the
// board picture and the send; the player start and the board picture are also timed alone.
// Answer path: the answer's first bytes on the wire to its first sample played. Steps: wire to
// decoded (the lesson connection hands the audio on), decoded to the server's intake (the first
// sound on the sink's monitor: a null sink hands each block to its monitor as it takes it from
// the streams), then the sink's own latency as the server reports it for the same stream, shown
// beside the stream's queued buffer (what later samples wait behind, not the first one).
//
//   cmake --build --preset release --target voice_latency_bench
//   source scripts/services.sh; orvela_services_start
//   build/release/bench/voice_latency_bench
// (ORVELA_BENCH_VERBOSE=1 prints each turn's raw answer-path figures.)
//
// All figures are milliseconds of wall time; the manual time is the release path.
#include "app/account/auth_repository.h"
#include "app/app_services.h"
#include "app/bridges/audio_player.h"
#include "app/bridges/audio_recorder.h"
#include "app/classroom/chat_event.h"
#include "app/classroom/chat_protocol.h"
#include "app/classroom/push_to_talk_input.h"
#include "bench/support/pulse_probes.h"
#include "bench/support/wire_tap.h"
#include "devserver/devserver.h"
#include "devserver/devserver_chat.h"
#include "devserver/devserver_log.h"
#include "engine/client/plugin_registrar.h"
#include "engine/engine.h"
#include "plugins/permora/permora_plugin_c_api.h"
#include "plugins/voxlane/voxlane_plugin_c_api.h"
#include "plugins/voxlane_audio/pulse_stream.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCoroTask>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orvela;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::ReportedLatency;
using bench::SinkMonitor;
using bench::WireTap;
using orvela::testing::waitUntil;
using voxlane::PulseStream;

constexpr char kSink[] = "orvela_bench_speaker";
constexpr int kRate = 16000;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// How long one step of a turn may take before the turn is given up.
constexpr auto kStepTimeout = 20s;

// The value of a task, on the event loop.
template <class T>
T await(QCoro::Task<T>&& task) {
    return orvela::testing::run(std::move(task), 30s);
}

// ---- the client and the service in this process ------------------------------------------------

class NoCrashReports final : public shell::CrashReporter {
public:
    void setUser(const QString&, const QString&) override {}
    void clearUser() override {}
    void report(const Error& error) override {
        std::fprintf(stderr, "crash report: %s\n", qPrintable(error->toString()));
    }
};

struct Figures {
    double releaseToRecorderStopped = 0;
    double recorderStoppedToEndOnWire = 0;
    double releaseToEndOnWire = 0;
    double answerWireToDecoded = 0;
    double decodedToServer = 0;
    double streamBuffer = 0;
    double sinkLatency = 0;
    double answerWireToFirstSample = 0;
    double playerStartAlone = 0;
    double boardPictureAlone = 0;
};

class VoiceBench {
public:
    bool setUp(std::string& error) {
        engine_ = engine::Engine::create({});
        engine_->runWith([this](engine::AppContext* context) {
            context_ = context;
            return 0;
        });
        VoxlanePluginCApiRegisterWithRegistrar(engine_->registrar("VoxlanePluginCApi"));
        PermoraPluginCApiRegisterWithRegistrar(engine_->registrar("PermoraPluginCApi"));

        devserver::setQuiet(true);
        devserver::DevServerOptions options;
        options.dataDir = dir_.path();
        options.port = 0;
        options.controlPort = 0;
        server_ = std::make_unique<devserver::DevServer>(options);
        QString serverError;
        if (!server_->start(serverError)) {
            error = "the lesson service did not start: " + serverError.toStdString();
            return false;
        }
        // Only the answer's audio goes down the wire after the utterance, and no pings meet it.
        devserver::ChatOptions chat = server_->chat().options();
        chat.audioStartEvent = false;
        chat.unknownEvents = false;
        chat.responseCompletedEvent = false;
        chat.pingIntervalMs = 3600 * 1000;
        server_->chat().setOptions(chat);
        if (!tap_.start(quint16(server_->port()))) {
            error = "the relay could not listen";
            return false;
        }
        server_->chat().setAllowedOrigins({QStringLiteral("https://localhost:%1").arg(tap_.port())});

        if (!monitor_.open(kSink)) {
            error = std::string("the monitor of ") + kSink + " did not open";
            return false;
        }

        shell::Settings settings = shell::Settings::defaults();
        settings.serviceBaseUrl = QUrl(QStringLiteral("https://localhost:%1").arg(tap_.port()));
        settings.extraCaCertificateFile = server_->caCertificateFile();
        environment_ = std::make_unique<app::ServiceEnvironment>(
            app::ServiceEnvironment{settings, context_->messenger, crashReporter_});
        app::registerServices(registry_, *environment_);

        const QString phone = QStringLiteral("13800000001");  // a trial: the lesson opens at once
        auto& auth = registry_.get<account::AuthRepository>();
        const Result<void> signedIn =
            await(auth.login(account::LoginCredentials::password(phone, server_->options().seedPassword)));
        if (!signedIn) {
            error = "sign-in failed: " + signedIn.error()->toString().toStdString();
            return false;
        }
        controller_ = std::make_unique<classroom::ClassroomController>(
            app::classroomServices(registry_, *environment_));
        QObject::connect(controller_.get(), &classroom::ClassroomController::actions, controller_.get(),
                         [](const classroom::UIAction& action) {
                             std::fprintf(stderr, "dialog: %s\n", qPrintable(action.toString()));
                         });
        await(controller_->initialize());
        if (!waitUntil([&] { return controller_->connectionReady.value(); }, kStepTimeout)) {
            error = "the lesson did not connect";
            return false;
        }
        controller_->voice().pttKeyId.setValue(32);  // the Space key, as the preferences bind it
        input_ = std::make_unique<classroom::PushToTalkInput>(controller_->voice());
        board_ = &controller_->board();
        board_->setViewportSize(QSizeF(1280, 720));
        return true;
    }

    void tearDown() {
        input_.reset();
        if (controller_)
            controller_->dispose();
        controller_.reset();
        QCoreApplication::processEvents();
    }

    // One turn; false when a step did not happen in time.
    bool turn(Figures& f, std::string& error) {
        using classroom::VoiceInteractorState;
        classroom::VoiceInteractor& voice = controller_->voice();
        drawStroke();

        // Press, and speak a tone into the virtual microphone.
        key(QEvent::KeyPress);
        if (!waitUntil([&] { return voice.state.value() == VoiceInteractorState::talking; }, kStepTimeout)) {
            error = "the press did not start a turn";
            return false;
        }
        speak(1.6);
        auto& recorder = registry_.get<bridges::AudioRecorder>();
        // Released just after a captured chunk, so that no chunk of the utterance follows the
        // release onto the wire.
        bool released = false;
        Clock::time_point releasedAt;
        std::optional<Clock::time_point> stoppedAt;
        QObject context;
        QObject::connect(&voice.state, &core::ValueNotifier::changed, &context, [&] {
            if (voice.state.value() == VoiceInteractorState::responding && !stoppedAt)
                stoppedAt = Clock::now();
        });
        QObject::connect(&recorder, &bridges::AudioRecorder::capturedAudio, &context, [&] {
            if (released || voice.elapsed.value() < 1400ms)
                return;
            released = true;
            QTimer::singleShot(10ms, &context, [&] {
                releasedAt = Clock::now();
                key(QEvent::KeyRelease);
            });
        });
        if (!waitUntil([&] { return stoppedAt.has_value(); }, kStepTimeout)) {
            error = "the release did not end the recording";
            return false;
        }
        // The audio-end event with the board's picture.
        std::optional<Clock::time_point> endAt;
        if (!waitUntil(
                [&] {
                    endAt = tap_.firstBurst(WireTap::Direction::up, releasedAt, 1000);
                    return endAt.has_value();
                },
                kStepTimeout)) {
            error = "no audio-end event on the wire";
            return false;
        }

        // The answer.
        std::optional<Clock::time_point> decodedAt;
        monitor_.clear();
        bool firstAudio = true;
        QObject::connect(controller_->connection(), &classroom::ChatConnection::chatEvent, &context,
                         [&](const classroom::ChatEvent& event) {
                             if (!firstAudio || !event.isMessage() ||
                                 classroom::payloadOf(event.message()) != classroom::MessagePayload::binary)
                                 return;
                             firstAudio = false;
                             decodedAt = Clock::now();
                         });
        std::optional<Clock::time_point> wireAt;
        if (!waitUntil(
                [&] {
                    wireAt = tap_.firstBurst(WireTap::Direction::down, *endAt, 1);
                    return wireAt.has_value();
                },
                30s) ||
            !waitUntil([&] { return decodedAt.has_value(); }, kStepTimeout)) {
            error = "no answer came";
            return false;
        }
        std::optional<Clock::time_point> heard;
        if (!waitUntil(
                [&] {
                    heard = monitor_.firstSound();
                    return heard.has_value();
                },
                10s)) {
            error = "the answer was not heard";
            return false;
        }
        // A null sink renders ahead by its latency and hands what it rendered to its monitor at
        // once: what the monitor hears first is the moment the server took the first samples
        // from the stream (the sample's offset in its block does not matter), and the sample is
        // played once the sink's own latency has passed.
        const ReportedLatency playback = bench::reportedLatency(true)["Orvela"];
        const ReportedLatency monitor = bench::reportedLatency(false)[SinkMonitor::kName];
        const Clock::time_point taken =
            *heard - std::chrono::microseconds(qint64((monitor.bufferMs + monitor.deviceMs) * 1000));
        if (qEnvironmentVariableIsSet("ORVELA_BENCH_VERBOSE")) {
            std::fprintf(stderr,
                         "wire->heard %.1f ms, monitor %.1f + %.1f ms, playback stream %.1f + %.1f ms\n",
                         ms(*heard - *wireAt), monitor.bufferMs, monitor.deviceMs, playback.bufferMs,
                         playback.deviceMs);
        }
        if (!waitUntil([&] { return voice.state.value() == VoiceInteractorState::idle; }, 60s)) {
            error = "the answer did not end the turn";
            return false;
        }

        f.releaseToRecorderStopped = ms(*stoppedAt - releasedAt);
        f.recorderStoppedToEndOnWire = ms(*endAt - *stoppedAt);
        f.releaseToEndOnWire = ms(*endAt - releasedAt);
        f.answerWireToDecoded = ms(*decodedAt - *wireAt);
        f.decodedToServer = ms(taken - *decodedAt);
        f.streamBuffer = playback.bufferMs;
        f.sinkLatency = playback.deviceMs;
        f.answerWireToFirstSample = ms(taken - *wireAt) + playback.deviceMs;

        // The two big steps of the release path again, alone.
        drawStroke();
        auto picture = board_->captureImage();
        const Clock::time_point captureStart = Clock::now();
        await(std::move(picture));
        f.boardPictureAlone = ms(Clock::now() - captureStart);
        bridges::AudioPlayer player(context_->messenger);
        const Clock::time_point playerStart = Clock::now();
        const Result<void> started = await(player.start());
        f.playerStartAlone = ms(Clock::now() - playerStart);
        const Result<void> stopped = await(player.stop(bridges::AudioPlayer::StopMode::immediately));
        if (!started || !stopped) {
            error = "the player did not start or stop: " +
                    (started ? stopped : started).error()->toString().toStdString();
            return false;
        }
        return true;
    }

private:
    void key(QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        input_->handleKeyEvent(event);
    }

    // A stroke across the board, so that each utterance carries a fresh picture.
    void drawStroke() {
        const double y = 80 + 37 * (strokes_++ % 15);
        board_->onPointerDown({.pointer = 1, .position = QPointF(100, y)});
        for (int i = 1; i <= 20; ++i) {
            board_->onPointerMove({.pointer = 1,
                                   .position = QPointF(100 + 40 * i, y + 10 * std::sin(i)),
                                   .delta = QPointF(40, 0)});
        }
        board_->onPointerUp({.pointer = 1, .position = QPointF(900, y)});
    }

    // `seconds` of a voiced tone played into the virtual microphone.
    void speak(double seconds) {
        std::string pcm(std::size_t(seconds * kRate) * 2, '\0');
        auto* samples = reinterpret_cast<std::int16_t*>(pcm.data());
        for (std::size_t i = 0; i < pcm.size() / 2; ++i)
            samples[i] = std::int16_t(9000 * std::sin(2 * M_PI * 220 * double(i) / kRate));
        PulseStream::Options options;
        options.applicationName = "orvela-bench-feed";
        options.device = "orvela_mic_feed";
        feed_ = PulseStream::create(PulseStream::Direction::playback, options, {});
        feed_->open();
        feed_->write(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size());
        feed_->finish();
    }

    std::unique_ptr<engine::Engine> engine_;
    engine::AppContext* context_ = nullptr;
    QTemporaryDir dir_;
    std::unique_ptr<devserver::DevServer> server_;
    WireTap tap_;
    SinkMonitor monitor_;
    NoCrashReports crashReporter_;
    std::unique_ptr<app::ServiceEnvironment> environment_;
    shell::ServiceRegistry registry_;
    std::unique_ptr<classroom::ClassroomController> controller_;
    std::unique_ptr<classroom::PushToTalkInput> input_;
    board::BoardController* board_ = nullptr;
    std::unique_ptr<PulseStream> feed_;
    int strokes_ = 0;
};

VoiceBench* voiceBench = nullptr;

void VoiceTurn(benchmark::State& state) {
    std::map<std::string, double> sums;
    int turns = 0;
    for (auto _ : state) {
        Figures f;
        std::string error;
        if (!voiceBench->turn(f, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(f.releaseToEndOnWire / 1000.0);
        ++turns;
        sums["1_release_to_recorder_stopped"] += f.releaseToRecorderStopped;
        sums["2_recorder_stopped_to_end_on_wire"] += f.recorderStoppedToEndOnWire;
        sums["2a_player_start_alone"] += f.playerStartAlone;
        sums["2b_board_picture_alone"] += f.boardPictureAlone;
        sums["3_release_to_end_on_wire"] += f.releaseToEndOnWire;
        sums["4_answer_wire_to_decoded"] += f.answerWireToDecoded;
        sums["5_decoded_to_server_intake"] += f.decodedToServer;
        sums["6a_server_stream_buffer"] += f.streamBuffer;
        sums["6b_server_sink_latency"] += f.sinkLatency;
        sums["7_answer_wire_to_first_sample_played"] += f.answerWireToFirstSample;
        sums["8_client_added_total"] += f.releaseToEndOnWire + f.answerWireToDecoded + f.decodedToServer;
    }
    for (const auto& [name, sum] : sums) state.counters[name + "_ms"] = sum / turns;
}
BENCHMARK(VoiceTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A null sink of the lesson audio's own format, made the default for the player's streams.
    const bench::NullSink sink(kSink, "rate=16000 channels=1");
    if (!sink.loaded()) {
        std::fprintf(stderr, "needs a running PulseAudio server (scripts/services.sh)\n");
        return 1;
    }
    qputenv("PULSE_SINK", kSink);
    // The client's data and sign-in stay in a folder of this run.
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    VoiceBench voice;
    std::string error;
    int status = 0;
    if (!voice.setUp(error)) {
        std::fprintf(stderr, "voice_latency_bench: %s\n", error.c_str());
        status = 1;
    } else {
        voiceBench = &voice;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    voice.tearDown();
    return status;
}
