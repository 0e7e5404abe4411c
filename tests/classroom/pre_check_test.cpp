// The pre-check through the real ApiClient against an HTTPS server on loopback, and the
// repository's connections validating the session there.
#include "app/classroom/pre_check.h"
#include "app/shell/logger.h"
#include "tests/classroom/manual_scheduler.h"
#include "tests/classroom/test_tls.h"
#include "tests/classroom/test_web_socket_server.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"
#include "tests/support/tls_test_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Readable failure output.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace orvela::classroom {
namespace {

using namespace std::chrono_literals;
using orvela::testing::HttpReply;
using orvela::testing::HttpRequest;
using orvela::testing::TlsTestServer;

class RecordingHost final : public PreCheckHost {
public:
    void setStatus(const std::optional<QString>& text, bool persistent) override {
        statuses << text.value_or(QStringLiteral("<none>"));
        // Every status the pre-check sets in these tests is expected to be persistent.
        EXPECT_TRUE(persistent);
    }
    void emitAction(UIActionType type, const std::optional<UIActionPayload>& payload) override {
        actions << UIAction{type, payload};
    }
    void signOutKickedByOtherClient() override { ++signOuts; }

    QStringList statuses;
    QList<UIAction> actions;
    int signOuts = 0;
};

// Collects log lines while it is alive, each as the lowercased level name, a space and the
// message, so tests can match text such as "debug Chat check RTT: 200 ms".
class LogCapture {
public:
    QStringList lines;

private:
    // The sink is a member, so it is installed and removed with the capture; lines logged outside
    // the capture's lifetime are not seen.
    orvela::testing::ScopedLogSink sink_{[this](LogLevel level, const QString& message, const QString&) {
        lines << toString(level).toLower() + QLatin1Char(' ') + message;
    }};
};

class PreCheckTest : public ::testing::Test {
protected:
    // showStatus defaults to true; with false only the specific status text is set, as
    // QuietCheckKeepsOnlyTheSpecificStatus shows.
    QCoro::Task<std::optional<ChatCheckResult>> preCheck(bool showStatus = true) {
        return runPreCheck(repository, clock, host, owner.get(), showStatus);
    }

    // Replaces the server's handler, so every request gets this status and body whatever its
    // target.
    void answer(int status, QByteArray body) {
        server.setHandler([status, body](const HttpRequest&) {
            return HttpReply{status, "application/json", body};
        });
    }

    TlsTestServer server;
    // The API client talks to the loopback TLS server under the "/api" prefix and uses the test
    // client TLS settings so it accepts that server.
    account::ApiClient api{QStringLiteral("/api"), server.baseUrl(),
                           account::ApiClient::defaultHttpClientFactory(), TlsTestServer::clientTls()};
    ChatSocketClient socketClient{ChatSocketClient::Options{}};
    ChatRepository repository{api, socketClient};
    // The fixed local time the clock reads; handlers move it forward to stand for elapsed time.
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00Z"), Qt::ISODate);
    ServerClock clock{[this] {
        return now;
    }};
    // Held by unique_ptr so a test can destroy the owner while a request is in flight.
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    RecordingHost host;
};

TEST_F(PreCheckTest, SetsTheServerClockFromTheAnswer) {
    // The handler moves the local clock forward 200 ms to stand for the round trip, then reports a
    // server time 2 s ahead of the new local time.
    server.setHandler([this](const HttpRequest& request) {
        EXPECT_EQ(request.target, "/api/ws/chat/check/");
        now = now.addMSecs(200);  // the round trip
        const QByteArray serverTime = now.addSecs(2).toString(Qt::ISODateWithMs).toUtf8();
        return HttpReply{200, "application/json",
                         R"({"isTrial":true,"connectionToken":"ct-1","serverTime":")" + serverTime + R"("})"};
    });
    LogCapture log;
    const std::optional<ChatCheckResult> result = orvela::testing::run(preCheck());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isTrial);
    // boardImageSupported is true even though the answer does not mention it.
    EXPECT_TRUE(result->boardImageSupported);
    // Half of the 200 ms round trip is 100 ms; the offset is the 2000 ms lead plus that 100 ms,
    // giving 2100 ms, and adjustedNow is the local time plus the offset.
    EXPECT_EQ(clock.halfRoundTrip(), 100ms);
    EXPECT_EQ(clock.offset(), 2100ms);
    EXPECT_EQ(clock.adjustedNow(), now.addMSecs(2100));
    EXPECT_TRUE(host.statuses.isEmpty());
    EXPECT_TRUE(host.actions.isEmpty());
    EXPECT_THAT(log.lines, ::testing::Contains(QStringLiteral("debug Chat check RTT: 200 ms")));
    EXPECT_THAT(log.lines, ::testing::Contains(::testing::Truly([](const QString& line) {
                    return line.startsWith(QStringLiteral("debug serverTime=")) &&
                           line.contains(QStringLiteral(", localTime=")) &&
                           line.contains(QStringLiteral(", adjustedTime="));
                })));
    // The connection token must not appear in any captured log line.
    for (const QString& line : log.lines)
        EXPECT_FALSE(line.contains(QStringLiteral("ct-1"))) << line.toStdString();
}

// One failing answer: the HTTP status and body, the statuses the host should get and at most one
// action, plus the expected sign-out count.
struct FailureCase {
    const char* name;
    int status;
    QByteArray body;
    QStringList statuses;
    std::optional<UIActionType> action;
    std::optional<QString> message;  // payload "message"; a prefix when it ends with "…"
    int signOuts = 0;
};

class PreCheckFailure : public PreCheckTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PreCheckFailure, IsClassified) {
    const FailureCase& c = GetParam();
    answer(c.status, c.body);
    LogCapture log;
    EXPECT_FALSE(orvela::testing::run(preCheck()));
    EXPECT_EQ(host.statuses, c.statuses);
    EXPECT_EQ(host.signOuts, c.signOuts);
    if (!c.action) {
        EXPECT_TRUE(host.actions.isEmpty());
    } else {
        ASSERT_EQ(host.actions.size(), 1);
        EXPECT_EQ(host.actions[0].type, *c.action);
        if (!c.message) {
            EXPECT_FALSE(host.actions[0].payload);
        } else {
            ASSERT_TRUE(host.actions[0].payload);
            const QString shown = host.actions[0].payload->value(QStringLiteral("message"));
            // A trailing U+2026 marks the expected message as a prefix; chopped(1) drops it before
            // the comparison.
            if (c.message->endsWith(QChar(0x2026))) {
                EXPECT_TRUE(shown.startsWith(c.message->chopped(1))) << shown.toStdString();
            } else {
                EXPECT_EQ(shown, *c.message);
            }
        }
    }
    // Each non-200 answer logs an error line with its status code and a detail; the 200 cases fail
    // while parsing and are not checked here.
    if (c.status != 200) {
        const QString expected =
            QStringLiteral("error ChatCheck failed: statusCode=%1, detail=").arg(c.status);
        EXPECT_THAT(
            log.lines,
            ::testing::Contains(::testing::Truly([&](const QString& l) { return l.startsWith(expected); })));
    }
    // A failed check leaves the server clock's offset at zero.
    EXPECT_EQ(clock.offset(), 0ms);
}

// The generic status, set first whenever the status is shown.
const QString kFailed = QStringLiteral("连接失败");

// The three known 400 codes add a specific status after kFailed and open their own dialog. Other
// 400 codes and empty bodies fall back to the error dialog, with a text built from the code and
// detail or from the status. 401 and 403 sign out without any action. 200 answers with a missing
// or invalid field give a FormatException message.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreCheckFailure,
    ::testing::Values(
        FailureCase{"insufficientBalance",
                    400,
                    R"({"code":"INSUFFICIENT_BALANCE","detail":"余额不足"})",
                    {kFailed, QStringLiteral("余额不足")},
                    UIActionType::showChatInsufficientBalanceDialog,
                    {}},
        FailureCase{"noSchedule",
                    400,
                    R"({"code":"NO_SCHEDULE"})",
                    {kFailed, QStringLiteral("无可用课程计划")},
                    UIActionType::showChatNoScheduleDialog,
                    {}},
        FailureCase{"trialOver",
                    400,
                    R"({"code":"TRIAL_OVER","detail":null})",
                    {kFailed, QStringLiteral("试用已结束")},
                    UIActionType::showChatTrialOverDialog,
                    {}},
        FailureCase{"otherCode",
                    400,
                    R"({"code":"LOCKED","detail":"稍后再试"})",
                    {kFailed},
                    UIActionType::showChatCheckErrorDialog,
                    QStringLiteral("ApiErrorDetail(code: LOCKED, detail: 稍后再试)")},
        FailureCase{"noDetail",
                    400,
                    "",
                    {kFailed},
                    UIActionType::showChatCheckErrorDialog,
                    QStringLiteral("Status code: 400")},
        FailureCase{"unauthorized", 401, R"({"detail":"Invalid token."})", {kFailed}, std::nullopt, {}, 1},
        FailureCase{"forbidden", 403, "", {kFailed}, std::nullopt, {}, 1},
        FailureCase{"serverDetail",
                    500,
                    R"({"detail":"维护中"})",
                    {kFailed},
                    UIActionType::showChatCheckErrorDialog,
                    QStringLiteral("维护中")},
        FailureCase{"badGateway",
                    502,
                    "<html>bad gateway</html>",
                    {kFailed},
                    UIActionType::showChatCheckErrorDialog,
                    QStringLiteral("[502] GetChatCheck failed")},
        FailureCase{"missingIsTrial",
                    200,
                    R"({"serverTime":"2026-03-01T08:00:00Z"})",
                    {kFailed},
                    UIActionType::showChatCheckErrorDialog,
                    QStringLiteral("FormatException: …")},
        FailureCase{"missingServerTime",
                    200,
                    R"({"isTrial":false})",
                    {kFailed},
                    UIActionType::showChatCheckErrorDialog,
                    QStringLiteral("FormatException: …")},
        FailureCase{"unknownSubject",
                    200,
                    R"({"isTrial":false,"serverTime":"2026-03-01T08:00:00Z","subject":9})",
                    {kFailed},
                    UIActionType::showChatCheckErrorDialog,
                    QStringLiteral("FormatException: …")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreCheckTest, QuietCheckKeepsOnlyTheSpecificStatus) {
    // With showStatus false, a known code sets only its specific status and still raises its
    // dialog.
    answer(400, R"({"code":"TRIAL_OVER"})");
    EXPECT_FALSE(orvela::testing::run(preCheck(/*showStatus=*/false)));
    EXPECT_EQ(host.statuses, QStringList{QStringLiteral("试用已结束")});
    ASSERT_EQ(host.actions.size(), 1);

    // A fresh host clears the first run's records.
    host = RecordingHost();
    // A 500 with no body has no specific status, so nothing is set at all; the message falls back
    // to the status and the request name.
    answer(500, "");
    EXPECT_FALSE(orvela::testing::run(preCheck(/*showStatus=*/false)));
    EXPECT_TRUE(host.statuses.isEmpty());
    ASSERT_EQ(host.actions.size(), 1);
    EXPECT_EQ(host.actions[0].payload->value(QStringLiteral("message")),
              QStringLiteral("[500] GetChatCheck failed"));
}

TEST_F(PreCheckTest, NetworkFailureShowsItsText) {
    // Points a second client at a loopback port with no listener, so the request fails before any
    // HTTP answer and the message carries a NetworkFailure prefix.
    QUrl closed = server.baseUrl();
    closed.setPort(orvela::testing::closedLoopbackPort());
    account::ApiClient offline(QStringLiteral("/api"), closed, account::ApiClient::defaultHttpClientFactory(),
                               TlsTestServer::clientTls());
    ChatRepository offlineRepository(offline, socketClient);
    EXPECT_FALSE(orvela::testing::run(runPreCheck(offlineRepository, clock, host, owner.get())));
    EXPECT_EQ(host.statuses, QStringList{kFailed});
    ASSERT_EQ(host.actions.size(), 1);
    EXPECT_EQ(host.actions[0].type, UIActionType::showChatCheckErrorDialog);
    EXPECT_TRUE(host.actions[0]
                    .payload->value(QStringLiteral("message"))
                    .startsWith(QStringLiteral("NetworkFailure: ")));
}

// The owner is destroyed while the server handles the request; after that the pre-check must
// neither set a status nor emit an action.
TEST_F(PreCheckTest, OwnerGoneMeanwhileTouchesNothing) {
    server.setHandler([this](const HttpRequest&) {
        owner.reset();
        return HttpReply{400, "application/json", R"({"code":"TRIAL_OVER"})"};
    });
    EXPECT_FALSE(orvela::testing::run(preCheck()));
    EXPECT_TRUE(host.statuses.isEmpty());
    EXPECT_TRUE(host.actions.isEmpty());
}

// A missing payload prints as null in the text form.
TEST(UIActionTest, TextForm) {
    EXPECT_EQ((UIAction{UIActionType::showChatCheckErrorDialog,
                        UIActionPayload{{QStringLiteral("message"), QStringLiteral("x")}}})
                  .toString(),
              QStringLiteral("UIAction(type: UIActionType.showChatCheckErrorDialog, payload: {message: x})"));
    EXPECT_EQ((UIAction{UIActionType::reload, std::nullopt}).toString(),
              QStringLiteral("UIAction(type: UIActionType.reload, payload: null)"));
}

// Connections made by the repository validate the session with the current-user request.
class RepositoryConnectTest : public ::testing::Test {
protected:
    // The socket client and the API client get the same authorization provider. The socket client
    // uses the manual scheduler, which holds delays of 10 s and more, so those timers fire only
    // when a test fires them.
    RepositoryConnectTest() {
        ChatSocketClient::Options options;
        options.serviceBaseUrl = http.baseUrl();
        options.chatSocketBaseUrl = sockets.baseUrl();
        options.transport.ssl = orvela::testing::testTls().clientConfiguration();
        options.transport.scheduler = &scheduler;
        socketClient = std::make_unique<ChatSocketClient>(options);
        const auto provider = [] {
            return std::optional<QString>(QStringLiteral("Token u1"));
        };
        socketClient->setAuthorizationProvider(provider);
        api.setAuthorizationProvider(provider);
        repository = std::make_unique<ChatRepository>(api, *socketClient);
    }

    // Gathers the state of each non-message event until at least until of them have arrived or 10
    // s have passed, and returns them in order.
    QList<ChatConnectionState> run(ChatConnection& connection, qsizetype until) {
        QList<ChatConnectionState> states;
        QObject::connect(&connection, &ChatConnection::chatEvent, &connection, [&](const ChatEvent& e) {
            if (!e.isMessage())
                states << e.state();
        });
        EXPECT_TRUE(orvela::testing::waitUntil([&] { return states.size() >= until; }, 10s));
        return states;
    }

    TlsTestServer http;
    orvela::testing::TestWebSocketServer sockets;
    orvela::testing::ManualScheduler scheduler;
    account::ApiClient api{QStringLiteral("/api"), http.baseUrl(),
                           account::ApiClient::defaultHttpClientFactory(), TlsTestServer::clientTls()};
    std::unique_ptr<ChatSocketClient> socketClient;
    std::unique_ptr<ChatRepository> repository;
};

TEST_F(RepositoryConnectTest, ValidSessionConnects) {
    http.setHandler([](const HttpRequest&) {
        return HttpReply{
            200, "application/json",
            R"({"id":7,"avatarUrl":null,"name":"小明","phone":null,"backgroundColor":"#336699",)"
            R"("clientId":"c-7","token":"tk","isBound":false,"isTrialOver":false,"lessonCount":3,"rankTitle":null})"};
    });
    // The repository first validates the session with /api/user/; only after the 200 does it open
    // the socket.
    auto connection = repository->connect(Secret<>(QStringLiteral("t1")), true, std::nullopt);
    EXPECT_THAT(run(*connection, 2),
                ::testing::ElementsAre(ChatConnectionState::connecting, ChatConnectionState::connected));
    // Exactly one HTTP request is made, with the provider's authorization, and the WebSocket
    // upgrade carries the same header.
    ASSERT_EQ(http.requests().size(), 1);
    EXPECT_EQ(http.requests()[0].target, "/api/user/");
    EXPECT_EQ(http.requests()[0].header("authorization"), "Token u1");
    EXPECT_EQ(sockets.lastUpgraded()->headers.value("authorization"), "Token u1");
}

TEST_F(RepositoryConnectTest, RejectedSessionIsUnauthorized) {
    http.setHandler([](const HttpRequest&) {
        return HttpReply{401, "application/json", R"({"detail":"Invalid token."})"};
    });
    // A 401 from the current-user request ends in unauthorizedError without any socket connection.
    auto connection = repository->connect(Secret<>(QStringLiteral("t1")), false, 42);
    EXPECT_THAT(run(*connection, 2), ::testing::ElementsAre(ChatConnectionState::connecting,
                                                            ChatConnectionState::unauthorizedError));
    EXPECT_EQ(http.requests().size(), 1);
    EXPECT_EQ(sockets.connections, 0);
}

TEST_F(RepositoryConnectTest, DroppedWhileValidatingTouchesNothing) {
    std::unique_ptr<ChatConnection> connection;
    bool asked = false;
    // The handler drops the connection while its validation request is in flight; the 401 that
    // follows must neither open a socket nor reach the destroyed connection.
    http.setHandler([&](const HttpRequest&) {
        connection.reset();
        asked = true;
        return HttpReply{401, "application/json", ""};
    });
    connection = repository->connect(std::nullopt, false, std::nullopt);
    // waitUntil returns once the handler has run; draining events afterwards lets the reply be
    // processed after the connection is gone.
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return asked; }));
    orvela::testing::drainEvents();
    EXPECT_FALSE(connection);
    EXPECT_EQ(sockets.connections, 0);
}

}  // namespace
}  // namespace orvela::classroom
