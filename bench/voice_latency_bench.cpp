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
#include "devserver/devserver.h"
#include "devserver/devserver_chat.h"
#include "devserver/devserver_log.h"
#include "engine/client/plugin_registrar.h"
#include "engine/engine.h"
#include "plugins/permora/permora_plugin_c_api.h"
#include "plugins/voxlane/voxlane_plugin_c_api.h"
#include "plugins/voxlane_audio/pulse_stream.h"

#include <QApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvela;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using voxlane::PulseStream;

constexpr char kSink[] = "orvela_bench_speaker";
constexpr int kRate = 16000;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Spins the event loop until `done` or `timeout`; whether `done` held.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

template <class T>
T await(QCoro::Task<T>&& task) {
    std::optional<T> result;
    QObject context;
    QCoro::connect(std::move(task), &context, [&](T value) { result = std::move(value); });
    spinUntil([&] { return result.has_value(); }, 30s);
    return std::move(*result);
}

void await(QCoro::Task<>&& task) {
    bool done = false;
    QObject context;
    QCoro::connect(std::move(task), &context, [&] { done = true; });
    spinUntil([&] { return done; }, 30s);
}

// ---- a TCP relay that dates what passes it ---------------------------------------------------

// Sits between the client and the lesson service on loopback, forwards both ways on its own
// thread, and keeps the time and size of every read. It does not look inside (TLS).
class WireTap {
public:
    enum class Direction { up, down };  // up: client to service

    ~WireTap() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const auto& [a, b] : peers_) ::close(a);
        if (listener_ >= 0)
            ::close(listener_);
    }

    bool start(quint16 target) {
        target_ = target;
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { loop(); });
        return true;
    }
    [[nodiscard]] quint16 port() const { return port_; }

    // When `direction` first carried at least `bytes` within 5 ms, at or after `since`.
    std::optional<Clock::time_point> firstBurst(Direction direction, Clock::time_point since,
                                                std::size_t bytes) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < reads_.size(); ++i) {
            if (reads_[i].direction != direction || reads_[i].at < since)
                continue;
            std::size_t sum = 0;
            for (std::size_t j = i; j < reads_.size() && reads_[j].at - reads_[i].at < 5ms; ++j) {
                if (reads_[j].direction == direction)
                    sum += reads_[j].size;
            }
            if (sum >= bytes)
                return reads_[i].at;
        }
        return std::nullopt;
    }

private:
    struct Read {
        Direction direction;
        Clock::time_point at;
        std::size_t size;
    };

    int connectTarget() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(target_);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static bool writeAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0)
                return false;
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }

    void loop() {
        std::vector<char> buffer(1 << 16);
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const auto& [fd, peer] : peers_) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(listener_, nullptr, nullptr);
                const int service = client >= 0 ? connectTarget() : -1;
                if (service >= 0) {
                    peers_[client] = service;
                    peers_[service] = client;
                    upstream_[client] = true;
                    upstream_[service] = false;
                } else if (client >= 0) {
                    ::close(client);
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int fd = fds[i].fd;
                if (!peers_.contains(fd))
                    continue;
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                const Clock::time_point at = Clock::now();
                const int other = peers_[fd];
                if (n <= 0 || !writeAll(other, buffer.data(), std::size_t(n))) {
                    ::close(fd);
                    ::close(other);
                    peers_.erase(fd);
                    peers_.erase(other);
                    continue;
                }
                std::lock_guard lock(mutex_);
                reads_.push_back({upstream_[fd] ? Direction::up : Direction::down, at, std::size_t(n)});
            }
        }
    }

    quint16 target_ = 0;
    quint16 port_ = 0;
    int listener_ = -1;
    std::map<int, int> peers_;
    std::map<int, bool> upstream_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Read> reads_;
};

// ---- what the sound server says ----------------------------------------------------------------

// Latencies the server reports, by client application name: for playback streams (sink inputs)
// the stream's buffer plus the sink's, for recording streams (source outputs) the same on the
// source side. Asked on a private main loop.
struct ReportedLatency {
    double bufferMs = 0;  // queued in the stream, not yet taken by the device
    double deviceMs = 0;  // taken by the device (the sink or source), not yet played or read
};

std::map<std::string, ReportedLatency> reportedLatency(bool sinkInputs) {
    std::map<std::string, ReportedLatency> found;
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "orvela-bench-probe");
    bool done = false;
    pa_operation* listing = nullptr;
    struct State {
        std::map<std::string, ReportedLatency>* found;
        bool* done;
    } state{&found, &done};
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = Clock::now() + 2s;
        while (!done && Clock::now() < deadline) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(s))
                break;
            if (s == PA_CONTEXT_READY && !listing) {
                if (sinkInputs) {
                    listing = pa_context_get_sink_input_info_list(
                        context,
                        [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
                            auto* st = static_cast<State*>(userdata);
                            if (eol) {
                                *st->done = true;
                            } else if (const char* name =
                                           pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME)) {
                                (*st->found)[name] = {double(info->buffer_usec) / 1000.0,
                                                      double(info->sink_usec) / 1000.0};
                            }
                        },
                        &state);
                } else {
                    listing = pa_context_get_source_output_info_list(
                        context,
                        [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
                            auto* st = static_cast<State*>(userdata);
                            if (eol) {
                                *st->done = true;
                            } else if (const char* name =
                                           pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME)) {
                                (*st->found)[name] = {double(info->buffer_usec) / 1000.0,
                                                      double(info->source_usec) / 1000.0};
                            }
                        },
                        &state);
                }
            }
            if (pa_mainloop_iterate(loop, 0, nullptr) < 0)
                break;
            std::this_thread::sleep_for(1ms);
        }
        if (listing)
            pa_operation_unref(listing);
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return found;
}

// Hears the bench sink through its monitor, dating each read.
class SinkMonitor {
public:
    static constexpr char kName[] = "orvela-bench-monitor";

    bool open() {
        PulseStream::Options options;
        options.applicationName = kName;
        options.device = std::string(kSink) + ".monitor";
        options.bufferBytes = 160;  // 5 ms chunks
        PulseStream::Events events;
        events.opened = [this](const std::string& error) {
            std::lock_guard lock(mutex_);
            openError_ = error;
            opened_ = true;
        };
        events.captured = [this](std::string data) {
            const Clock::time_point at = Clock::now();
            std::lock_guard lock(mutex_);
            chunks_.push_back({at, std::move(data)});
        };
        stream_ = PulseStream::create(PulseStream::Direction::capture, options, std::move(events));
        stream_->open();
        spinUntil([this] {
            std::lock_guard lock(mutex_);
            return opened_;
        });
        std::lock_guard lock(mutex_);
        return opened_ && openError_.empty();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        chunks_.clear();
    }

    // When the first read that held something other than silence came from the monitor.
    std::optional<Clock::time_point> firstSound() {
        std::lock_guard lock(mutex_);
        for (const auto& chunk : chunks_) {
            const auto* samples = reinterpret_cast<const std::int16_t*>(chunk.data.data());
            if (std::any_of(samples, samples + chunk.data.size() / 2, [](std::int16_t v) { return v != 0; }))
                return chunk.at;
        }
        return std::nullopt;
    }

private:
    struct Chunk {
        Clock::time_point at;
        std::string data;
    };
    std::unique_ptr<PulseStream> stream_;
    std::mutex mutex_;
    std::vector<Chunk> chunks_;
    bool opened_ = false;
    std::string openError_;
};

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

        if (!monitor_.open()) {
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
        if (!spinUntil([&] { return controller_->connectionReady.value(); })) {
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
        if (!spinUntil([&] { return voice.state.value() == VoiceInteractorState::talking; })) {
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
        if (!spinUntil([&] { return stoppedAt.has_value(); })) {
            error = "the release did not end the recording";
            return false;
        }
        // The audio-end event with the board's picture.
        std::optional<Clock::time_point> endAt;
        if (!spinUntil([&] {
                endAt = tap_.firstBurst(WireTap::Direction::up, releasedAt, 1000);
                return endAt.has_value();
            })) {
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
        if (!spinUntil(
                [&] {
                    wireAt = tap_.firstBurst(WireTap::Direction::down, *endAt, 1);
                    return wireAt.has_value();
                },
                30s) ||
            !spinUntil([&] { return decodedAt.has_value(); })) {
            error = "no answer came";
            return false;
        }
        std::optional<Clock::time_point> heard;
        if (!spinUntil(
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
        const ReportedLatency playback = reportedLatency(true)["Orvela"];
        const ReportedLatency monitor = reportedLatency(false)[SinkMonitor::kName];
        const Clock::time_point taken =
            *heard - std::chrono::microseconds(qint64((monitor.bufferMs + monitor.deviceMs) * 1000));
        if (qEnvironmentVariableIsSet("ORVELA_BENCH_VERBOSE")) {
            std::fprintf(stderr,
                         "wire->heard %.1f ms, monitor %.1f + %.1f ms, playback stream %.1f + %.1f ms\n",
                         ms(*heard - *wireAt), monitor.bufferMs, monitor.deviceMs, playback.bufferMs,
                         playback.deviceMs);
        }
        if (!spinUntil([&] { return voice.state.value() == VoiceInteractorState::idle; }, 60s)) {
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

VoiceBench* bench = nullptr;

void VoiceTurn(benchmark::State& state) {
    std::map<std::string, double> sums;
    int turns = 0;
    for (auto _ : state) {
        Figures f;
        std::string error;
        if (!bench->turn(f, error)) {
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
    const std::string load =
        std::string("pactl load-module module-null-sink sink_name=") + kSink + " rate=16000 channels=1";
    std::string module;
    if (FILE* pactl = ::popen(load.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pactl))
            module = std::to_string(std::atoi(line));
        if (::pclose(pactl) != 0)
            module.clear();
    }
    if (module.empty()) {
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
        bench = &voice;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    voice.tearDown();
    if (std::system(("pactl unload-module " + module).c_str()) != 0)
        std::fprintf(stderr, "could not unload the sink's module %s\n", module.c_str());
    return status;
}
