// The crash client's pure parts: the DSN, the scrubber, the events and envelopes, the queue file
// and the wait a refusal asks for.
#include "app/crash/crash_dsn.h"
#include "app/crash/crash_event.h"
#include "app/crash/crash_queue_file.h"
#include "app/crash/crash_scrubber.h"
#include "app/crash/crash_transport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace orvela::crash {
namespace {

TEST(CrashDsnTest, ReadsKeyProjectAndEnvelopeAddress) {
    const struct {
        const char* text;
        const char* key;
        const char* project;
        const char* envelope;
    } cases[] = {
        {"https://orvela@localhost:8443/1", "orvela", "1", "https://localhost:8443/api/1/envelope/"},
        {"https://abc:secret@reports.example.com/sub/path/42", "abc", "42",
         "https://reports.example.com/sub/path/api/42/envelope/"},
        {" http://k@127.0.0.1:9000/7 ", "k", "7", "http://127.0.0.1:9000/api/7/envelope/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<Dsn> dsn = Dsn::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(dsn) << dsn.error()->toString().toStdString();
        EXPECT_EQ(dsn.value().publicKey, QString::fromUtf8(c.key));
        EXPECT_EQ(dsn.value().projectId, QString::fromUtf8(c.project));
        EXPECT_EQ(dsn.value().envelopeUrl.toString(), QString::fromUtf8(c.envelope));
    }
    const Result<Dsn> dsn = Dsn::parse(QStringLiteral("https://abc:secret@host/1"));
    EXPECT_EQ(dsn.value().authHeader(QStringLiteral("c/1")),
              "Sentry sentry_version=7, sentry_client=c/1, sentry_key=abc");
}

TEST(CrashDsnTest, AnAbsentOrUnreadableDsnIsAnArgumentError) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "DSN is required."},
        {"   ", "DSN is required."},
        {"not a dsn", "Invalid DSN: not an http(s) address"},
        {"ftp://k@host/1", "Invalid DSN: not an http(s) address"},
        {"https://host:8443/1", "Invalid DSN: no public key"},
        {"https://k@host:8443/", "Invalid DSN: no project id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<Dsn> dsn = Dsn::parse(QString::fromUtf8(c.text));
        ASSERT_FALSE(dsn);
        ASSERT_TRUE(errorAs<ArgumentFailure>(dsn.error()));
        EXPECT_EQ(dsn.error()->toString(), QString::fromUtf8(c.error));
    }
}

TEST(CrashScrubberTest, TakesCredentialsOutOfText) {
    const QString filtered = Scrubber::filtered();
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain words stay", "plain words stay"},
        {"Authorization: Token 0123456789abcdef0123", "Authorization: Token [Filtered]"},
        {"sent Token 0123456789abcdef with it", "sent Token [Filtered] with it"},
        {"Bearer abc.def-ghi", "Bearer [Filtered]"},
        {"/login?code=123456&next=/", "/login?code=[Filtered]&next=/"},
        {"orvela:/app/wechat/?code=AbC123xyz&state=1", "orvela:/app/wechat/?code=[Filtered]&state=1"},
        {"password=hunter2 was wrong", "password=[Filtered] was wrong"},
        {R"({"password": "hunter2", "phone": "138"})", R"({"password": "[Filtered]", "phone": "138"})"},
        {"sms_code: 4321", "sms_code: [Filtered]"},
        {"access_token=abc", "access_token=[Filtered]"},
        // Error codes and HTTP statuses are not one-time codes.
        {"ApiErrorDetail(code: INVALID_SMS_CODE, detail: null)",
         "ApiErrorDetail(code: INVALID_SMS_CODE, detail: null)"},
        {"status code: 500", "status code: 500"},
        // A long word of letters and digits is a token, a key or a client id.
        {"id 0f3a9c2e5b1d8f7a6c4e2b0d9f8a7c6e5d4b3a21 leaked", "id [Filtered] leaked"},
        {"short abc123 and words_without_digits_are_fine_here",
         "short abc123 and words_without_digits_are_fine_here"},
        {"diagnostics/1/0123456789abcdef0123456789abcdef.json",
         "diagnostics/1/0123456789abcdef0123456789abcdef.json"},
    };
    Scrubber scrubber;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(scrubber.scrubText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(CrashScrubberTest, TakesOutWhatASecretSourceNamesAndSecretMembers) {
    Scrubber scrubber;
    scrubber.addSecretSource([] {
        return QStringList{QStringLiteral("Token tok-1"), QStringLiteral("pw!")};
    });
    EXPECT_EQ(scrubber.scrubText(QStringLiteral("a tok-1 b")), QStringLiteral("a [Filtered] b"));
    // Values shorter than four characters are never looked for: they would match everywhere.
    EXPECT_EQ(scrubber.scrubText(QStringLiteral("pw!")), QStringLiteral("pw!"));

    Json event = {
        {"event_id", "0123456789abcdef0123456789abcdef"},
        {"message", {{"formatted", "with tok-1"}}},
        {"contexts",
         {{"snapshots", {{"math", "diagnostics/1/a.json"}}},
          {"login",
           {{"password", "x"}, {"Token", "y"}, {"clipboardText", "z"}, {"code", 1}, {"phone", "138"}}}}},
        {"exception",
         {{"values",
           {{{"value", "Token 0123456789abcdef"},
             {"stacktrace", {{"frames", {{{"function", "f_0123456789abcdef0123456789"}}}}}}}}}}}};
    scrubber.scrub(event);
    EXPECT_EQ(event["event_id"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(event["message"]["formatted"], "with [Filtered]");
    EXPECT_EQ(event["contexts"]["snapshots"]["math"], "diagnostics/1/a.json");
    const Json& login = event["contexts"]["login"];
    EXPECT_EQ(login["password"], "[Filtered]");
    EXPECT_EQ(login["Token"], "[Filtered]");
    EXPECT_EQ(login["clipboardText"], "[Filtered]");
    EXPECT_EQ(login["code"], "[Filtered]");
    EXPECT_EQ(login["phone"], "138");
    EXPECT_EQ(event["exception"]["values"][0]["value"], "Token [Filtered]");
    // Stack frames name functions, never user text.
    EXPECT_EQ(event["exception"]["values"][0]["stacktrace"]["frames"][0]["function"],
              "f_0123456789abcdef0123456789");
}

TEST(CrashEventTest, EventsCarryTheScopeAndTheEnvelopeCarriesTheEvent) {
    Scope scope{.release = QStringLiteral("orvela@1.2.3+10203"),
                .environment = QStringLiteral("test"),
                .user = User{QStringLiteral("42"), QStringLiteral("小明")},
                .breadcrumbs = {}};
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1714555800123, QTimeZone::utc());
    scope.breadcrumbs.push_back({.timestamp = now,
                                 .category = QStringLiteral("navigation"),
                                 .message = QStringLiteral("/settings"),
                                 .data = {{"from", "/classroom"}, {"to", "/settings"}}});
    const Json event =
        exceptionEvent(scope, QStringLiteral("orvela::NetworkFailure"),
                       QStringLiteral("NetworkFailure: down"), QStringLiteral("generic"), true, now);
    EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);
    EXPECT_EQ(event["timestamp"], "2024-05-01T09:30:00.123Z");
    EXPECT_EQ(event["release"], "orvela@1.2.3+10203");
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["user"], (Json{{"id", "42"}, {"username", "小明"}, {"ip_address", "{{auto}}"}}));
    EXPECT_EQ(event["breadcrumbs"]["values"][0]["category"], "navigation");
    EXPECT_EQ(event["breadcrumbs"]["values"][0]["data"]["to"], "/settings");
    EXPECT_EQ(event["exception"]["values"][0]["type"], "orvela::NetworkFailure");
    EXPECT_EQ(event["exception"]["values"][0]["mechanism"]["handled"], true);

    const QByteArray bytes = envelope(event, QStringLiteral("event"), now);
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 4);  // header, item header, payload, and the empty rest after the last newline
    const Json header = Json::parse(lines[0].toStdString());
    EXPECT_EQ(header["event_id"], event["event_id"]);
    EXPECT_EQ(header["sent_at"], "2024-05-01T09:30:00.123Z");
    const Json item = Json::parse(lines[1].toStdString());
    EXPECT_EQ(item["type"], "event");
    EXPECT_EQ(item["length"], lines[2].size());
    EXPECT_EQ(Json::parse(lines[2].toStdString()), event);
    EXPECT_EQ(envelopeEventId(bytes), QString::fromStdString(event["event_id"].get<std::string>()));

    const Json feedback =
        feedbackEvent(Scope{}, QStringLiteral("诊断信息"), QStringLiteral("未知用户"),
                      QStringLiteral("snapshots"), {{QStringLiteral("math"), QStringLiteral("k1")}}, now);
    EXPECT_EQ(feedback["type"], "feedback");
    EXPECT_EQ(feedback["contexts"]["feedback"], (Json{{"message", "诊断信息"}, {"name", "未知用户"}}));
    EXPECT_EQ(feedback["contexts"]["snapshots"], (Json{{"math", "k1"}}));
    EXPECT_FALSE(feedback.contains("user"));
}

TEST(CrashQueueFileTest, RoundTripsEnvelopes) {
    const std::deque<QByteArray> entries = {"{}\n{\"type\":\"event\"}\n{}\n", "{\"event_id\":\"a\"}\nx\n\n"};
    const QByteArray bytes = QueueFile::serialize(entries);
    EXPECT_TRUE(bytes.startsWith("orvela-crash-queue 1\n"));
    const QueueFile::Parsed parsed = QueueFile::parse(bytes);
    EXPECT_TRUE(parsed.problem.isEmpty()) << parsed.problem.toStdString();
    EXPECT_EQ(parsed.entries, entries);
    EXPECT_TRUE(QueueFile::parse(QueueFile::serialize({})).entries.empty());
}

TEST(CrashQueueFileTest, DamageKeepsTheEntriesBeforeIt) {
    const QByteArray good = QueueFile::serialize({"{}\nitem\n"});
    const struct {
        QByteArray bytes;
        size_t kept;
        const char* problem;
    } cases[] = {
        {"", 0, "it does not start with \"orvela-crash-queue 1\""},
        {"\x7f"
         "ELF garbage",
         0, "it does not start with \"orvela-crash-queue 1\""},
        {good + "12", 1, "entry 2 has no length line"},
        {good + "x1\n", 1, "entry 2 has a length that is not a number"},
        {good + "-1\n", 1, "entry 2 has a length that is not a number"},
        {good + "0\n\n", 1, "entry 2 has an impossible length of 0 bytes"},
        {good + "9999999\n", 1, "entry 2 has an impossible length of 9999999 bytes"},
        {good + "99999999999999999999\n", 1, "entry 2 has no length line"},
        {good + "50\n{}\nshort\n", 1, "entry 2 is cut short"},
        {good + "3\n{}\n", 1, "entry 2 is cut short"},
        {good + "3\n{}\nXY", 1, "entry 2 does not end where its length says"},
        {good + "4\nabc\n\n", 1, "entry 2 is not an envelope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const QueueFile::Parsed parsed = QueueFile::parse(c.bytes);
        EXPECT_EQ(parsed.entries.size(), c.kept);
        EXPECT_EQ(parsed.problem, QString::fromUtf8(c.problem));
    }
}

TEST(CrashTransportTest, ARefusalsWaitComesFromRetryAfterOrTheRateLimits) {
    using std::chrono::milliseconds;
    const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(0, 0), QTimeZone::utc());
    const struct {
        const char* retryAfter;
        const char* rateLimits;
        std::optional<milliseconds> delay;
    } cases[] = {
        {"7", "", milliseconds(7000)},
        {" 0 ", "", milliseconds(0)},
        {"Wed, 16 Dec 2026 00:00:30 GMT", "", milliseconds(30000)},
        {"Tue, 15 Dec 2026 00:00:00 GMT", "", milliseconds(0)},  // already past
        {"99999999", "", milliseconds(3600000)},                 // capped at an hour
        {"", "60:error;transaction:organization, 10::project", milliseconds(60000)},
        {"soon", "", std::nullopt},
        {"-5", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.retryAfter) + " | " + c.rateLimits);
        EXPECT_EQ(retryDelay(c.retryAfter, c.rateLimits, now), c.delay);
    }
}

}  // namespace
}  // namespace orvela::crash
