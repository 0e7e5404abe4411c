// Contract tests of the lesson WebSocket: handshake checks, the one-time connection token,
// the protobuf conversation with a real spoken utterance, lesson end, take-over and every
// injected fault, seen on the wire by a raw WebSocket client.
#include "devserver/devserver_audio.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/test_support.h"

#include "chat.pb.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvela::devserver::testing {
namespace {

using mavrin::ai::Message;
constexpr int kBinary = 2;
constexpr int kText = 1;
constexpr int kClose = 8;
constexpr int kPing = 9;
constexpr int kPong = 10;

QByteArray bytesOf(const Message& message) {
    std::string out;
    message.SerializeToString(&out);
    return QByteArray::fromStdString(out);
}

QByteArray event(mavrin::ai::EventKind kind, const QString& imageDataUrl = {}) {
    Message m;
    m.mutable_event()->set_kind(kind);
    if (!imageDataUrl.isEmpty())
        (*m.mutable_event()->mutable_attributes()->mutable_fields())["imageDataUrl"].set_string_value(
            imageDataUrl.toStdString());
    return bytesOf(m);
}

QByteArray audio(const QByteArray& pcm) {
    Message m;
    m.mutable_binary()->set_kind(mavrin::ai::BINARY_KIND_AUDIO);
    m.mutable_binary()->set_data(pcm.toStdString());
    return bytesOf(m);
}

// A spoken sentence, made with espeak-ng and brought to the wire format.
QByteArray spokenUtterance() {
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", "cmn", "--stdout", QStringLiteral("老师好，今天我们一起学习加法。")});
    if (!espeak.waitForFinished(30000))
        return {};
    const auto wav = parseWav(espeak.readAllStandardOutput());
    if (!wav)
        return {};
    return toBytes(resample(wav->samples, wav->sampleRate, kWireSampleRate));
}

QString boardDataUrl() {
    QImage board(64, 48, QImage::Format_RGB32);
    board.fill(Qt::white);
    board.setPixel(10, 10, qRgb(0, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    board.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

struct Lesson {
    QString token;   // bearer token
    QString target;  // "/ws/chat/?ct=…"
};

class DevServerChatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { data_ = new QTemporaryDir(); }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    void SetUp() override {
        server_ = std::make_unique<TestServer>([](DevServerOptions& options) {
            options.dataDir = data_->path();  // one CA for the whole suite
            options.chat.pingIntervalMs = 250;
            options.chat.stallMs = 1500;
        });
    }

    TestServer& server() { return *server_; }

    Lesson lesson(const QString& phone) {
        const QString token = server().signIn(phone);
        return lessonFor(token);
    }
    Lesson lessonFor(const QString& token) {
        const auto check = server().check(token);
        QString target = QStringLiteral("/ws/chat/?ct=") + QString::fromStdString(check["connectionToken"]);
        if (check["isTrial"].get<bool>())
            target += QStringLiteral("&trial=1");
        if (check["scheduleId"].is_number())
            target += QStringLiteral("&scheduleId=%1").arg(check["scheduleId"].get<qint64>());
        return {token, target};
    }
    std::unique_ptr<RawWebSocket> open(const Lesson& l, int expectedStatus = 101) {
        auto socket = std::make_unique<RawWebSocket>(server().trustingConfiguration(), server()->port());
        EXPECT_EQ(socket->handshake(l.target, upgradeHeaders(l.token, server()->baseUrl())), expectedStatus)
            << socket->responseBody().toStdString();
        return socket;
    }
    void expectClose(RawWebSocket& socket, int code) {
        const auto frame = socket.nextOf(kClose);
        ASSERT_TRUE(frame) << "no close frame";
        EXPECT_EQ(frame->closeCode(), code);
    }
    std::optional<Message> nextMessage(RawWebSocket& socket,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto frame = socket.nextOf(kBinary, timeout);
        if (!frame)
            return std::nullopt;
        Message m;
        if (!m.ParseFromArray(frame->payload.constData(), int(frame->payload.size())))
            return std::nullopt;
        return m;
    }

    static QTemporaryDir* data_;
    std::unique_ptr<TestServer> server_;
};
QTemporaryDir* DevServerChatTest::data_ = nullptr;

TEST_F(DevServerChatTest, HandshakeChecksTokenAuthorizationOriginAndQuery) {
    const Lesson trial = lesson("13800000001");
    const QString other = server().signIn("13800000003");
    const QString origin = server()->baseUrl();
    const struct Case {
        const char* name;
        QString target;
        QString token;
        QString origin;
        int status;
    } cases[] = {
        {"no connection token", "/ws/chat/?trial=1", trial.token, origin, 403},
        {"unknown connection token", "/ws/chat/?ct=0123&trial=1", trial.token, origin, 403},
        {"no authorization", trial.target, QString(), origin, 401},
        {"another user's authorization", trial.target, other, origin, 403},
        {"foreign origin", trial.target, trial.token, "https://evil.example", 403},
        {"no origin", trial.target, trial.token, QString(), 403},
        {"trial key missing", QString(trial.target).remove("&trial=1"), trial.token, origin, 400},
        {"another path", "/ws/other/", trial.token, origin, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawWebSocket socket(server().trustingConfiguration(), server()->port());
        EXPECT_EQ(socket.handshake(c.target, upgradeHeaders(c.token, c.origin)), c.status);
        EXPECT_TRUE(
            nlohmann::json::parse(socket.responseBody().toStdString(), nullptr, false).contains("code"));
    }
    // None of the refusals used the token up; the 127.0.0.1 form of the origin is accepted too.
    RawWebSocket socket(server().trustingConfiguration(), server()->port());
    EXPECT_EQ(socket.handshake(
                  trial.target,
                  upgradeHeaders(trial.token, QStringLiteral("https://127.0.0.1:%1").arg(server()->port()))),
              101);
}

TEST_F(DevServerChatTest, ConnectionTokenIsOneTimeButSurvivesAnAbnormalDrop) {
    const Lesson trial = lesson("13800000001");
    auto first = open(trial);
    open(trial, 403);  // in use

    // A server-side failure (1011) lets the client resume with the same token.
    ASSERT_EQ(server().control("POST", "/faults/close", {{"code", 1011}}).status, 200);
    expectClose(*first, 1011);
    ASSERT_TRUE(first->waitDisconnected());
    auto resumed = open(trial);

    // The client's own orderly close spends it.
    resumed->send(kClose, QByteArray("\x13\x87", 2) + "Client Initiated");  // 4999
    expectClose(*resumed, 4999);
    ASSERT_TRUE(resumed->waitDisconnected());
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return server()->chat().sessionCount() == 0; }));
    open(trial, 403);
    open(lessonFor(trial.token));  // a fresh pre-check gives a fresh token
}

TEST_F(DevServerChatTest, SpokenUtteranceIsAnsweredWithSpeechAndBoardIsKept) {
    const QByteArray utterance = spokenUtterance();
    ASSERT_GT(utterance.size(), 16000 * 2) << "espeak-ng gave no speech";
    auto socket = open(lesson("13800000001"));
    const QString board = boardDataUrl();

    socket->send(kBinary, event(mavrin::ai::EVENT_KIND_AUDIO_START));
    for (qsizetype at = 0; at < utterance.size(); at += 3200)
        socket->send(kBinary, audio(utterance.mid(at, 3200)));
    socket->send(kBinary, event(mavrin::ai::EVENT_KIND_AUDIO_END, board));

    qsizetype answerBytes = 0;
    int chunks = 0;
    for (;;) {
        const auto m = nextMessage(*socket);
        ASSERT_TRUE(m) << "the answer stopped";
        if (m->has_binary()) {
            EXPECT_EQ(m->binary().kind(), mavrin::ai::BINARY_KIND_AUDIO);
            EXPECT_EQ(m->binary().data().size() % 2, 0u);
            answerBytes += qsizetype(m->binary().data().size());
            ++chunks;
            continue;
        }
        ASSERT_TRUE(m->has_event());
        EXPECT_EQ(m->event().kind(), mavrin::ai::EVENT_KIND_AUDIO_END);
        break;
    }
    EXPECT_GT(chunks, 3);
    EXPECT_GT(answerBytes, 16000 * 2 / 2);  // more than half a second of speech
    EXPECT_GT(voicedMilliseconds(fromBytes(utterance), kWireSampleRate), 500);

    const HttpResult shown = server().control("GET", "/board?user=13800000001");
    ASSERT_EQ(shown.status, 200);
    EXPECT_EQ(shown.body.toBase64(), board.mid(int(qstrlen("data:image/png;base64,"))).toLatin1());
}

TEST_F(DevServerChatTest, SilenceIsAnsweredWithAudioInputEmptyAndJunkIsDropped) {
    auto socket = open(lesson("13800000001"));
    socket->send(kBinary, QByteArray("\xff\xff\xff\xff", 4));  // not a Message
    socket->send(kText, "hello");                              // text is ignored

    std::vector<std::int16_t> quiet(16000 * 3 / 2);
    for (size_t i = 0; i < quiet.size(); ++i) quiet[i] = std::int16_t((i % 7) - 3);  // faint noise
    socket->send(kBinary, event(mavrin::ai::EVENT_KIND_AUDIO_START));
    const QByteArray pcm = toBytes(quiet);
    for (qsizetype at = 0; at < pcm.size(); at += 3200) socket->send(kBinary, audio(pcm.mid(at, 3200)));
    socket->send(kBinary, event(mavrin::ai::EVENT_KIND_AUDIO_END,
                                QStringLiteral("data:image/png;base64,bm90IGEgcG5n")));

    const auto m = nextMessage(*socket);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->has_error());
    EXPECT_EQ(m->error().code(), mavrin::ai::ERROR_CODE_AUDIO_INPUT_EMPTY);
    EXPECT_EQ(server().control("GET", "/board?user=1001").status, 404);  // that image did not decode
}

TEST_F(DevServerChatTest, ScheduledEndClosesWith4001) {
    ASSERT_EQ(server()
                  .control("POST", "/users/case",
                           {{"user", "13800000003"},
                            {"case", "scheduled"},
                            {"startInSeconds", -60},
                            {"durationSeconds", 600}})
                  .status,
              200);
    auto socket = open(lesson("13800000003"));
    ASSERT_EQ(server().control("POST", "/clock", {{"advanceSeconds", 600}}).status, 200);
    expectClose(*socket, 4001);
}

TEST_F(DevServerChatTest, SecondConnectionOfTheSameUserTakesOverWith3003) {
    const QString token = server().signIn("13800000001");
    auto first = open(lessonFor(token));
    auto second = open(lessonFor(token));
    expectClose(*first, 3003);
    second->send(kPing, "still here");
    const auto pong = second->nextOf(kPong);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->payload, "still here");
}

TEST_F(DevServerChatTest, InjectedCloseCodesReachTheWireExactly) {
    for (int code : {1011, 1012, 3000, 3003, 4001, 4002, 4003}) {
        SCOPED_TRACE(code);
        auto socket = open(lesson("13800000001"));
        ASSERT_EQ(server().control("POST", "/faults/close", {{"code", code}, {"user", 1001}}).status, 200);
        expectClose(*socket, code);
    }
    // 1006: the connection drops without a close frame.
    auto dropped = open(lesson("13800000001"));
    ASSERT_EQ(server().control("POST", "/faults/close", {{"code", 1006}}).status, 200);
    EXPECT_FALSE(dropped->nextOf(kClose));
    EXPECT_TRUE(dropped->waitDisconnected());

    // On the next connection instead of the current one.
    ASSERT_EQ(server().control("POST", "/faults/close", {{"code", 4002}, {"when", "next"}}).status, 200);
    auto next = open(lesson("13800000001"));
    expectClose(*next, 4002);
    EXPECT_EQ(server().control("POST", "/faults/close", {{"code", 1234}}).status, 400);
}

TEST_F(DevServerChatTest, RefusedAndStalledHandshakes) {
    const Lesson trial = lesson("13800000001");
    ASSERT_EQ(server().control("POST", "/faults/refuse", {{"count", 2}}).status, 200);
    open(trial, 503);
    open(trial, 503);
    open(trial, 101);

    const Lesson again = lessonFor(trial.token);
    ASSERT_EQ(server().control("POST", "/faults/stall", nlohmann::json::object()).status, 200);
    RawWebSocket stalled(server().trustingConfiguration(), server()->port());
    EXPECT_EQ(stalled.handshake(again.target, upgradeHeaders(again.token, server()->baseUrl()),
                                std::chrono::milliseconds(700)),
              0);
    EXPECT_TRUE(stalled.waitDisconnected());  // dropped after the stall, never answered
}

TEST_F(DevServerChatTest, RevokedTokenIsRefusedEverywhere) {
    const Lesson trial = lesson("13800000001");
    ASSERT_EQ(server().control("POST", "/revoke", {{"user", 1001}}).status, 200);
    EXPECT_EQ(server()
                  .fetch("GET", "/api/user/", {}, {{"authorization", "Token " + trial.token.toLatin1()}})
                  .status,
              401);
    open(trial, 401);
}

TEST_F(DevServerChatTest, ServerPingsAndAnswersPings) {
    auto socket = open(lesson("13800000001"));
    EXPECT_TRUE(socket->nextOf(kPing));
    socket->send(kPing, "p");
    const auto pong = socket->nextOf(kPong);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->payload, "p");
}

}  // namespace
}  // namespace orvela::devserver::testing
