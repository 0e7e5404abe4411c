// The lesson connection against a real TLS WebSocket peer on loopback.
#include "app/account/api_exception.h"
#include "app/classroom/chat_socket_client.h"
#include "tests/classroom/manual_scheduler.h"
#include "tests/classroom/test_tls.h"
#include "tests/classroom/test_web_socket_server.h"
#include "tests/support/test_support.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvela::classroom {
namespace {

using namespace std::chrono_literals;
using orvela::testing::ManualScheduler;
using orvela::testing::TestWebSocketPeer;
using orvela::testing::TestWebSocketServer;
using orvela::testing::waitUntil;
using State = ChatConnectionState;

// One state event as the test saw it: the state plus its close code and reason, each nullopt when
// the event carries none. The defaulted == lets ElementsAre compare whole lists.
struct Seen {
    State state;
    std::optional<int> code;
    std::optional<QString> reason;
    bool operator==(const Seen&) const = default;
};

// Lets gtest print a Seen in failure messages as state(code, reason), with "null" for a missing
// part.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << toString(s.state).toStdString() << "(" << (s.code ? std::to_string(*s.code) : "null") << ", "
        << (s.reason ? s.reason->toStdString() : "null") << ")";
}

// Most expectations need only a state, so code and reason default to absent.
Seen seen(State state, std::optional<int> code = std::nullopt, std::optional<QString> reason = std::nullopt) {
    return {state, code, std::move(reason)};
}

class ChatConnectionTest : public ::testing::Test {
protected:
    // Both base URLs point at the loopback TLS server, and the client uses the test TLS client
    // configuration. Every timer goes through the ManualScheduler, so time limits, retry delays
    // and pings only fire when a test fires them.
    ChatConnectionTest() {
        ChatSocketClient::Options options;
        options.serviceBaseUrl = server.baseUrl();
        options.chatSocketBaseUrl = server.baseUrl();
        options.transport.ssl = orvela::testing::testTls().clientConfiguration();
        options.transport.scheduler = &scheduler;
        // The jitter source always picks the largest value, so the delays are exact. For the first
        // retry, 500 ms plus 125 − 1 = 124 ms gives 624 ms.
        options.randomBelow = [](int bound) {
            return bound - 1;
        };
        // Errors the client reports without changing state, such as an undecodable frame, collect
        // here.
        options.reportError = [this](const Error& error) {
            reported << error;
        };
        client = std::make_unique<ChatSocketClient>(options);
        // The provider reads authorization each time it is asked, so a test that resets it before
        // connect sends no header.
        client->setAuthorizationProvider([this] { return authorization; });
    }

    // Counts every validation, the stalled ones included. A stalled one waits on a future that is
    // not finished during the test, so only the connection's own validation time limit ends that
    // attempt.
    static QCoro::Task<Result<void>> validate(ChatConnectionTest* test) {
        ++test->validations;
        if (test->stalledValidations > 0) {
            --test->stalledValidations;
            // Answered only when the test ends; by then nobody listens.
            QFuture<void> never = test->stall.future();
            co_await never;
            co_return Result<void>::error(makeError<NetworkFailure>(QStringLiteral("stalled")));
        }
        // Otherwise the test's current validation function decides the result; tests swap it to
        // make attempts fail.
        co_return test->validation();
    }

    // A nullopt token means no secret at all, which gives the bare ct key. Every event is
    // recorded: messages go into messages, and everything else goes into states.
    ChatConnection& connect(std::optional<QString> token = QStringLiteral("t1"), bool trial = false,
                            std::optional<std::int64_t> scheduleId = 42) {
        std::optional<Secret<>> secret;
        if (token)
            secret = Secret<>(*token);
        connection = client->connect(secret, trial, scheduleId, [this] { return validate(this); });
        // The connection is the context object of both handlers, so Qt drops them when the
        // connection is destroyed.
        QObject::connect(connection.get(), &ChatConnection::chatEvent, connection.get(),
                         [this](const ChatEvent& e) {
                             if (e.isMessage()) {
                                 messages << e.message();
                             } else {
                                 states << seen(e.state(), e.closeCode(), e.closeReason());
                             }
                         });
        QObject::connect(connection.get(), &ChatConnection::finished, connection.get(),
                         [this] { ++finished; });
        return *connection;
    }

    [[nodiscard]] bool waitForStates(qsizetype count) {
        // Uses >= so that a surplus of states still ends the wait; the following ElementsAre then
        // checks the exact list. The cap is 10 s of real time.
        return waitUntil([&] { return states.size() >= count; }, 10s);
    }
    [[nodiscard]] TestWebSocketPeer* waitForPeer(int upgraded = 1) {
        if (!waitUntil([&] { return server.upgradedCount() >= upgraded; }, 10s))
            return nullptr;
        // upgradedCount is the running total of upgrades, so waitForPeer(2) waits for a second,
        // reconnected socket and then returns that newest peer.
        return server.lastUpgraded();
    }

    TestWebSocketServer server;
    ManualScheduler scheduler;
    std::unique_ptr<ChatSocketClient> client;
    std::unique_ptr<ChatConnection> connection;
    // By default every validation succeeds.
    std::function<Result<void>()> validation = [] {
        return Result<void>::ok();
    };
    int validations = 0;
    // How many of the next validations never answer.
    int stalledValidations = 0;
    // Tests that stall call start on it, and it is never finished while they run.
    QPromise<void> stall;
    // The default Authorization header value the server should see.
    std::optional<QString> authorization = QStringLiteral("Token u1");
    QList<Error> reported;
    QList<Seen> states;
    QList<ChatMessage> messages;
    int finished = 0;
};

TEST_F(ChatConnectionTest, ServerReceivesTheAddressAndHeaders) {
    // A trial with no schedule id puts ct and trial=1 into the query and leaves out scheduleId.
    connect(QStringLiteral("t1"), /*trial=*/true, std::nullopt);
    TestWebSocketPeer* peer = waitForPeer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->requestTarget, "/ws/chat/?ct=t1&trial=1");
    // Origin is the service base URL, and Host carries the port of the loopback server.
    EXPECT_EQ(peer->headers.value("origin"), server.baseUrl().toString().toUtf8());
    EXPECT_EQ(peer->headers.value("authorization"), "Token u1");
    EXPECT_EQ(peer->headers.value("host"), "localhost:" + QByteArray::number(server.port()));
    ASSERT_TRUE(waitForStates(2));
    EXPECT_THAT(states, ::testing::ElementsAre(seen(State::connecting), seen(State::connected)));
}

TEST_F(ChatConnectionTest, NoTokenGivesABareKeyAndNoSignInNoAuthorization) {
    // With no authorization the header is absent altogether, not sent empty.
    authorization.reset();
    connect(std::nullopt, /*trial=*/false, 42);
    TestWebSocketPeer* peer = waitForPeer();
    ASSERT_TRUE(peer);
    // A missing token still writes a bare ct key ahead of scheduleId.
    EXPECT_EQ(peer->requestTarget, "/ws/chat/?ct&scheduleId=42");
    EXPECT_FALSE(peer->headers.contains("authorization"));
}

TEST_F(ChatConnectionTest, FiveFailedRetriesAreFinal) {
    // Six refusals cover the first attempt and the five retries, so every attempt fails.
    for (int i = 0; i < 6; ++i) server.handshakes << TestWebSocketPeer::Handshake::refuse;
    connect();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }, 20s));
    // reconnecting is reported once across all the retries, not once for each.
    EXPECT_THAT(states, ::testing::ElementsAre(seen(State::connecting), seen(State::reconnecting),
                                               seen(State::unrecoverableError)));
    EXPECT_EQ(server.connections, 6);
    EXPECT_EQ(validations, 6);
    // 500 ms x 2^a, capped at 5 s, plus the largest jitter below a quarter of it.
    EXPECT_THAT(scheduler.requested, ::testing::IsSupersetOf({624ms, 1249ms, 2499ms, 4999ms, 6249ms}));
    // Once the connection has ended, send refuses and returns false.
    EXPECT_FALSE(connection->send(chat::audioStart()));
}

TEST_F(ChatConnectionTest, FailedValidationCountsAsAFailedAttempt) {
    // Every attempt fails before a socket opens. Six validations still count as six attempts,
    // while the server sees no connection.
    validation = [] {
        return Result<void>::error(makeError<NetworkFailure>(QStringLiteral("connection refused")));
    };
    connect();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }, 20s));
    EXPECT_THAT(states, ::testing::ElementsAre(seen(State::connecting), seen(State::reconnecting),
                                               seen(State::unrecoverableError)));
    EXPECT_EQ(validations, 6);
    EXPECT_EQ(server.connections, 0);
}

TEST_F(ChatConnectionTest, RejectedSessionEndsWithoutRetries) {
    // 401 and 403 both end at the first validation with unauthorizedError and no retry. The
    // counters are reset on each pass because both passes share one fixture.
    for (int status : {401, 403}) {
        SCOPED_TRACE(status);
        states.clear();
        finished = 0;
        validations = 0;
        validation = [status] {
            return Result<void>::error(
                makeError<account::ApiException>(QStringLiteral("GetAuthUser failed"), status));
        };
        connect();
        ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
        EXPECT_THAT(states, ::testing::ElementsAre(seen(State::connecting), seen(State::unauthorizedError)));
        EXPECT_EQ(validations, 1);
    }
    // Neither status ever reaches the server.
    EXPECT_EQ(server.connections, 0);
}

TEST_F(ChatConnectionTest, StalledHandshakeIsAbandonedAtTenSeconds) {
    // Only the first handshake stalls; the second is accepted, which the connected state below
    // shows.
    server.handshakes << TestWebSocketPeer::Handshake::stall;
    connect();
    // Waits until the stalled socket is accepted and a 10 s timer is pending, then fires it by
    // hand. fire returns 1, so exactly one such timer was held.
    ASSERT_TRUE(waitUntil([&] { return server.connections == 1 && scheduler.isHeld(10s); }));
    EXPECT_EQ(scheduler.fire(10s), 1);
    TestWebSocketPeer* peer = waitForPeer();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitForStates(3));
    EXPECT_THAT(states, ::testing::ElementsAre(seen(State::connecting), seen(State::reconnecting),
                                               seen(State::connected)));
    EXPECT_EQ(server.connections, 2);
    // The abandoned first socket is closed, not left open beside the new one.
    EXPECT_TRUE(waitUntil([&] { return server.peers.first()->disconnected; }));
}

// A current-user request that never answers must not hold the connection for ever: the attempt
// fails at the time limit and the next one goes ahead.
TEST_F(ChatConnectionTest, AStalledValidationFailsItsAttemptAtTheTimeLimit) {
    // Starting the promise leaves its future unfinished, so the first validation waits on it.
    stall.start();
    stalledValidations = 1;
    connect();
    ASSERT_TRUE(
        waitUntil([&] { return validations == 1 && scheduler.isHeld(ChatConnection::kValidationTimeout); }));
    // Firing the validation time limit fails the first attempt. The second validation uses the
    // default success and connects.
    EXPECT_EQ(scheduler.fire(ChatConnection::kValidationTimeout), 1);
    ASSERT_TRUE(waitForPeer());
    ASSERT_TRUE(waitForStates(3));
    EXPECT_THAT(states, ::testing::ElementsAre(seen(State::connecting), seen(State::reconnecting),
                                               seen(State::connected)));
    EXPECT_EQ(validations, 2);
}

// One way the server ends an open connection. name becomes the test's instance name, and reason is
// only sent with a code.
struct CloseCase {
    const char* name;
    std::optional<int> code;  // none with `drop`: no close frame at all
    bool drop;
    QString reason;
};

class ChatConnectionTransientClose : public ChatConnectionTest,
                                     public ::testing::WithParamInterface<CloseCase> {};

// A drop, 1011 or 1012 reconnects without emitting closed or finished, moving straight from
// connected to reconnecting.
TEST_P(ChatConnectionTransientClose, StartsOverWithoutAClosedEvent) {
    connect();
    TestWebSocketPeer* peer = waitForPeer();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitForStates(2));
    // drop cuts the socket with no close frame, which the case name files under 1006.
    if (GetParam().drop) {
        peer->drop();
    } else {
        peer->sendClose(GetParam().code, GetParam().reason);
    }
    ASSERT_TRUE(waitForPeer(2));
    ASSERT_TRUE(waitForStates(4));
    EXPECT_THAT(states, ::testing::ElementsAre(seen(State::connecting), seen(State::connected),
                                               seen(State::reconnecting), seen(State::connected)));
    EXPECT_EQ(finished, 0);
    // retry(0): the first delay again.
    EXPECT_THAT(scheduler.requested, ::testing::Contains(624ms));
}

// The name generator uses each case's name, so failures show as, for example,
// Codes/ChatConnectionTransientClose.StartsOverWithoutAClosedEvent/restart1012.
INSTANTIATE_TEST_SUITE_P(Codes, ChatConnectionTransientClose,
                         ::testing::Values(CloseCase{"drop1006", std::nullopt, true, {}},
                                           CloseCase{"serverError1011", 1011, false,
                                                     QStringLiteral("internal")},
                                           CloseCase{"restart1012", 1012, false, QStringLiteral("restart")}),
                         [](const auto& info) { return std::string(info.param.name); });

class ChatConnectionFinalClose : public ChatConnectionTest,
                                 public ::testing::WithParamInterface<CloseCase> {};

// Each of these closes ends the connection for good, and the closed event carries the code and
// reason the peer sent.
TEST_P(ChatConnectionFinalClose, EndsWithTheCodeAndReason) {
    connect();
    TestWebSocketPeer* peer = waitForPeer();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitForStates(2));
    peer->sendClose(GetParam().code, GetParam().reason);
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    // With no code the reason is expected to be null. With a code the reason is carried even when
    // it is empty, as in the 4003 case.
    const std::optional<QString> reason = GetParam().code ? std::optional(GetParam().reason) : std::nullopt;
    EXPECT_THAT(states, ::testing::ElementsAre(seen(State::connecting), seen(State::connected),
                                               seen(State::closed, GetParam().code, reason)));
    // The client answers the close, and nothing more happens.
    EXPECT_TRUE(waitUntil([&] { return peer->disconnected; }));
    // After all pending events have run, a single server connection and three states show that no
    // reconnect was tried.
    orvela::testing::drainEvents();
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(states.size(), 3);
    EXPECT_FALSE(connection->send(chat::audioStart()));
}

// Normal 1000, the 3000s, 4001 to 4003 and a close frame with no code all end the connection,
// unlike 1011, 1012 and a drop.
INSTANTIATE_TEST_SUITE_P(
    Codes, ChatConnectionFinalClose,
    ::testing::Values(CloseCase{"signedOut3000", 3000, false, QStringLiteral("unauthorised")},
                      CloseCase{"takenOver3003", 3003, false, QStringLiteral("taken over")},
                      CloseCase{"lessonOver4001", 4001, false, QStringLiteral("lesson over")},
                      CloseCase{"setUpAgain4002", 4002, false, QStringLiteral("again")},
                      CloseCase{"setUpAgain4003", 4003, false, QString()},
                      CloseCase{"normal1000", 1000, false, QStringLiteral("bye")},
                      CloseCase{"noCode", std::nullopt, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The TCP close right after the frame must not turn this into a drop, which would reconnect; the
// 4001 code and reason survive into the final state.
TEST_F(ChatConnectionTest, CloseFrameRightBeforeTheDisconnectKeepsItsCode) {
    connect();
    TestWebSocketPeer* peer = waitForPeer();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitForStates(2));
    peer->sendClose(4001, QStringLiteral("lesson over"));
    peer->closeTcp();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(states.last(), seen(State::closed, 4001, QStringLiteral("lesson over")));
}

// A close from the client sends 4999 with "Client Initiated" and reports that same code and reason
// in its own closed event.
TEST_F(ChatConnectionTest, ClosingTheSinkClosesWith4999) {
    ChatConnection& chat = connect();
    TestWebSocketPeer* peer = waitForPeer();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitForStates(2));
    chat.close();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    ASSERT_TRUE(peer->receivedClose);
    EXPECT_EQ(*peer->receivedClose, (ws::CloseFrame{4999, QStringLiteral("Client Initiated")}));
    EXPECT_THAT(states,
                ::testing::ElementsAre(seen(State::connecting), seen(State::connected),
                                       seen(State::closed, 4999, QStringLiteral("Client Initiated"))));
}

// Closing during the refused attempts stops them: the server's connection count does not grow
// after pending events run, and the last state is the client's 4999 close.
TEST_F(ChatConnectionTest, ClosingTheSinkWhileRetryingStopsTheRetries) {
    for (int i = 0; i < 6; ++i) server.handshakes << TestWebSocketPeer::Handshake::refuse;
    ChatConnection& chat = connect();
    ASSERT_TRUE(waitForStates(2));
    chat.close();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    const int connections = server.connections;
    orvela::testing::drainEvents();
    EXPECT_EQ(server.connections, connections);
    EXPECT_EQ(states.last(), seen(State::closed, 4999, QStringLiteral("Client Initiated")));
}

TEST_F(ChatConnectionTest, MessagesTravelBothWaysAndBadFramesAreDropped) {
    ChatConnection& chat = connect();
    EXPECT_FALSE(chat.send(chat::audioStart()));  // no socket yet: dropped
    TestWebSocketPeer* peer = waitForPeer();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitForStates(2));

    // In order, the peer sends four frames: a valid audio chunk, a text frame, bytes that are not
    // a Message, and an encoded audio end. Only the first and last arrive as messages.
    peer->sendBinary(chat::encode(chat::audioChunk(QByteArray::fromHex("0100ff7f"))));
    peer->sendText(QStringLiteral("ignored"));
    peer->sendBinary(QByteArray::fromHex("0a05"));  // not a Message
    peer->sendBinary(QByteArray::fromHex("0a020802"));
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 2; }));
    EXPECT_EQ(payloadOf(messages[0]), MessagePayload::binary);
    EXPECT_EQ(messages[0].binary().data(), std::string("\x01\x00\xff\x7f", 4));
    EXPECT_EQ(messages[1].event().kind(), mavrin::ai::EVENT_KIND_AUDIO_END);
    // The text frame is dropped without a report; only the undecodable binary frame gives a single
    // FormatFailure.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(errorAs<FormatFailure>(reported.first()));

    // Once connected, sends succeed, and the peer receives the same bytes chat::encode produces.
    EXPECT_TRUE(chat.send(chat::audioStart()));
    EXPECT_TRUE(chat.send(chat::audioChunk(QByteArray(32000, '\x01'))));
    ASSERT_TRUE(waitUntil([&] { return peer->binaryMessages.size() == 2; }));
    EXPECT_EQ(peer->binaryMessages[0], QByteArray::fromHex("0a020801"));
    EXPECT_EQ(peer->binaryMessages[1].size(), 32000 + 10);  // tags and lengths of both levels
    EXPECT_THAT(states, ::testing::ElementsAre(seen(State::connecting), seen(State::connected)));
}

TEST_F(ChatConnectionTest, PingsEveryThirtySecondsAndStartsOverWhenUnanswered) {
    connect();
    TestWebSocketPeer* peer = waitForPeer();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitForStates(2));

    // Connecting arms a 30 s ping timer.
    ASSERT_TRUE(scheduler.isHeld(30s));
    scheduler.fire(30s);
    ASSERT_TRUE(waitUntil([&] { return peer->pings == 1; }));
    // The pong travels ahead of this message; once it is here the pong has been read.
    peer->sendBinary(chat::encode(chat::audioStart()));
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 1; }));
    scheduler.fire(30s);
    ASSERT_TRUE(waitUntil([&] { return peer->pings == 2; }));
    // Pings that are answered leave the state at connected.
    EXPECT_EQ(states.size(), 2);

    // From here the peer ignores pings, so the third ping goes unanswered.
    peer->answerPings = false;
    peer->sendBinary(chat::encode(chat::audioStart()));
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 2; }));
    scheduler.fire(30s);
    ASSERT_TRUE(waitUntil([&] { return peer->pings == 3; }));
    scheduler.fire(30s);  // the last ping is still unanswered: the link is dead
    ASSERT_TRUE(waitForPeer(2));
    ASSERT_TRUE(waitForStates(4));
    EXPECT_THAT(states, ::testing::ElementsAre(seen(State::connecting), seen(State::connected),
                                               seen(State::reconnecting), seen(State::connected)));
}

// The first state comes only after the event loop runs, so a handler connected right after connect
// still sees connecting.
TEST_F(ChatConnectionTest, EventsArriveOnlyThroughTheEventLoop) {
    connect();
    // Nothing is delivered inside connect(), not even `connecting`.
    EXPECT_TRUE(states.isEmpty());
    ASSERT_TRUE(waitForStates(1));
    EXPECT_EQ(states.first(), seen(State::connecting));
}

// Destroying the connection closes its socket and starts no new attempt. Destroyed before its
// first attempt, it never validates; destroyed while open, the server still sees only one
// connection.
TEST_F(ChatConnectionTest, DroppingTheConnectionEndsItQuietly) {
    connect();
    connection.reset();  // before its first attempt has run
    orvela::testing::drainEvents();
    EXPECT_EQ(validations, 0);

    connect();
    TestWebSocketPeer* peer = waitForPeer();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitForStates(2));
    connection.reset();  // while open
    EXPECT_TRUE(waitUntil([&] { return peer->disconnected; }));
    orvela::testing::drainEvents();
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(finished, 0);
}

// Each case checks one rule: the port is kept, https and http both become wss, a base path such as
// /base/ is dropped, and the keys run ct, then trial=1 only when trial is set, then scheduleId.
// The token is percent-encoded as UTF-8, with a space becoming '+'.
TEST(ChatSocketClient, SocketUrl) {
    struct Case {
        const char* base;
        std::optional<QString> token;
        bool trial;
        std::optional<std::int64_t> scheduleId;
        const char* expected;
    };
    const Case cases[] = {
        {"wss://lessons.example:8443", QStringLiteral("t1"), true, std::nullopt,
         "wss://lessons.example:8443/ws/chat/?ct=t1&trial=1"},
        {"wss://lessons.example", QStringLiteral("t1"), false, 42,
         "wss://lessons.example/ws/chat/?ct=t1&scheduleId=42"},
        {"https://lessons.example/base/", QStringLiteral("t1"), false, std::nullopt,
         "wss://lessons.example/ws/chat/?ct=t1"},
        {"http://127.0.0.1:8080", std::nullopt, true, 7,
         "wss://127.0.0.1:8080/ws/chat/?ct&trial=1&scheduleId=7"},
        {"wss://lessons.example", QStringLiteral("a b&c=d/é+"), false, std::nullopt,
         "wss://lessons.example/ws/chat/?ct=a+b%26c%3Dd%2F%C3%A9%2B"},
    };
    for (const Case& c : cases) {
        std::optional<Secret<>> token;
        if (c.token)
            token = Secret<>(*c.token);
        EXPECT_EQ(ChatSocketClient::socketUrl(QUrl(QString::fromUtf8(c.base)), token, c.trial, c.scheduleId)
                      .toString(QUrl::FullyEncoded),
                  QString::fromUtf8(c.expected))
            << c.base;
    }
}

// With no jitter the delay is the base; with the largest jitter it is base + base/4 − 1. For
// example, attempt 3 gives 4000 + 1000 − 1 = 4999 ms, and attempts 4 and 5 are capped at 5000,
// giving 6249 ms.
TEST(ChatConnection, RetryDelaysGrowAndAreCapped) {
    const auto none = [](int) {
        return 0;
    };
    const auto most = [](int bound) {
        return bound - 1;
    };
    const int expectedBase[] = {500, 1000, 2000, 4000, 5000, 5000};
    for (int a = 0; a < 6; ++a) {
        EXPECT_EQ(ChatConnection::retryDelay(a, none).count(), expectedBase[a]);
        EXPECT_EQ(ChatConnection::retryDelay(a, most).count(), expectedBase[a] + expectedBase[a] / 4 - 1);
    }
}

}  // namespace
}  // namespace orvela::classroom
