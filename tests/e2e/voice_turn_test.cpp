// One whole voice turn, headless: the services as the program registers them, the real engine
// with the real audio and permission plug-ins on PulseAudio's null devices, and the local lesson
// service in-process. Speech goes into the virtual microphone, the utterance and the board's
// picture reach the service, and its synthesised answer comes out of the speaker.
#include "app/account/auth_repository.h"
#include "app/app_services.h"
#include "devserver/devserver.h"
#include "devserver/devserver_tts.h"
#include "plugins/permora/permora_plugin_c_api.h"
#include "plugins/voxlane/voxlane_plugin_c_api.h"
#include "plugins/voxlane_audio/pulse_stream.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/engine/engine_fixture.h"
#include "tests/plugins/pulse_test_support.h"
#include "tests/support/test_support.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace orvela::classroom {
namespace {

using namespace std::chrono_literals;
using orvela::testing::run;
using orvela::testing::waitUntil;
using voxlane::PulseStream;

// Root mean square of PCM16 little-endian mono.
double rms(const std::string& pcm) {
    // Reads the bytes as 16-bit samples; for samples 300 and -300 the result is sqrt((90000 +
    // 90000) / 2) = 300.
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.data());
    // An odd trailing byte is not a whole sample and is ignored.
    const std::size_t count = pcm.size() / 2;
    // Empty input returns 0 rather than dividing by zero.
    if (count == 0)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(count));
}

// The fixture wires the real engine, its audio and permission plug-ins, an in-process lesson
// service and the program's own service registration.
class VoiceTurnTest : public ::testing::Test {
protected:
    // Both required services are checked before anything is built.
    void SetUp() override {
        ORVELA_REQUIRE_SERVICE("pulseaudio");
        ORVELA_REQUIRE_SERVICE("keyring");
        // The plug-ins are registered on the engine before the services, which reach them through
        // the engine's messenger.
        VoxlanePluginCApiRegisterWithRegistrar(engine.engine->registrar("VoxlanePluginCApi"));
        PermoraPluginCApiRegisterWithRegistrar(engine.engine->registrar("PermoraPluginCApi"));

        service = std::make_unique<devserver::testing::TestServer>();
        // The fixture's TestServer is dereferenced once to reach the DevServer that the test
        // queries.
        server = &**service;

        shell::Settings settings = shell::Settings::defaults();
        settings.serviceBaseUrl = QUrl(server->baseUrl());
        // The service's own CA file is handed to the client settings as the extra CA.
        settings.extraCaCertificateFile = server->caCertificateFile();
        environment = std::make_unique<app::ServiceEnvironment>(
            app::ServiceEnvironment{settings, engine.context->messenger, crashReporter});
        app::registerServices(registry, *environment);
    }

    // Speech as the service's own voice says it, 16 kHz PCM16.
    QByteArray speech(const QString& text) {
        // Synthesises the text with the service's own voice, so the utterance is the kind of audio
        // the service hears.
        devserver::Tts tts;
        QByteArray pcm;
        bool done = false;
        // The QObject serves as the callback's context and lives only for this call.
        QObject context;
        tts.synthesize(text, &context, [&](QByteArray bytes) {
            pcm = std::move(bytes);
            done = true;
        });
        // The callback fires on the event loop, so waitUntil must keep it running; on timeout the
        // expectation fails and the returned PCM is empty.
        EXPECT_TRUE(waitUntil([&] { return done; }, 20s));
        return pcm;
    }

    orvela::testing::RunningEngine engine;
    std::unique_ptr<devserver::testing::TestServer> service;
    devserver::DevServer* server = nullptr;
    shell::NoCrashReporter crashReporter;
    std::unique_ptr<app::ServiceEnvironment> environment;
    shell::ServiceRegistry registry;
};

// A seeded account logs in, draws one stroke, speaks, and the test checks the board image at the
// service, the order of voice states and sound at the speaker.
TEST_F(VoiceTurnTest, SpeechAndTheBoardReachTheServiceAndTheAnswerIsPlayed) {
    const QString phone = QStringLiteral("13800000001");
    const qint64 userId = server->accounts().byPhone(phone)->id;
    const QByteArray utterance = speech(QStringLiteral("同学们好，今天我们学习加法。"));
    // At 16 kHz with 2 bytes per sample, 32000 bytes is one second of speech.
    ASSERT_GT(utterance.size(), 16000 * 2) << "espeak-ng gave less than a second of speech";

    auto& auth = registry.get<account::AuthRepository>();
    // The seeded password comes from the server's own options, so login uses the account the
    // service created.
    ASSERT_TRUE(run(auth.login(account::LoginCredentials::password(phone, server->options().seedPassword))));
    ClassroomController controller(app::classroomServices(registry, *environment));
    QList<UIActionType> actions;
    // Any UI action counts as a failure, and the first one is printed on failure.
    QObject::connect(&controller, &ClassroomController::actions, &controller,
                     [&](const UIAction& action) { actions << action.type; });
    QList<VoiceInteractorState> states;
    QObject::connect(&controller.voice().state, &core::ValueNotifier::changed, &controller,
                     [&] { states << controller.voice().state.value(); });
    // The turn can only start once the lesson connection reports ready.
    run(controller.initialize());
    ASSERT_TRUE(waitUntil([&] { return controller.connectionReady.value(); }, 20s));

    // One stroke on the board.
    board::BoardController& board = controller.board();
    // The viewport is set first so the stroke has an area to land in.
    board.setViewportSize(QSizeF(800, 600));
    board.onPointerDown({.pointer = 1, .position = QPointF(120, 80)});
    // Twelve moves of (25, 15) from (120, 80) end at (420, 260), the point where the pointer is
    // released.
    for (int i = 1; i <= 12; ++i) {
        board.onPointerMove(
            {.pointer = 1, .position = QPointF(120 + 25 * i, 80 + 15 * i), .delta = QPointF(25, 15)});
    }
    board.onPointerUp({.pointer = 1, .position = QPointF(420, 260)});
    // The stroke must mark the board dirty, so that a picture of it is sent with the turn.
    ASSERT_TRUE(controller.boardDirty());

    // The speaker's monitor hears whatever is played.
    orvela::testing::SpeakerMonitor monitor;
    // The monitor starts before talking, so its byte count up to the answer can be taken as a
    // baseline.
    ASSERT_TRUE(monitor.listen());
    orvela::testing::EventLog log;

    // Press, speak into the virtual microphone, release.
    run(controller.voice().startTalking());
    ASSERT_EQ(controller.voice().state.value(), VoiceInteractorState::talking);
    // The flag is set from the stream's drained event through the event log, and read under the
    // log's waitFor.
    bool fed = false;
    PulseStream::Options feedOptions;
    feedOptions.device = "orvela_mic_feed";
    PulseStream::Events feedEvents;
    feedEvents.drained = [&] {
        log.update([&] { fed = true; });
    };
    auto feed = PulseStream::create(PulseStream::Direction::playback, feedOptions, std::move(feedEvents));
    feed->open();
    // The utterance is written into the microphone feed device as playback, which the recorder
    // then hears as input.
    feed->write(reinterpret_cast<const std::uint8_t*>(utterance.constData()), std::size_t(utterance.size()));
    // finish marks the end of the stream, and the drained event follows when all written audio has
    // been played.
    feed->finish();
    ASSERT_TRUE(log.waitFor([&] { return fed; }, 20s));
    // 16 kHz PCM16 is 32 bytes per millisecond, so 96000 bytes give 3000 ms.
    const auto spoken = std::chrono::milliseconds(utterance.size() / 32);
    // The recorder's elapsed time must reach the utterance length before stopping, or the end of
    // the speech would be cut off.
    ASSERT_TRUE(waitUntil([&] { return controller.voice().elapsed.value() >= spoken; }, 10s));
    feed->close();
    // Only bytes heard after this point are measured as the answer.
    const std::size_t heardBeforeAnswer = monitor.heardBytes();
    // The level before the answer goes into the failure message, so a noisy baseline can be told
    // apart from a silent speaker.
    const double silenceLevel = rms(monitor.heard());
    run(controller.voice().stopTalking());
    // Stopping hands the turn to the service and enters the responding state.
    EXPECT_EQ(controller.voice().state.value(), VoiceInteractorState::responding);

    // The service answers; the turn ends when its answer has been played out.
    ASSERT_TRUE(
        waitUntil([&] { return controller.voice().state.value() == VoiceInteractorState::idle; }, 60s));
    EXPECT_TRUE(actions.isEmpty()) << toString(actions.value(0)).toStdString();
    // Only transitions are recorded, so the list is the exact path of one turn.
    EXPECT_EQ(states,
              (QList<VoiceInteractorState>{VoiceInteractorState::talking, VoiceInteractorState::processing,
                                           VoiceInteractorState::responding, VoiceInteractorState::idle}));

    // The service keeps the last board picture per user, which shows the picture travelled with
    // the utterance.
    const std::optional<QByteArray> png = server->chat().lastBoardImage(userId);
    ASSERT_TRUE(png) << "the board picture did not reach the service";
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(*png, "PNG"));
    EXPECT_GT(picture.width(), 100);
    // Sending the picture clears the dirty flag.
    EXPECT_FALSE(controller.boardDirty());

    // 16000 more bytes must arrive after the baseline before the answer is judged.
    ASSERT_TRUE(monitor.waitForBytes(heardBeforeAnswer + 16000));
    monitor.close();
    const std::string answer = monitor.heard(heardBeforeAnswer);
    // 300 is the threshold for sound on the PCM16 scale.
    EXPECT_GT(rms(answer), 300.0) << "the speaker stayed silent (before the answer: " << silenceLevel << ")";
    EXPECT_TRUE(board.enabled());

    // The controller is disposed inside the test, while the registry and service it uses still
    // exist.
    controller.dispose();
}

}  // namespace
}  // namespace orvela::classroom
