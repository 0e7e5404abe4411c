/*
 * Builds a VoiceInteractor against a FakeNative whose recorder and player channels the test
 * answers, a ManualScheduler, and callbacks that only record what they are asked. SetUp installs
 * the channel handlers and an error-log sink. A test then sets the hold and error fields, calls
 * make(), and drives a turn with talk(), capture() and played(). The handlers and callbacks read
 * and write the fixture's fields through `this`, so the fixture must outlive the interactor, and
 * TearDown destroys the interactor before the log sink.
 */
#pragma once
// A VoiceInteractor over the audio plug-in's channels (answered by the test), a hand-driven tick
// and callbacks that record what they are asked.

#include "app/bridges/voxlane_exception.h"
#include "app/classroom/voice_interactor.h"
#include "app/shell/logger.h"
#include "tests/bridges/fake_native.h"
#include "tests/classroom/manual_scheduler.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvela::classroom::voice_testing {

using codec::EncodableMap;
using codec::EncodableValue;
using engine::MethodResponse;
using orvela::testing::FakeNative;
using orvela::testing::ManualScheduler;
using orvela::testing::run;
using orvela::testing::waitUntil;
using State = VoiceInteractorState;

// SetUp routes on both names, and playerId() searches the call log for the player's name.
inline const std::string kPlayer = "com.mavrin.voxlane/audio_player";
inline const std::string kRecorder = "com.mavrin.voxlane/audio_recorder";

// `samples` of a quiet tone, PCM16 little-endian; `phase` keeps successive chunks apart.
inline QByteArray tone(int samples, int phase = 0) {
    // Two bytes per sample, so zero samples give an empty array.
    QByteArray bytes(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        // An amplitude of 3000 out of the 32767 qint16 range keeps the tone quiet; for example i=5
        // with phase 0 gives 3000*sin(1.5) ≈ 2992, stored as bytes 0xB0 then 0x0B.
        const auto v = static_cast<qint16>(3000 * std::sin((i + phase) * 0.3));
        // The low byte goes first for little-endian order, and masking with 0xff also gives the
        // right two's-complement bytes for negative samples.
        bytes[2 * i] = static_cast<char>(v & 0xff);
        bytes[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
    }
    return bytes;
}

// Lets a test start finishAnswer() without awaiting it and later check whether it has completed,
// by reading the flag this task sets once the await returns.
inline QCoro::Task<> finishAndMark(VoiceInteractor* voice, bool* finished) {
    co_await voice->finishAnswer();
    *finished = true;
}

// One sendAudioChunk call as the test saw it; `sent` keeps these in call order.
struct SentChunk {
    QByteArray bytes;
    bool isFirst;
};

class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // For `start`, the hold is checked before the error, so a set hold wins over a set error;
        // any method that matches nothing answers success.
        native.handle(kRecorder, [this](const codec::MethodCall& call) -> std::optional<MethodResponse> {
            // Returning nullopt produces no MethodResponse for the start call while the hold is
            // set.
            if (call.method == "start" && holdRecorderStart)
                return std::nullopt;
            if (call.method == "start" && recorderStartError)
                return *recorderStartError;
            if (call.method == "stop" && recorderStopError)
                return *recorderStopError;
            return MethodResponse::success();
        });
        // The player handler uses the recorder's order: hold, then start error, then writeData
        // error, and otherwise success.
        native.handle(kPlayer, [this](const codec::MethodCall& call) -> std::optional<MethodResponse> {
            if (call.method == "start" && holdPlayerStart)
                return std::nullopt;
            if (call.method == "start" && playerStartError)
                return *playerStartError;
            if (call.method == "writeData" && playerWriteError)
                return *playerWriteError;
            return MethodResponse::success();
        });
        // Only error-level lines are kept, so tests can assert on errors without info or warning
        // lines getting in the way.
        logSink.emplace([this](LogLevel level, const QString& message, const QString&) {
            if (level == LogLevel::error)
                errorLines.push_back(message);
        });
    }
    void TearDown() override {
        // The interactor goes first, while the sink is still installed, so anything it logs while
        // being destroyed still lands in errorLines.
        voice.reset();
        logSink.reset();
    }

    // Each make() gets a fresh set of callbacks that record into fixture fields instead of doing
    // real work. They read connected and microphoneReady at call time, so a test may change these
    // after make().
    VoiceInteractor::Callbacks callbacks() {
        VoiceInteractor::Callbacks c;
        c.ensureConnected = [this] {
            return connected;
        };
        c.ensureMicrophone = [this]() -> QCoro::Task<bool> {
            co_return microphoneReady;
        };
        c.sendAudioChunk = [this](const QByteArray& bytes, bool isFirst) {
            sent.push_back({bytes, isFirst});
        };
        c.sendAudioEnd = [this]() -> QCoro::Task<> {
            ++audioEnds;
            co_return;
        };
        c.onAudioSessionError = [this](const Error&) {
            handlers.push_back("audioSession");
        };
        c.onRecorderStartError = [this](const Error&) {
            handlers.push_back("recorderStart");
        };
        c.onRecorderStopError = [this](const Error&) {
            handlers.push_back("recorderStop");
        };
        c.onPlayerError = [this](const Error&) {
            handlers.push_back("player");
        };
        // Only this handler keeps the error text, so a test can check which write failure reached
        // the callback.
        c.onPlayerWriteError = [this](const Error& error) {
            handlers.push_back("playerWrite: " + error->toString().toStdString());
        };
        c.onTooShort = [this] {
            handlers.push_back("tooShort");
        };
        return c;
    }

    // Replaces any previous interactor. Session, recorder and scheduler are fixture members built
    // before it and shared by every instance.
    VoiceInteractor& make() {
        voice = std::make_unique<VoiceInteractor>(session, recorder, native.appMessenger(), callbacks(),
                                                  scheduler);
        return *voice;
    }

    // Acts as the native recorder delivering `chunk` to the app, converted to the byte vector the
    // codec map carries; the call must succeed.
    void capture(const QByteArray& chunk) {
        ASSERT_TRUE(
            native
                .callApp(kRecorder, "onDataCaptured",
                         EncodableMap{{"data", std::vector<std::uint8_t>(chunk.begin(), chunk.end())}})
                .isSuccess());
    }

    // A turn recorded with `chunks` chunks of `samples` samples each, released and judged.
    void talk(int chunks, int samples) {
        // run() drives the coroutine to completion before the state is checked.
        run(voice->startTalking());
        ASSERT_EQ(voice->state.value(), State::talking);
        // A phase of i*samples continues the sine where the previous chunk stopped, so chunks
        // differ yet join smoothly; for example, 3 chunks of 160 start at phases 0, 160 and 320.
        for (int i = 0; i < chunks; ++i) capture(tone(samples, i * samples));
        run(voice->stopTalking());
    }

    [[nodiscard]] std::string playerId() const {
        // Searches newest first so the id of the latest player start wins, and returns an empty
        // string if the player was never started.
        for (auto it = native.calls().rbegin(); it != native.calls().rend(); ++it) {
            if (it->channel == kPlayer && it->call.method == "start") {
                // Expects the start call's arguments to be a map holding a string id.
                return *it->call.arguments.getIf<EncodableMap>()->find("id")->getIf<std::string>();
            }
        }
        return {};
    }
    // Reports playback progress for the current player; if none was started, an empty id is sent.
    void played(std::int64_t frames) {
        native.callApp(kPlayer, "onFrameProgress",
                       EncodableMap{{"id", playerId()}, {"framePosition", frames}});
    }

    FakeNative native;
    ManualScheduler scheduler{VoiceInteractor::kTickInterval};  // every tick waits for fire()
    bridges::AudioSession session{native.appMessenger()};
    bridges::AudioRecorder recorder{native.appMessenger()};
    std::unique_ptr<VoiceInteractor> voice;

    // ensureConnected and ensureMicrophone read these on each call.
    bool connected = true;
    bool microphoneReady = true;
    // While one of these is set, the matching start call gets no response from the handler.
    bool holdRecorderStart = false;
    bool holdPlayerStart = false;
    // When set, each of these is returned instead of success for its method.
    std::optional<MethodResponse> recorderStartError;
    std::optional<MethodResponse> recorderStopError;
    std::optional<MethodResponse> playerStartError;
    std::optional<MethodResponse> playerWriteError;

    // What the callbacks and the log sink recorded, for the tests to check.
    std::vector<SentChunk> sent;
    int audioEnds = 0;
    std::vector<std::string> handlers;
    std::vector<QString> errorLines;
    // Optional so that SetUp can install it after the handlers and TearDown can remove it after
    // the interactor.
    std::optional<orvela::testing::ScopedLogSink> logSink;
};

}  // namespace orvela::classroom::voice_testing
