// Contract tests of the lesson WebSocket: handshake checks, an open lesson, the one-time
// connection token, the protobuf conversation with a real spoken utterance and what a real
// service sends around it, lesson end, take-over, sign-out elsewhere, pings, and every injected
// fault, seen on the wire by a raw WebSocket client.
#include "devserver/devserver_audio.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/test_support.h"

#include "devserver/proto/chat.pb.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace orvela::devserver::testing {
namespace {

using wire::Message;
// WebSocket opcodes as RFC 6455 numbers them, matched against what the raw client reads.
constexpr int kBinary = 2;
constexpr int kText = 1;
constexpr int kClose = 8;
constexpr int kPing = 9;
constexpr int kPong = 10;

// Serializes a protobuf Message into the payload of a binary frame.
QByteArray bytesOf(const Message& message) {
    std::string out;
    message.SerializeToString(&out);
    return QByteArray::fromStdString(out);
}

// An event of `kind`; the image is carried in the event's attributes under "imageDataUrl" and left
// out when empty.
QByteArray event(wire::EventKind kind, const QString& imageDataUrl = {}) {
    Message m;
    m.mutable_event()->set_kind(kind);
    if (!imageDataUrl.isEmpty())
        (*m.mutable_event()->mutable_attributes()->mutable_fields())["imageDataUrl"].set_string_value(
            imageDataUrl.toStdString());
    return bytesOf(m);
}

// Wraps raw PCM in a binary message of the audio kind.
QByteArray audio(const QByteArray& pcm) {
    Message m;
    m.mutable_binary()->set_kind(wire::BINARY_KIND_AUDIO);
    m.mutable_binary()->set_data(pcm.toStdString());
    return bytesOf(m);
}

// A spoken sentence, made with espeak-ng and brought to the wire format.
QByteArray spokenUtterance() {
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", "cmn", "--stdout", QStringLiteral("老师好，今天我们一起学习加法。")});
    // Returns an empty array when espeak-ng does not finish or its output is not a readable WAV,
    // so callers check the size.
    if (!espeak.waitForFinished(30000))
        return {};
    const auto sound = readSound(espeak.readAllStandardOutput());
    if (!sound)
        return {};
    return toBytes(resample(sound->samples, sound->sampleRate, kWireSampleRate));
}

QString boardDataUrl() {
    // A 64x48 white PNG with one black pixel, given as a data URL, so the stored board can be
    // compared byte for byte.
    QImage board(64, 48, QImage::Format_RGB32);
    board.fill(Qt::white);
    board.setPixel(10, 10, qRgb(0, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    board.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A second and a half of a loud tone: speech by energy, without waiting for espeak-ng.
QByteArray loudTone() {
    // 24000 samples at 0.12 radians per sample: about 306 Hz at the wire rate, peaking at 6000,
    // well above the silence level.
    std::vector<std::int16_t> tone(16000 * 3 / 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = std::int16_t(6000 * std::sin(double(i) * 0.12));
    return toBytes(tone);
}

// What a handshake needs: the bearer token and the path with its query.
struct Lesson {
    QString token;   // bearer token
    QString target;  // "/ws/chat/?ct=…"
};

class DevServerChatTest : public ::testing::Test {
protected:
    // One temporary data directory for the whole suite, so the CA and the sessions file outlast
    // the restarts within a test.
    static void SetUpTestSuite() { data_ = new QTemporaryDir(); }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    // Each test gets a fresh service on the suite's shared data.
    void SetUp() override { start(); }
    // Starts the service on the suite's data, its clock `clockOffsetMs` from the system's.
    void start(qint64 clockOffsetMs = 0) {
        server_ = std::make_unique<TestServer>([clockOffsetMs](DevServerOptions& options) {
            options.dataDir = data_->path();  // one CA for the whole suite
            options.clockOffsetMs = clockOffsetMs;
            // Pings every 250 ms, so ping and pong tests finish within a few seconds.
            options.chat.pingIntervalMs = 250;
            options.chat.pongTimeoutMs = 0;  // the raw client answers pings only while it reads
            options.chat.stallMs = 1500;
        });
    }

    TestServer& server() { return *server_; }

    Lesson lesson(const QString& phone) {
        // Signs in with the phone number, then runs the pre-check for that token.
        const QString token = server().signIn(phone);
        return lessonFor(token);
    }
    Lesson lessonFor(const QString& token) {
        const auto check = server().check(token);
        // Builds the target from the pre-check: always "ct=", then "&trial=1" for a trial and
        // "&scheduleId=N" when the check gives a numeric id.
        QString target = QStringLiteral("/ws/chat/?ct=") + QString::fromStdString(check["connectionToken"]);
        if (check["isTrial"].get<bool>())
            target += QStringLiteral("&trial=1");
        if (check["scheduleId"].is_number())
            target += QStringLiteral("&scheduleId=%1").arg(check["scheduleId"].get<qint64>());
        return {token, target};
    }
    std::unique_ptr<RawWebSocket> open(const Lesson& l, int expectedStatus = 101) {
        // Expects 101 Switching Protocols by default and prints the refusal's body otherwise; the
        // socket is returned even when refused, and it stays open only while the caller holds it.
        auto socket = std::make_unique<RawWebSocket>(server().trustingConfiguration(), server()->port());
        EXPECT_EQ(socket->handshake(l.target, upgradeHeaders(l.token, server()->baseUrl())), expectedStatus)
            << socket->responseBody().toStdString();
        return socket;
    }
    // The handshake is refused with `status` and the error body's `code`.
    void expectRefused(const Lesson& l, int status, const char* code) {
        RawWebSocket socket(server().trustingConfiguration(), server()->port());
        // A raw socket that lives only for this check, refused with `status` and the body's
        // `code`.
        EXPECT_EQ(socket.handshake(l.target, upgradeHeaders(l.token, server()->baseUrl())), status);
        EXPECT_EQ(
            nlohmann::json::parse(socket.responseBody().toStdString(), nullptr, false).value("code", ""),
            code);
    }
    void expectClose(RawWebSocket& socket, int code) {
        // Waits for a close frame and compares the status code it carries.
        const auto frame = socket.nextOf(kClose);
        ASSERT_TRUE(frame) << "no close frame";
        EXPECT_EQ(frame->closeCode(), code);
    }
    std::optional<Message> nextMessage(RawWebSocket& socket,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        // Gives nullopt both on timeout and when the payload does not parse as a Message, so a
        // malformed frame ends reading like silence.
        const auto frame = socket.nextOf(kBinary, timeout);
        if (!frame)
            return std::nullopt;
        Message m;
        if (!m.ParseFromArray(frame->payload.constData(), int(frame->payload.size())))
            return std::nullopt;
        return m;
    }

    void say(RawWebSocket& socket, const QByteArray& pcm, const QString& imageDataUrl = {}) {
        // Each audio message carries 3200 bytes, i.e. 1600 samples or 100 ms at 16 kHz; e.g.
        // loudTone's 48000 bytes go out as 15 chunks between the start and end events.
        socket.send(kBinary, event(wire::EVENT_KIND_AUDIO_START));
        for (qsizetype at = 0; at < pcm.size(); at += 3200) socket.send(kBinary, audio(pcm.mid(at, 3200)));
        socket.send(kBinary, event(wire::EVENT_KIND_AUDIO_END, imageDataUrl));
    }

    // An answer as the client sees it: "audio" for a run of audio messages, "event N" and
    // "error N" for the others, up to and including the end of audio and what follows it.
    QStringList answerOf(RawWebSocket& socket, qsizetype* audioBytes = nullptr) {
        QStringList seen;
        for (;;) {
            // Once "event 2" (end of audio) has arrived, only 1.5 s is given for what follows;
            // before that, up to 30 s for the answer to be made.
            const auto m = nextMessage(socket, seen.contains("event 2") ? std::chrono::milliseconds(1500)
                                                                        : std::chrono::milliseconds(30000));
            if (!m)
                return seen;
            if (m->has_binary()) {
                if (audioBytes)
                    *audioBytes += qsizetype(m->binary().data().size());
                // A run of consecutive audio messages is listed once as "audio"; `audioBytes`
                // still counts every one.
                if (seen.isEmpty() || seen.back() != "audio")
                    seen << "audio";
            } else if (m->has_event()) {
                seen << QStringLiteral("event %1").arg(int(m->event().kind()));
            } else if (m->has_error()) {
                // The reason is cut at its first colon, so only the leading code word is compared.
                seen << QStringLiteral("error %1 %2")
                            .arg(int(m->error().code()))
                            .arg(QString::fromStdString(m->error().reason()).section(u':', 0, 0));
            }
        }
    }

    // `data_` is shared by every test in the suite; `server_` is replaced whenever a test restarts
    // the service.
    static QTemporaryDir* data_;
    std::unique_ptr<TestServer> server_;
};
QTemporaryDir* DevServerChatTest::data_ = nullptr;

// Each refused handshake must answer with a JSON body that has a "code".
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
    // A new raw socket for each case, so a refusal cannot leave state on the connection.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawWebSocket socket(server().trustingConfiguration(), server()->port());
        EXPECT_EQ(socket.handshake(c.target, upgradeHeaders(c.token, c.origin)), c.status);
        EXPECT_TRUE(
            nlohmann::json::parse(socket.responseBody().toStdString(), nullptr, false).contains("code"));
    }
    // None of the refusals used the token up; the 127.0.0.1 form of the origin is accepted too.
    RawWebSocket socket(server().trustingConfiguration(), server()->port());
    // The trial's own connection token is reused after eight refusals and still opens.
    EXPECT_EQ(socket.handshake(
                  trial.target,
                  upgradeHeaders(trial.token, QStringLiteral("https://127.0.0.1:%1").arg(server()->port()))),
              101);
}

TEST_F(DevServerChatTest, ConnectionTokenIsOneTimeButSurvivesAnAbnormalDrop) {
    const Lesson trial = lesson("13800000001");
    // The first connection takes the token; a second with the same target is refused while it is
    // live.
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
    // Waits for the server to forget the session first, so the 403 below comes from the spent
    // token and not from a connection still in use.
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return server()->chat().sessionCount() == 0; }));
    open(trial, 403);
    open(lessonFor(trial.token));  // a fresh pre-check gives a fresh token
}

TEST_F(DevServerChatTest, AConnectionDroppedWithoutACloseFrameResumesWithItsToken) {
    const Lesson trial = lesson("13800000001");
    auto first = open(trial);
    // Waits for the greeting before the drop, so the drop hits a connection the server has
    // registered.
    ASSERT_TRUE(first->nextOf(kText));  // the greeting: the server has taken the connection in
    first->drop();
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return server()->chat().sessionCount() == 0; }));
    auto resumed = open(trial);
    ASSERT_TRUE(resumed->nextOf(kText));
    resumed->drop();
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return server()->chat().sessionCount() == 0; }));
    open(trial);  // as often as the network drops
}

TEST_F(DevServerChatTest, ALessonOpenWhenTheServiceStoppedResumesHoweverOldItsToken) {
    const Lesson trial = lesson("13800000001");
    auto live = open(trial);
    const QString unusedToken = server().signIn("13800000003");
    const Lesson unused = lessonFor(unusedToken);  // scheduled a minute ahead: never opened

    // Stops the service; the live socket sees the disconnect without a close frame.
    server_.reset();
    ASSERT_TRUE(live->waitDisconnected());
    start(11 * 60 * 1000);  // back eleven minutes later: past the first use's ten minutes
    open(trial);
    expectRefused(unused, 403, "CONNECTION_TOKEN_INVALID");  // a first use still has its time limit
}

TEST_F(DevServerChatTest, OriginsAreComparedAsAddresses) {
    // Scheme and host are compared without regard to case, and a bare trailing slash is accepted;
    // a different scheme, a missing or other port, another host, a user part, a path, or "null" is
    // refused.
    const QString port = QString::number(server()->port());
    const struct {
        QString origin;
        int status;
    } cases[] = {
        {"https://localhost:" + port, 101},
        {"https://LOCALHOST:" + port, 101},
        {"https://LocalHost:" + port + "/", 101},
        {"https://127.0.0.1:" + port, 101},
        {"https://[::1]:" + port, 101},
        {"HTTPS://localhost:" + port, 101},
        {"http://localhost:" + port, 403},
        {"https://localhost", 403},
        {"https://localhost:1", 403},
        {"https://localhost.example:" + port, 403},
        {"https://user@localhost:" + port, 403},
        {"https://localhost:" + port + "/ws/", 403},
        {"null", 403},
    };
    const QString token = server().signIn("13800000001");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.toStdString());
        // A fresh pre-check for each case, so each handshake goes with a token of its own.
        const Lesson trial = lessonFor(token);
        RawWebSocket socket(server().trustingConfiguration(), server()->port());
        EXPECT_EQ(socket.handshake(trial.target, upgradeHeaders(trial.token, c.origin)), c.status);
    }
}

TEST_F(DevServerChatTest, ARestartKeepsSignInsAndLetsAnOpenLessonResume) {
    const Headers json = {{"content-type", "application/json"}};
    const auto bearer = [](const QString& token) {
        return Headers{{"authorization", "Token " + token.toLatin1()}};
    };
    // Someone new, signed in with a code, and a trial lesson in progress.
    ASSERT_EQ(server().fetch("POST", "/api/auth/otc/", R"({"phone":"13912340001"})", json).status, 200);
    const std::string code = server().control("GET", "/code?phone=13912340001").json()["code"];
    const auto newcomer =
        server()
            .fetch("POST", "/api/auth/login/",
                   QByteArray::fromStdString(
                       nlohmann::json{{"type", "phone"}, {"phone", "13912340001"}, {"code", code}}.dump()),
                   json)
            .json();
    ASSERT_TRUE(newcomer.contains("token")) << newcomer.dump();
    const Lesson trial = lesson("13800000001");
    const auto before = server().fetch("GET", "/api/user/", {}, bearer(trial.token)).json();
    auto live = open(trial);
    // Kept to show the control secret is replaced at the next start.
    const QByteArray controlSecret = server()->controlAuthorization();

    // Stopped: the lesson ends without a close frame. Started again on the same data.
    server_.reset();
    ASSERT_TRUE(live->waitDisconnected());
    // Starts the service again on the same data directory.
    SetUp();
    EXPECT_NE(server()->controlAuthorization(), controlSecret);  // a new one at every start

    const HttpResult me = server().fetch("GET", "/api/user/", {}, bearer(trial.token));
    ASSERT_EQ(me.status, 200) << me.body.toStdString();
    // Phone 13800000001 is user 1001 here, as in the control calls below, and keeps its clientId
    // across the restart.
    EXPECT_EQ(me.json()["id"], 1001);
    EXPECT_EQ(me.json()["clientId"], before["clientId"]);
    const HttpResult again =
        server().fetch("GET", "/api/user/", {}, bearer(QString::fromStdString(newcomer["token"])));
    ASSERT_EQ(again.status, 200) << again.body.toStdString();
    EXPECT_EQ(again.json()["id"], newcomer["id"]);
    EXPECT_EQ(again.json()["name"], newcomer["name"]);
    auto resumed = open(trial);  // with the connection token of the pre-check before the restart

    // What was revoked stays revoked across a restart.
    ASSERT_EQ(server().control("POST", "/revoke", {{"user", 1001}}).status, 200);
    // Closes the live lesson before the service stops.
    resumed.reset();
    server_.reset();
    SetUp();
    EXPECT_EQ(server().fetch("GET", "/api/user/", {}, bearer(trial.token)).status, 401);
    open(trial, 401);

    // A sessions file that cannot be read is kept aside, and the service starts without it.
    const QString sessions = QDir(data_->path()).filePath(QStringLiteral("sessions.json"));
    // Each content is wrong in its own way: a field of the wrong type, a non-numeric id key, a
    // partial set of maps, and text that is not JSON.
    const QByteArray unreadable[] = {
        "{\"registered\": 7}",
        R"({"registered": [], "clientIds": {"not-a-number": "x"}, "tokens": {}, "connectionTokens": {}})",
        R"({"registered": [{"id": 2001, "phone": "13912340001", "name": "n"}], "clientIds": {"1001": 5}})",
        "not JSON at all",
    };
    for (const QByteArray& content : unreadable) {
        SCOPED_TRACE(content.toStdString());
        server_.reset();
        QDir data(data_->path());
        // Removes files set aside in earlier rounds, so exactly one is found afterwards.
        for (const QString& old : data.entryList({QStringLiteral("sessions.json.unreadable-*")}))
            ASSERT_TRUE(data.remove(old));
        {
            QFile file(sessions);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        }
        SetUp();
        const QStringList aside = data.entryList({QStringLiteral("sessions.json.unreadable-*")});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(data.filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), content);
        EXPECT_EQ(server().fetch("GET", "/api/user/", {}, bearer(trial.token)).status, 401);
        EXPECT_EQ(
            server().fetch("GET", "/api/user/", {}, bearer(QString::fromStdString(newcomer["token"]))).status,
            401);  // nothing of a half-read file is taken
        // Sign-in still works on the fresh state and gives a 40-character token.
        EXPECT_EQ(server().signIn("13800000001").size(), 40);
    }
}

TEST_F(DevServerChatTest, SpokenUtteranceIsAnsweredWithSpeechAndBoardIsKept) {
    const QByteArray utterance = spokenUtterance();
    // More than 32000 bytes: over one second of 16-bit speech at 16 kHz.
    ASSERT_GT(utterance.size(), 16000 * 2) << "espeak-ng gave no speech";
    auto socket = open(lesson("13800000001"));
    const QString board = boardDataUrl();

    // A real service greets with a text frame first.
    const auto greeting = socket->next();
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->opcode, kText);
    // The greeting is JSON whose "type" is "hello".
    EXPECT_EQ(nlohmann::json::parse(greeting->payload.toStdString(), nullptr, false).value("type", ""),
              "hello");

    say(*socket, utterance, board);
    qsizetype answerBytes = 0;
    // Audio start, the answer's text as an event kind the contract does not know, the audio, its
    // end, and the response-completed event.
    EXPECT_EQ(answerOf(*socket, &answerBytes),
              (QStringList{"event 1", QStringLiteral("event %1").arg(kTranscriptEventKind), "audio",
                           "event 2", "event 3"}));
    EXPECT_GT(answerBytes, 16000 * 2 / 2);  // more than half a second of speech
    // An even byte count: the answer holds only whole 16-bit samples.
    EXPECT_EQ(answerBytes % 2, 0);
    // The input itself is speech by energy, so the answer is not owed to a quiet utterance.
    EXPECT_GT(voicedMilliseconds(fromBytes(utterance), kWireSampleRate), 500);

    // The audio as it arrived, for tests that check where it came from.
    const HttpResult heard = server().control("GET", "/utterance?user=13800000001");
    ASSERT_EQ(heard.status, 200);
    EXPECT_EQ(heard.body, utterance);

    const HttpResult shown = server().control("GET", "/board?user=13800000001");
    ASSERT_EQ(shown.status, 200);
    // The stored board is the decoded PNG; its base64 must equal the data URL after its prefix.
    EXPECT_EQ(shown.body.toBase64(), board.mid(int(qstrlen("data:image/png;base64,"))).toLatin1());
}

TEST_F(DevServerChatTest, WhatARealServiceSendsBesidesTheAnswerCanBeSwitchedOff) {
    const struct Case {
        const char* name;
        nlohmann::json behaviour;
        bool greeting;
        QStringList answer;
    } cases[] = {
        {"default",
         nlohmann::json::object(),
         true,
         {"event 1", QStringLiteral("event %1").arg(kTranscriptEventKind), "audio", "event 2", "event 3"}},
        {"all off",
         {{"greeting", false},
          {"audioStartEvent", false},
          {"responseCompletedEvent", false},
          {"unknownEvents", false}},
         false,
         {"audio", "event 2"}},
        {"only the unknown event",
         {{"unknownEvents", true}},
         false,
         {QStringLiteral("event %1").arg(kTranscriptEventKind), "audio", "event 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings are not reset between cases, so order matters: the third case sets only
        // unknownEvents, and everything else stays off from the second.
        const HttpResult set = server().control("POST", "/behaviour", c.behaviour);
        ASSERT_EQ(set.status, 200) << set.body.toStdString();
        auto socket = open(lesson("13800000001"));
        say(*socket, loudTone());
        EXPECT_EQ(answerOf(*socket), c.answer);
        // Whether a text frame came first: the socket still holds every frame read past.
        auto other = open(lesson("13800000001"));
        // The new connection takes the first one over; a text frame within a second shows whether
        // a greeting is sent.
        const auto first = other->next(std::chrono::milliseconds(1000));
        EXPECT_EQ(first && first->opcode == kText, c.greeting);
    }
    // A non-boolean value and an unknown key are each refused with 400.
    EXPECT_EQ(server().control("POST", "/behaviour", {{"greeting", "yes"}}).status, 400);
    EXPECT_EQ(server().control("POST", "/behaviour", {{"colour", true}}).status, 400);
    // Still on from the last case.
    EXPECT_EQ(server().control("GET", "/behaviour").json()["unknownEvents"], true);
}

TEST_F(DevServerChatTest, FailedSpeechSynthesisIsAClearErrorThatStillEndsTheAnswer) {
    auto socket = open(lesson("13800000001"));
    ASSERT_EQ(server().control("POST", "/faults/tts", {{"fail", true}}).status, 200);
    say(*socket, loudTone());
    // Error code 0 with reason TTS_FAILED, then the end-of-audio event, with no audio in between.
    EXPECT_EQ(answerOf(*socket), (QStringList{"error 0 TTS_FAILED", "event 2"}));

    ASSERT_EQ(server().control("POST", "/faults/tts", {{"fail", false}}).status, 200);
    say(*socket, loudTone());
    // Cleared on the same socket: the next answer has speech again.
    EXPECT_TRUE(answerOf(*socket).contains("audio"));
    // A body without "fail" is refused.
    EXPECT_EQ(server().control("POST", "/faults/tts", nlohmann::json::object()).status, 400);
}

TEST_F(DevServerChatTest, SilenceIsAnsweredWithAudioInputEmptyAndJunkIsDropped) {
    EXPECT_EQ(server().control("GET", "/utterance?user=1001").status, 404);  // nothing said yet
    auto socket = open(lesson("13800000001"));
    socket->send(kBinary, QByteArray("\xff\xff\xff\xff", 4));  // not a Message
    socket->send(kText, "hello");                              // text is ignored

    std::vector<std::int16_t> quiet(16000 * 3 / 2);
    // Values from -3 to 3, far below the speech level.
    for (size_t i = 0; i < quiet.size(); ++i) quiet[i] = std::int16_t((i % 7) - 3);  // faint noise
    socket->send(kBinary, event(wire::EVENT_KIND_AUDIO_START));
    const QByteArray pcm = toBytes(quiet);
    for (qsizetype at = 0; at < pcm.size(); at += 3200) socket->send(kBinary, audio(pcm.mid(at, 3200)));
    socket->send(kBinary,
                 event(wire::EVENT_KIND_AUDIO_END, QStringLiteral("data:image/png;base64,bm90IGEgcG5n")));

    // The first message back is the error, so the junk and text frames before it produced no
    // answer.
    const auto m = nextMessage(*socket);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->has_error());
    EXPECT_EQ(m->error().code(), wire::ERROR_CODE_AUDIO_INPUT_EMPTY);
    EXPECT_EQ(server().control("GET", "/board?user=1001").status, 404);  // that image did not decode
    // Even silent input is stored, exactly as sent.
    EXPECT_EQ(server().control("GET", "/utterance?user=1001").body, pcm);
}

TEST_F(DevServerChatTest, ScheduledEndClosesWith4001) {
    // A lesson that began 60 s ago and runs 600 s.
    ASSERT_EQ(server()
                  .control("POST", "/users/case",
                           {{"user", "13800000003"},
                            {"case", "scheduled"},
                            {"startInSeconds", -60},
                            {"durationSeconds", 600}})
                  .status,
              200);
    auto socket = open(lesson("13800000003"));
    // Moves the service clock past the lesson's end; the live socket closes with 4001.
    ASSERT_EQ(server().control("POST", "/clock", {{"advanceSeconds", 600}}).status, 200);
    expectClose(*socket, 4001);
}

TEST_F(DevServerChatTest, SecondConnectionOfTheSameUserTakesOverWith3003) {
    const QString token = server().signIn("13800000001");
    auto first = open(lessonFor(token));
    // A new pre-check for the same user; its connection closes the first with 3003.
    auto second = open(lessonFor(token));
    expectClose(*first, 3003);
    // The new connection is still served: a ping comes back as a pong with the same payload.
    second->send(kPing, "still here");
    const auto pong = second->nextOf(kPong);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->payload, "still here");
}

TEST_F(DevServerChatTest, InjectedCloseCodesReachTheWireExactly) {
    for (int code : {1011, 1012, 3000, 3003, 4001, 4002, 4003}) {
        SCOPED_TRACE(code);
        auto socket = open(lesson("13800000001"));
        // Aimed at user 1001, the user of each new lesson here.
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
    // A code outside the supported set is refused.
    EXPECT_EQ(server().control("POST", "/faults/close", {{"code", 1234}}).status, 400);
}

TEST_F(DevServerChatTest, RefusedAndStalledHandshakes) {
    const Lesson trial = lesson("13800000001");
    // The next two handshakes answer 503; the third, with the same target, opens.
    ASSERT_EQ(server().control("POST", "/faults/refuse", {{"count", 2}}).status, 200);
    open(trial, 503);
    open(trial, 503);
    open(trial, 101);

    const Lesson again = lessonFor(trial.token);
    ASSERT_EQ(server().control("POST", "/faults/stall", nlohmann::json::object()).status, 200);
    RawWebSocket stalled(server().trustingConfiguration(), server()->port());
    // The handshake gets no answer within 700 ms, shown as status 0.
    EXPECT_EQ(stalled.handshake(again.target, upgradeHeaders(again.token, server()->baseUrl()),
                                std::chrono::milliseconds(700)),
              0);
    EXPECT_TRUE(stalled.waitDisconnected());  // dropped after the stall, never answered
}

TEST_F(DevServerChatTest, RevokedTokenClosesTheLiveLessonAndIsRefusedEverywhere) {
    const Lesson trial = lesson("13800000001");
    auto live = open(trial);
    // Revoking user 1001 closes the live socket with 3000.
    ASSERT_EQ(server().control("POST", "/revoke", {{"user", 1001}}).status, 200);
    expectClose(*live, 3000);
    EXPECT_EQ(server()
                  .fetch("GET", "/api/user/", {}, {{"authorization", "Token " + trial.token.toLatin1()}})
                  .status,
              401);
    open(trial, 401);
}

TEST_F(DevServerChatTest, SigningInElsewhereEndsTheEarlierSession) {
    const Lesson first = lesson("13800000001");
    // Signing in again with the same phone revokes the earlier token.
    auto live = open(first);
    const QString elsewhere = server().signIn("13800000001");
    expectClose(*live, 3000);
    EXPECT_EQ(server()
                  .fetch("GET", "/api/user/", {}, {{"authorization", "Token " + first.token.toLatin1()}})
                  .status,
              401);
    open(lessonFor(elsewhere));
}

TEST_F(DevServerChatTest, ASuspendedUserIsClosedWith3000AndRefusedWith403) {
    const QString token = server().signIn("13800000001");
    auto live = open(lessonFor(token));
    // Pre-checked before the suspension, to show the refusal comes from the suspension and not
    // from the token.
    const Lesson next = lessonFor(token);
    ASSERT_EQ(server().control("POST", "/users/forbid", {{"user", 1001}, {"forbidden", true}}).status, 200);
    expectClose(*live, 3000);
    open(next, 403);
    const HttpResult check =
        server().fetch("GET", "/api/ws/chat/check/", {}, {{"authorization", "Token " + token.toLatin1()}});
    EXPECT_EQ(check.status, 403);
    EXPECT_EQ(check.json().value("code", ""), "PERMISSION_DENIED");

    // Once the suspension is lifted, the same target opens, so the earlier refusal did not spend
    // its token.
    ASSERT_EQ(server().control("POST", "/users/forbid", {{"user", 1001}, {"forbidden", false}}).status, 200);
    open(next);
}

TEST_F(DevServerChatTest, TheSocketOpensOnlyWhileTheLessonIsOpen) {
    // A lesson one minute ahead: its pre-check gives a token, but the socket waits for the start.
    ASSERT_EQ(server()
                  .control("POST", "/users/case",
                           {{"user", "13800000003"},
                            {"case", "scheduled"},
                            {"startInSeconds", 60},
                            {"durationSeconds", 300}})
                  .status,
              200);
    const QString token = server().signIn("13800000003");
    const Lesson early = lessonFor(token);
    expectRefused(early, 403, "NO_OPEN_LESSON");
    ASSERT_EQ(server().control("POST", "/clock", {{"advanceSeconds", 60}}).status, 200);
    open(early);  // the same token once the lesson has begun

    // Past its end, a token from before the end is refused.
    const Lesson late = lessonFor(token);
    // The pre-check was taken during the lesson; 300 s later the lesson is over.
    ASSERT_EQ(server().control("POST", "/clock", {{"advanceSeconds", 300}}).status, 200);
    expectRefused(late, 403, "NO_OPEN_LESSON");

    // A trial that ended after its pre-check.
    const Lesson trial = lesson("13800000001");
    // The trial ends after its pre-check, so its token no longer opens.
    ASSERT_EQ(server().control("POST", "/users/case", {{"user", 1001}, {"case", "trialOver"}}).status, 200);
    expectRefused(trial, 403, "NO_OPEN_LESSON");
}

TEST_F(DevServerChatTest, WithoutConnectionTokensTheSocketGoesByAuthorization) {
    // Pre-checks stop giving connection tokens, so the targets below are written by hand.
    ASSERT_EQ(server().control("POST", "/behaviour", {{"connectionTokens", false}}).status, 200);
    const QString token = server().signIn("13800000001");
    const auto check = server().check(token);
    EXPECT_TRUE(check["connectionToken"].is_null());
    // The client writes the missing token as a bare "ct" key.
    open(Lesson{token, QStringLiteral("/ws/chat/?ct&trial=1")});
    open(Lesson{token, QStringLiteral("/ws/chat/?ct&trial=1")}, 101);  // takes over the first
    // Without authorization, a 401 even though no token is needed.
    open(Lesson{QString(), QStringLiteral("/ws/chat/?ct&trial=1")}, 401);
    // No lesson with schedule id 7 is open for this user.
    expectRefused(Lesson{token, QStringLiteral("/ws/chat/?ct&scheduleId=7")}, 403, "NO_OPEN_LESSON");
}

TEST_F(DevServerChatTest, ADeadClientIsDroppedWhenItsPongIsLate) {
    // Sets a 600 ms pong limit, in place of the fixture's 0.
    ASSERT_EQ(server().control("POST", "/behaviour", {{"pongTimeoutMs", 600}}).status, 200);
    auto socket = open(lesson("13800000001"));
    // Answering: still there after many pings.
    QElapsedTimer clock;
    clock.start();
    int pings = 0;
    while (clock.elapsed() < 2000)
        if (const auto frame = socket->next(std::chrono::milliseconds(100)); frame && frame->opcode == kPing)
            ++pings;
    EXPECT_GE(pings, 4);
    EXPECT_TRUE(server()->chat().connected(1001));
    // Silent: dropped without a close frame.
    socket->answerPings = false;
    EXPECT_FALSE(socket->nextOf(kClose, std::chrono::seconds(3)));
    EXPECT_TRUE(socket->waitDisconnected());
    EXPECT_TRUE(orvela::testing::waitUntil([&] { return !server()->chat().connected(1001); }));
}

TEST_F(DevServerChatTest, ServerPingsAndAnswersPings) {
    auto socket = open(lesson("13800000001"));
    // The server pings first, on its 250 ms interval.
    EXPECT_TRUE(socket->nextOf(kPing));
    socket->send(kPing, "p");
    const auto pong = socket->nextOf(kPong);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->payload, "p");
}

}  // namespace
}  // namespace orvela::devserver::testing
