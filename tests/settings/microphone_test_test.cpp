// The microphone test's states over the audio plug-in's channels (answered by the test): each
// case is a sequence of what the user and the devices do, what the test then shows, and what
// must hold after it closes whatever happened (the recorder and every player given back, the
// lesson's interruption ended, nothing of someone else's recorder touched).
#include "app/settings/microphone_test.h"

#include "app/account/api_client.h"
#include "app/shell/local_store.h"
#include "app/shell/logger.h"
#include "channels/voxlane_protocol.h"
#include "tests/account/account_stack.h"
#include "tests/bridges/fake_native.h"
#include "tests/classroom/manual_scheduler.h"
#include "tests/settings/device_report.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/test_support.h"
#include "tests/support/tls_test_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace orvela::settings {
namespace {

using codec::EncodableList;
using codec::EncodableMap;
using codec::EncodableValue;
using engine::MethodResponse;
using testing::run;
using testing::TlsTestServer;
using testing::waitUntil;
using Phase = MicrophoneTest::Phase;
using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// The fake native side answers these three plug-in channels through the handlers set up in the
// fixture.
const std::string kRecorder = voxlane_protocol::kAudioRecorderChannel;
const std::string kPlayer = voxlane_protocol::kAudioPlayerChannel;
const std::string kDevices = voxlane_protocol::kAudioDevicesChannel;
// 3 s × 16000 samples/s × 2 bytes = 96000 bytes, the amount a complete recording must write to the
// player.
constexpr int kThreeSecondsBytes = 3 * 16000 * 2;

using testing::deviceReport;

// `ms` of a loud tone, PCM16 little-endian mono at 16 kHz.
QByteArray tone(int ms) {
    // 16 samples per millisecond at 16 kHz, so tone(100) gives 1600 samples, or 3200 bytes.
    const int samples = ms * 16;
    QByteArray bytes(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        // A sine of amplitude 9000 fits well inside qint16. At 0.2 radians per sample it repeats
        // about every 31 samples.
        const auto v = static_cast<qint16>(9000 * std::sin(i * 0.2));
        // The low byte comes first, as little-endian PCM16 needs.
        bytes[2 * i] = static_cast<char>(v & 0xff);
        bytes[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
    }
    return bytes;
}

// Each value is one user or device action, carried out by perform().
enum class Do {
    open,             // the page opens (its open() is not awaited: the recorder may be held)
    retry,            // "重试"
    speak,            // `ms` of sound from the microphone, in 100 ms chunks
    record,           // "录音三秒并回放"
    playedOut,        // the speaker reports the newest player's audio played
    recordingLimit,   // the recording's time limit passes
    playbackLimit,    // the play-out's time limit passes
    unplugHeadset,    // the headset's microphone and speaker go
    releaseRecorder,  // the held native recorder start succeeds
    clearErrors,      // the plug-in stops refusing
    close,            // the page goes
};

struct Step {
    Do what;
    // Only speak reads ms.
    int ms = 0;
};

struct Expected {
    Phase phase;
    QString action;
    QString notice;
    QString microphone;
    QString speaker;
};

// The defaults describe a signed-out user, a headset present, and a recorder and player that start
// without error.
struct Case {
    const char* what;
    bool signedIn = false;
    QString chosenMicrophone = {};
    bool headset = true;
    bool holdRecorderStart = false;
    bool recorderInUse = false;  // another part of the program holds the recorder
    std::optional<MethodResponse> recorderStartError = {};
    std::optional<MethodResponse> playerStartError = {};
    std::vector<Step> steps;
    Expected expected;
    // Native recorder starts and the bytes written to the newest player.
    int recorderStarts = 1;
    int playedBytes = -1;  // -1: no player was started
};

// gtest calls this to print a parameter, so a failing case is named by its description.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.what;
}

class MicrophoneTestTest : public ::testing::TestWithParam<Case> {
protected:
    MicrophoneTestTest() {
        // Only the login target answers, with user id 7, which matches the id the chosen
        // preferences are saved under in Sequence. Every other target gets 404.
        server.setHandler([](const testing::HttpRequest& r) {
            if (r.target == "/api/auth/login/") {
                const Json user{{"id", 7},
                                {"avatarUrl", nullptr},
                                {"name", "小明"},
                                {"phone", "13800000007"},
                                {"backgroundColor", "#336699"},
                                {"clientId", "c"},
                                {"token", "tok-7"},
                                {"isBound", false},
                                {"isTrialOver", false},
                                {"lessonCount", 1},
                                {"rankTitle", nullptr}};
                return testing::HttpReply{200, "application/json", QByteArray::fromStdString(user.dump())};
            }
            return testing::HttpReply{404, {}, {}};
        });
        // The device report is built from headset each time it is asked for, so clearing headset
        // changes later reports. Other device methods succeed without a value.
        native.handle(kDevices, [this](const codec::MethodCall& call) {
            return call.method == voxlane_protocol::kListDevices
                       ? MethodResponse::success(deviceReport(headset))
                       : MethodResponse::success();
        });
        // Returning nullopt leaves the start unanswered; heldCount sees it and releaseHeld answers
        // it later. A held start is checked before a start error, so a hold wins.
        native.handle(kRecorder, [this](const codec::MethodCall& call) -> std::optional<MethodResponse> {
            if (call.method == "start" && holdRecorderStart)
                return std::nullopt;
            if (call.method == "start" && recorderStartError)
                return *recorderStartError;
            return MethodResponse::success();
        });
        // Only the player's start can fail; writeData and stop always succeed.
        native.handle(kPlayer, [this](const codec::MethodCall& call) -> std::optional<MethodResponse> {
            if (call.method == "start" && playerStartError)
                return *playerStartError;
            return MethodResponse::success();
        });
        // Each interruption stores its begin flag. Sequence expects exactly one begin followed by
        // one end.
        QObject::connect(&session, &bridges::AudioSession::interruption,
                         [this](const bridges::AudioSessionInterruptionEvent& event) {
                             interruptions.push_back(event.begin);
                         });
    }

    void capture(const QByteArray& chunk) {
        // The chunk arrives as if the native recorder had captured it. A failed ASSERT here only
        // leaves this helper.
        ASSERT_TRUE(
            native
                .callApp(kRecorder, "onDataCaptured",
                         EncodableMap{{"data", std::vector<std::uint8_t>(chunk.begin(), chunk.end())}})
                .isSuccess());
    }

    // Matching calls come back in the order they were made, so front() is the first and back() the
    // newest.
    [[nodiscard]] std::vector<const testing::FakeNative::Call*> callsOf(const std::string& channel,
                                                                        const std::string& method) const {
        std::vector<const testing::FakeNative::Call*> found;
        for (const auto& call : native.calls()) {
            if (call.channel == channel && call.call.method == method)
                found.push_back(&call);
        }
        return found;
    }
    [[nodiscard]] static std::string idOf(const testing::FakeNative::Call* call) {
        // This assumes the arguments are a map holding a string "id" and dereferences without
        // checking.
        return *call->call.arguments.getIf<EncodableMap>()->find("id")->getIf<std::string>();
    }
    // Only writes tagged with the newest start's id count, so bytes sent to earlier players are
    // ignored. For example, a full recording gives 96000, and a refused start followed by no
    // writes gives 0.
    [[nodiscard]] int bytesWrittenToNewestPlayer() const {
        const auto starts = callsOf(kPlayer, "start");
        if (starts.empty())
            return -1;
        const std::string id = idOf(starts.back());
        int bytes = 0;
        for (const auto* write : callsOf(kPlayer, "writeData")) {
            if (idOf(write) == id)
                bytes += int(write->call.arguments.getIf<EncodableMap>()
                                 ->find("data")
                                 ->getIf<std::vector<std::uint8_t>>()
                                 ->size());
        }
        return bytes;
    }

    // Each step ends by draining events, so work queued by the step settles before the next step
    // or the checks run.
    void perform(MicrophoneTest& test, const Step& step) {
        switch (step.what) {
            case Do::open:
            case Do::retry:
                // The task is kept rather than awaited, because a held recorder start would never
                // let it finish here.
                pending.push_back(test.open());
                // The user acts once the page shows the outcome, or the recorder's start is held.
                EXPECT_TRUE(waitUntil([&] {
                    // With a held start the page stays in opening, so the wait is for the held
                    // call instead of a phase change.
                    return holdRecorderStart ? native.heldCount() > 0 : test.phase.value() != Phase::opening;
                }));
                break;
            case Do::speak:
                // Sound is split into 100 ms chunks with a shorter last chunk. For example, 250 ms
                // sends 100, 100 and 50 ms.
                for (int ms = 0; ms < step.ms; ms += 100) capture(tone(std::min(100, step.ms - ms)));
                break;
            case Do::record:
                test.record();
                break;
            case Do::playedOut: {
                const auto starts = callsOf(kPlayer, "start");
                ASSERT_FALSE(starts.empty());
                // Each PCM16 mono frame is two bytes, so reporting bytes/2 frames says everything
                // written has played; 96000 bytes becomes frame 48000.
                native.callApp(
                    kPlayer, "onFrameProgress",
                    EncodableMap{{"id", idOf(starts.back())},
                                 {"framePosition", std::int64_t(bytesWrittenToNewestPlayer() / 2)}});
                break;
            }
            case Do::recordingLimit:
                // Exactly one pending timer must fire at the recording limit. Otherwise the case
                // is not where it claims to be.
                EXPECT_EQ(scheduler.fire(MicrophoneTest::kRecordingLimit), 1);
                break;
            case Do::playbackLimit:
                // The play-out limit is the recording's length plus a margin, and exactly one
                // timer must be waiting at that delay.
                EXPECT_EQ(scheduler.fire(MicrophoneTest::kRecording + MicrophoneTest::kPlaybackMargin), 1);
                break;
            case Do::unplugHeadset:
                // headset is cleared before the change event, so a device list the page asks for
                // afterwards matches it.
                headset = false;
                EXPECT_TRUE(native.callApp(kDevices, voxlane_protocol::kOnDevicesChanged, deviceReport(false))
                                .isSuccess());
                break;
            case Do::releaseRecorder:
                // The flag is cleared first, so a later start from a retry or a device change is
                // answered instead of held again.
                holdRecorderStart = false;
                native.releaseHeld(MethodResponse::success());
                break;
            case Do::clearErrors:
                // Only later starts are affected; a start already refused stays refused.
                recorderStartError.reset();
                playerStartError.reset();
                break;
            case Do::close:
                test.close();
                break;
        }
        testing::drainEvents();
    }

    // The page shares the fixture's session, recorder, fake messenger and manual scheduler, so the
    // checks can inspect them afterwards.
    std::unique_ptr<MicrophoneTest> makeTest() {
        return std::make_unique<MicrophoneTest>(MicrophoneTest::Services{
            .auth = stack.auth,
            .preferences = stack.preferences,
            .session = session,
            .recorder = recorder,
            .messenger = native.appMessenger(),
            .scheduler = scheduler,
        });
    }

    // Members are built in declaration order. The directory and server must exist before stack
    // uses them, and native before session and recorder take its messenger.
    QTemporaryDir dir;
    TlsTestServer server;
    shell::NoCrashReporter crashReporter;
    testing::AccountStack stack{dir.path(), server.baseUrl(), TlsTestServer::clientTls(), crashReporter};
    testing::FakeNative native;
    // Both limits wait until the case lets them pass.
    testing::ManualScheduler scheduler{std::chrono::seconds(1)};
    bridges::AudioSession session{native.appMessenger()};
    bridges::AudioRecorder recorder{native.appMessenger()};

    // These start from the case in Sequence, are read by the native handlers at call time, and are
    // changed by steps.
    bool headset = true;
    bool holdRecorderStart = false;
    std::optional<MethodResponse> recorderStartError;
    std::optional<MethodResponse> playerStartError;
    std::vector<bool> interruptions;
    // Open tasks live here until the fixture is destroyed.
    std::vector<QCoro::Task<>> pending;
};

TEST_P(MicrophoneTestTest, Sequence) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.what);
    headset = c.headset;
    holdRecorderStart = c.holdRecorderStart;
    recorderStartError = c.recorderStartError;
    playerStartError = c.playerStartError;
    // Saving preferences for user 7 gives the page a chosen microphone to send to the plug-in. An
    // empty choice is saved as it is.
    if (c.signedIn) {
        stack.signIn(
            account::LoginCredentials::phone(QStringLiteral("13800000007"), QStringLiteral("123456")));
        shell::Preferences chosen;
        chosen.microphoneDeviceId = c.chosenMicrophone;
        ASSERT_TRUE(run(stack.preferences.save(chosen, 7)).isOk());
    }
    // The shared recorder is started before the page exists, so the page finds it held by another
    // user.
    if (c.recorderInUse) {
        ASSERT_TRUE(run(recorder.start()).isOk());
    }
    // Calls made during setup are left out of the recorderStarts count.
    const std::size_t callsBefore = native.calls().size();

    auto test = makeTest();
    for (const Step& step : c.steps) perform(*test, step);
    // Some transitions finish only after drainEvents, so the phase is awaited rather than read
    // once.
    ASSERT_TRUE(waitUntil([&] { return test->phase.value() == c.expected.phase; }))
        << "phase " << int(test->phase.value());
    EXPECT_EQ(test->actionText(), c.expected.action);
    // The action is enabled only in listening and in unavailable, where it offers a retry.
    EXPECT_EQ(test->actionEnabled(),
              c.expected.phase == Phase::listening || c.expected.phase == Phase::unavailable);
    EXPECT_EQ(test->notice.value(), c.expected.notice);
    EXPECT_EQ(test->microphone.value(), c.expected.microphone);
    EXPECT_EQ(test->speaker.value(), c.expected.speaker);
    EXPECT_EQ(bytesWrittenToNewestPlayer(), c.playedBytes);
    int recorderStarts = 0;
    for (std::size_t i = callsBefore; i < native.calls().size(); ++i) {
        if (native.calls()[i].channel == kRecorder && native.calls()[i].call.method == "start")
            ++recorderStarts;
    }
    EXPECT_EQ(recorderStarts, c.recorderStarts);
    // The choice went to the plug-in before the recorder opened.
    if (!callsOf(kDevices, voxlane_protocol::kSelectDevices).empty()) {
        const auto* select = callsOf(kDevices, voxlane_protocol::kSelectDevices).front();
        EXPECT_EQ(*select->call.arguments.getIf<EncodableMap>()->find("input")->getIf<std::string>(),
                  c.chosenMicrophone.toStdString());
    }

    // Whatever the case left open, closing gives it all back.
    test->close();
    // A held start has to be answered before the page's stop can reach the recorder, and close
    // comes first, as in the closed-while-opening case.
    if (holdRecorderStart)
        perform(*test, {Do::releaseRecorder});
    test.reset();
    testing::drainEvents();
    // The recorder is shared, so a recorder started by someone else must still be started, and one
    // started by the page must be idle.
    EXPECT_TRUE(waitUntil([&] {
        return recorder.state() ==
               (c.recorderInUse ? bridges::AudioRecorderState::started : bridges::AudioRecorderState::idle);
    })) << "someone else's recorder is left alone, ours is stopped";
    std::set<std::string> openPlayers;
    // A refused start opened no player, so its id is not expected to be stopped.
    if (!c.playerStartError) {  // a refused start leaves nothing to stop
        for (const auto* start : callsOf(kPlayer, "start")) openPlayers.insert(idOf(start));
    }
    for (const auto* stop : callsOf(kPlayer, "stop")) openPlayers.erase(idOf(stop));
    EXPECT_TRUE(openPlayers.empty()) << "a player was never stopped";
    // Even a case that never opened the recorder must begin and end the interruption once.
    EXPECT_EQ(interruptions, (std::vector<bool>{true, false}))
        << "a lesson's turn gives way once, then may go on";
}

// The base expectation, with the built-in microphone and speaker from a report where the headset's
// microphone is not in use.
const Expected kListening{Phase::listening,
                          QStringLiteral("录音三秒并回放"),
                          {},
                          QStringLiteral("内置麦克风"),
                          QStringLiteral("内置扬声器")};
// The same, with the headset microphone chosen as mic_b.
const Expected kListeningOnHeadset{Phase::listening,
                                   QStringLiteral("录音三秒并回放"),
                                   {},
                                   QStringLiteral("USB 耳机麦克风"),
                                   QStringLiteral("内置扬声器")};
const MethodResponse kUnavailable = MethodResponse::error("DEVICE_UNAVAILABLE", "No such entity");

// The device names are kept from e, while phase, action and notice are replaced; the notice is
// empty unless given.
Expected with(Expected e, Phase phase, QString action, QString notice = {}) {
    e.phase = phase;
    e.action = std::move(action);
    e.notice = std::move(notice);
    return e;
}

// Each case is a sequence of steps and its end state. The countdown follows the audio received,
// not time: 1500 ms of tone leaves 2. A full 3000 ms starts the play-out with no playedOut step. A
// refused player leaves 0 bytes written. A recorder in use elsewhere is never started by the page,
// so recorderStarts is 0. Cases are named case0, case1 and so on by index.
INSTANTIATE_TEST_SUITE_P(
    Sequences, MicrophoneTestTest,
    ::testing::Values(
        Case{.what = "signed out: the system's devices, the level follows the microphone",
             .steps = {{Do::open}, {Do::speak, 300}},
             .expected = kListening},
        Case{.what = "signed in: the chosen microphone",
             .signedIn = true,
             .chosenMicrophone = QStringLiteral("mic_b"),
             .steps = {{Do::open}},
             .expected = kListeningOnHeadset},
        Case{.what = "the chosen microphone is missing: the default, and said so",
             .signedIn = true,
             .chosenMicrophone = QStringLiteral("mic_b"),
             .headset = false,
             .steps = {{Do::open}},
             .expected = with(kListening, Phase::listening, QStringLiteral("录音三秒并回放"),
                              QStringLiteral("所选麦克风未连接，正在使用系统默认麦克风"))},
        Case{.what = "recording counts down by the audio that came",
             .steps = {{Do::open}, {Do::record}, {Do::speak, 1500}},
             .expected = with(kListening, Phase::recording, QStringLiteral("正在录音… 2"))},
        Case{.what = "three seconds recorded are played back exactly, then it listens again",
             .steps = {{Do::open}, {Do::record}, {Do::speak, 3500}, {Do::playedOut}},
             .expected = kListening,
             .playedBytes = kThreeSecondsBytes},
        Case{.what = "while the recording plays",
             .steps = {{Do::open}, {Do::record}, {Do::speak, 3000}},
             .expected = with(kListening, Phase::playing, QStringLiteral("正在回放")),
             .playedBytes = kThreeSecondsBytes},
        Case{.what = "closed mid-recording",
             .steps = {{Do::open}, {Do::record}, {Do::speak, 1000}, {Do::close}},
             .expected = with(kListening, Phase::closed, QStringLiteral("正在打开麦克风…"))},
        Case{.what = "closed during the playback",
             .steps = {{Do::open}, {Do::record}, {Do::speak, 3000}, {Do::close}},
             .expected = with(kListening, Phase::closed, QStringLiteral("正在打开麦克风…")),
             .playedBytes = kThreeSecondsBytes},
        Case{.what = "closed while the recorder still opens: stopped once it has",
             .holdRecorderStart = true,
             .steps = {{Do::open}, {Do::close}, {Do::releaseRecorder}},
             .expected = with(kListening, Phase::closed, QStringLiteral("正在打开麦克风…"))},
        Case{.what = "the recorder cannot open: a clear error and a retry",
             .recorderStartError = kUnavailable,
             .steps = {{Do::open}},
             .expected = with(kListening, Phase::unavailable, QStringLiteral("重试"),
                              QStringLiteral("无法打开麦克风，请检查麦克风是否已连接"))},
        Case{.what = "the retry opens it once the device is there",
             .recorderStartError = kUnavailable,
             .steps = {{Do::open}, {Do::clearErrors}, {Do::retry}},
             .expected = kListening,
             .recorderStarts = 2},
        Case{.what = "the recorder is in use elsewhere: said so, and left to its user",
             .recorderInUse = true,
             .steps = {{Do::open}},
             .expected = with(kListening, Phase::unavailable, QStringLiteral("重试"),
                              QStringLiteral("麦克风正在使用中，请稍后重试")),
             .recorderStarts = 0},
        Case{.what = "no sound arrives while recording",
             .steps = {{Do::open}, {Do::record}, {Do::recordingLimit}},
             .expected = with(kListening, Phase::listening, QStringLiteral("录音三秒并回放"),
                              QStringLiteral("没有收到麦克风的声音，请检查麦克风后重试"))},
        Case{.what = "the speaker never reports the end: cut short",
             .steps = {{Do::open}, {Do::record}, {Do::speak, 3000}, {Do::playbackLimit}},
             .expected = kListening,
             .playedBytes = kThreeSecondsBytes},
        Case{.what = "the speaker cannot open",
             .playerStartError = kUnavailable,
             .steps = {{Do::open}, {Do::record}, {Do::speak, 3000}},
             .expected = with(kListening, Phase::listening, QStringLiteral("录音三秒并回放"),
                              QStringLiteral("无法回放录音，请检查扬声器")),
             .playedBytes = 0},
        Case{.what = "the chosen microphone goes mid-recording: the default opens, the recording is dropped",
             .signedIn = true,
             .chosenMicrophone = QStringLiteral("mic_b"),
             .steps = {{Do::open}, {Do::record}, {Do::speak, 1000}, {Do::unplugHeadset}},
             .expected = with(kListening, Phase::listening, QStringLiteral("录音三秒并回放"),
                              QStringLiteral("所选麦克风未连接，正在使用系统默认麦克风")),
             .recorderStarts = 2},
        Case{.what = "a device the test does not use goes: it carries on",
             .steps = {{Do::open}, {Do::record}, {Do::speak, 1000}, {Do::unplugHeadset}},
             .expected = with(kListening, Phase::recording, QStringLiteral("正在录音… 2"))}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST_F(MicrophoneTestTest, TheLevelFollowsTheMicrophoneAndThenThePlayback) {
    auto test = makeTest();
    // This is the loudest byte of the newest level frame, or 0 while there is no frame.
    const auto peak = [&] {
        const std::optional<QByteArray>& frame = test->levels.value();
        int loudest = 0;
        for (const char level : frame.value_or(QByteArray())) loudest = std::max(loudest, int(quint8(level)));
        return loudest;
    };
    perform(*test, {Do::open});
    ASSERT_TRUE(waitUntil([&] { return test->phase.value() == Phase::listening; }));
    // Listening without sound shows no level.
    EXPECT_EQ(peak(), 0);
    perform(*test, {Do::speak, 100});
    EXPECT_GT(peak(), 0);
    perform(*test, {Do::record});
    perform(*test, {Do::speak, 3000});
    // The 3000 ms of sound completes the recording, and play-out begins without any further step.
    ASSERT_EQ(test->phase.value(), Phase::playing);
    EXPECT_EQ(peak(), 0) << "the microphone's level gives way to the playback's";
    perform(*test, {Do::speak, 100});
    // Sound captured during play-out does not raise the level shown.
    EXPECT_EQ(peak(), 0) << "what the microphone hears during the playback is not shown";
    perform(*test, {Do::playedOut});
    EXPECT_TRUE(waitUntil([&] { return test->phase.value() == Phase::listening; }));
}

}  // namespace
}  // namespace orvela::settings
