// The crash client against the local lesson service's intake: what arrives, what waits on disk
// while the service is down or refusing, and that no credential is ever stored or sent.
#include "app/crash/crash_client.h"
#include "app/crash/crash_queue_file.h"
#include "app/shell/logger.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace orvela::crash {
namespace {

using devserver::testing::TestServer;
using orvela::testing::waitUntil;
using namespace std::chrono_literals;

// Nothing listens here: a service that is down.
const QString kDownDsn = QStringLiteral("https://orvela@127.0.0.1:1/1");

QString unique(const char* prefix) {
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

class CrashClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    TestServer& server() { return *server_; }

    CrashClient::Options options(const QString& dsn) {
        return {.dsn = dsn,
                .release = QStringLiteral("orvela@9.8.7+90807"),
                .environment = QStringLiteral("test"),
                .tls = server().trustingConfiguration(),
                .folder = folder_.path(),
                .tracesSampleRate = 0.01,
                .random = [] { return 0.5; },
                .queueCapacity = 30,
                .maxBreadcrumbs = 100,
                .retryBase = 200ms};
    }
    std::unique_ptr<CrashClient> start(CrashClient::Options o) {
        auto client = CrashClient::create(std::move(o));
        if (!client)
            throw std::runtime_error(client.error()->toString().toStdString());
        return std::move(client).value();
    }
    std::unique_ptr<CrashClient> start() { return start(options(server()->crashReportDsn())); }

    // Every item the intake kept whose JSON mentions `marker`.
    std::vector<nlohmann::ordered_json> received(const QString& marker) {
        std::vector<nlohmann::ordered_json> found;
        const auto listing = server().control("GET", "/crash-reports").json();
        for (const auto& item : listing["events"]) {
            if (QString::fromStdString(item.dump()).contains(marker))
                found.push_back(item);
        }
        return found;
    }
    bool delivered(CrashClient& client) {
        return waitUntil([&] { return client.settled(); }, 20s);
    }
    QByteArray queueBytes() {
        QFile file(CrashClient::queueFile(folder_.path()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder_;
    static TestServer* server_;
};
TestServer* CrashClientTest::server_ = nullptr;

TEST_F(CrashClientTest, AbsentDsnStopsWithTheArgumentError) {
    const auto client = CrashClient::create(options(QString()));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error()->toString(), QStringLiteral("DSN is required."));
}

TEST_F(CrashClientTest, EventsArriveWithUserReleaseBreadcrumbsAndFeedbackContext) {
    auto client = start();
    const QString marker = unique("down-");
    client->addBreadcrumb(QStringLiteral("navigation"), QStringLiteral("/classroom"));
    client->addBreadcrumb(QStringLiteral("navigation"), QStringLiteral("/settings"));
    client->setUser(QStringLiteral("42"), QStringLiteral("小明"));
    client->report(makeError<NetworkFailure>(marker));
    client->captureFeedback(
        QStringLiteral("诊断信息"), QStringLiteral("小明 - 42"), QStringLiteral("snapshots"),
        {{QStringLiteral("math"), QStringLiteral("diagnostics/42/") + marker + QStringLiteral(".json")}});
    client->clearUser();
    client->captureMessage(marker + QStringLiteral(" after sign-out"));
    ASSERT_TRUE(delivered(*client));

    const auto items = received(marker);
    ASSERT_EQ(items.size(), 3u);
    const auto& error = items[0]["event"];
    EXPECT_EQ(items[0]["type"], "event");
    EXPECT_EQ(error["user"]["id"], "42");
    EXPECT_EQ(error["user"]["username"], "小明");
    EXPECT_EQ(error["release"], "orvela@9.8.7+90807");
    EXPECT_EQ(error["exception"]["values"][0]["type"], "orvela::NetworkFailure");
    EXPECT_EQ(error["exception"]["values"][0]["value"], ("NetworkFailure: " + marker).toStdString());
    const auto& crumbs = error["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[1]["category"], "navigation");
    EXPECT_EQ(crumbs[1]["data"], (nlohmann::ordered_json{{"from", "/classroom"}, {"to", "/settings"}}));

    EXPECT_EQ(items[1]["type"], "feedback");
    const auto& feedback = items[1]["event"];
    EXPECT_EQ(feedback["contexts"]["feedback"]["message"], "诊断信息");
    EXPECT_EQ(feedback["contexts"]["feedback"]["name"], "小明 - 42");
    EXPECT_EQ(feedback["contexts"]["snapshots"]["math"],
              ("diagnostics/42/" + marker + ".json").toStdString());

    EXPECT_FALSE(items[2]["event"].contains("user"));
    // Nothing is left on disk once the service took it.
    EXPECT_TRUE(QueueFile::parse(queueBytes()).entries.empty());
}

TEST_F(CrashClientTest, ASampledNavigationIsSentAsATrace) {
    double next = 0.5;
    CrashClient::Options o = options(server()->crashReportDsn());
    o.random = [&next] {
        return next;
    };
    auto client = start(o);
    const QString skipped = QStringLiteral("/") + unique("skipped-");
    const QString sampled = QStringLiteral("/") + unique("sampled-");
    client->addBreadcrumb(QStringLiteral("navigation"), skipped);
    next = 0.009;
    client->addBreadcrumb(QStringLiteral("navigation"), sampled);
    ASSERT_TRUE(waitUntil([&] { return received(sampled).size() == 1; }, 20s));
    const auto trace = received(sampled)[0];
    EXPECT_EQ(trace["type"], "transaction");
    EXPECT_EQ(trace["event"]["transaction"], sampled.toStdString());
    EXPECT_EQ(trace["event"]["contexts"]["trace"]["op"], "navigation");
    EXPECT_EQ(trace["event"]["release"], "orvela@9.8.7+90807");
    EXPECT_TRUE(delivered(*client));
    // The first navigation is only a breadcrumb of later events.
    for (const auto& item : received(skipped))
        EXPECT_NE(item["event"].value("transaction", ""), skipped.toStdString());
}

TEST_F(CrashClientTest, AQueuedEventSurvivesARestartWhileTheServiceIsDown) {
    const QString marker = unique("queued-");
    {
        auto client = start(options(kDownDsn));
        client->captureMessage(marker);
        ASSERT_TRUE(waitUntil([&] { return queueBytes().contains(marker.toUtf8()); }));
        EXPECT_EQ(client->pending(), 1);
    }
    EXPECT_EQ(QueueFile::parse(queueBytes()).entries.size(), 1u);
    EXPECT_TRUE(received(marker).empty());
    auto client = start();
    ASSERT_TRUE(delivered(*client));
    EXPECT_EQ(received(marker).size(), 1u);
}

TEST_F(CrashClientTest, RefusalsKeepTheEventUntilTheServiceTakesIt) {
    const struct {
        int status;
        int retryAfterSeconds;
    } cases[] = {{429, 1}, {500, -1}, {503, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(
            server()
                .control("POST", "/faults/crash-intake",
                         {{"status", c.status}, {"count", 1}, {"retryAfterSeconds", c.retryAfterSeconds}})
                .status,
            200);
        const size_t refusedBefore = server().control("GET", "/crash-reports").json()["refused"].size();
        auto client = start();
        const QString marker = unique("refused-");
        client->captureMessage(marker);
        ASSERT_TRUE(waitUntil(
            [&] {
                return server().control("GET", "/crash-reports").json()["refused"].size() > refusedBefore;
            },
            20s));
        // Refused: still waiting on disk.
        EXPECT_TRUE(queueBytes().contains(marker.toUtf8()));
        EXPECT_EQ(client->pending(), 1);
        ASSERT_TRUE(delivered(*client));
        const auto items = received(marker);
        ASSERT_EQ(items.size(), 1u);
        if (c.retryAfterSeconds > 0) {
            const auto refused = server().control("GET", "/crash-reports").json()["refused"].back();
            const QDateTime refusedAt = QDateTime::fromString(
                QString::fromStdString(refused["at"].get<std::string>()), Qt::ISODateWithMs);
            const QDateTime receivedAt = QDateTime::fromString(
                QString::fromStdString(items[0]["receivedAt"].get<std::string>()), Qt::ISODateWithMs);
            EXPECT_GE(refusedAt.msecsTo(receivedAt), c.retryAfterSeconds * 1000 - 50);
        }
    }
}

TEST_F(CrashClientTest, AFullQueueDropsTheOldestWithALogLine) {
    QStringList lines;
    std::optional<testing::ScopedLogSink> capture(
        std::in_place, [&lines](LogLevel, const QString& message, const QString&) { lines << message; });
    CrashClient::Options o = options(kDownDsn);
    o.queueCapacity = 3;
    auto client = start(o);
    QStringList markers;
    for (int i = 0; i < 5; ++i) {
        markers << unique("full-");
        client->captureMessage(markers.back());
    }
    ASSERT_TRUE(
        waitUntil([&] { return queueBytes().contains(markers.back().toUtf8()) && client->pending() == 3; }));
    const QueueFile::Parsed parsed = QueueFile::parse(queueBytes());
    ASSERT_EQ(parsed.entries.size(), 3u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(queueBytes().contains(markers[i].toUtf8()), i >= 2) << i;
    testing::drainEvents();
    EXPECT_EQ(lines.filter(QStringLiteral("Crash report queue is full: dropped the oldest report")).size(), 2)
        << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CrashClientTest, ADamagedQueueFileIsSetAsideAndWhatWasReadableIsSent) {
    const QString marker = unique("kept-");
    {
        auto client = start(options(kDownDsn));
        client->captureMessage(marker);
        ASSERT_TRUE(waitUntil([&] { return queueBytes().contains(marker.toUtf8()); }));
    }
    {
        QFile file(CrashClient::queueFile(folder_.path()));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("77\n{not an envelope");
    }
    QStringList lines;
    std::optional<testing::ScopedLogSink> capture(
        std::in_place, [&lines](LogLevel, const QString& message, const QString&) { lines << message; });
    auto client = start();
    ASSERT_TRUE(delivered(*client));
    EXPECT_EQ(received(marker).size(), 1u);
    const QStringList aside = QDir(folder_.path()).entryList({QStringLiteral("crash-queue.dat.corrupt-*")});
    EXPECT_EQ(aside.size(), 1);
    testing::drainEvents();
    EXPECT_EQ(
        lines.filter(QStringLiteral("The crash report queue was damaged (entry 2 is cut short)")).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    capture.reset();

    // A file that is not a queue at all is set aside too, and reporting goes on.
    client.reset();
    QFile garbage(CrashClient::queueFile(folder_.path()));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, '\xff'));
    garbage.close();
    client = start();
    const QString after = unique("after-");
    client->captureMessage(after);
    ASSERT_TRUE(delivered(*client));
    EXPECT_EQ(received(after).size(), 1u);
    EXPECT_EQ(QDir(folder_.path()).entryList({QStringLiteral("crash-queue.dat.corrupt-*")}).size(), 2);
}

// Everything under `folder`, concatenated.
QByteArray allBytesUnder(const QString& folder) {
    QByteArray bytes;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

TEST(CrashSecretTest, NeitherTheCanaryPasswordNorTheTokenIsEverStoredOrSent) {
    // A token-like canary used as the password, so that it would be seen wherever it went.
    const QString canary =
        QStringLiteral("c4n4ry") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral("x0");
    TestServer server([&canary](devserver::DevServerOptions& o) { o.seedPassword = canary; });
    const QString token = server.signIn(QStringLiteral("13800000001"));
    QTemporaryDir folder;
    const auto eventsOf = [&](CrashClient& client) {
        client.setUser(QStringLiteral("1"), QStringLiteral("小明"));
        client.addBreadcrumb(
            QStringLiteral("navigation"),
            QStringLiteral("/login?phone=13800000001&password=") + canary + QStringLiteral("&code=123456"));
        client.addBreadcrumb(QStringLiteral("navigation"), QStringLiteral("/app/wechat/?code=") + canary);
        client.report(
            makeError<FormatFailure>(QStringLiteral("sign-in with ") + canary + QStringLiteral(" failed")));
        client.report(makeError<NetworkFailure>(QStringLiteral("sent authorization: Token ") + token));
        client.captureMessage(QStringLiteral("the clipboard held ") + token);
        client.captureFeedback(
            QStringLiteral("诊断信息"), QStringLiteral("小明 - 1"), QStringLiteral("snapshots"),
            {{QStringLiteral("password"), canary},
             {QStringLiteral("token"), token},
             {QStringLiteral("clipboard"), QStringLiteral("anything")},
             {QStringLiteral("note"), QStringLiteral("typed ") + canary + QStringLiteral(" twice")}});
    };
    const auto secretSource = [&token] {
        return QStringList{QStringLiteral("Token ") + token};
    };
    CrashClient::Options options{.dsn = kDownDsn,
                                 .release = QStringLiteral("orvela@1.0.0+10000"),
                                 .environment = {},
                                 .tls = server.trustingConfiguration(),
                                 .folder = folder.path(),
                                 .random = [] { return 0.5; },
                                 .retryBase = 200ms};
    {
        // The service is down: everything waits in the queue file.
        auto client = CrashClient::create(options);
        ASSERT_TRUE(client);
        client.value()->addSecretSource(secretSource);
        eventsOf(*client.value());
        ASSERT_TRUE(waitUntil(
            [&] { return client.value()->pending() == 4 && allBytesUnder(folder.path()).size() > 0; }));
        ASSERT_TRUE(
            waitUntil([&] { return QueueFile::parse(allBytesUnder(folder.path())).entries.size() == 4; }));
    }
    const QByteArray stored = allBytesUnder(folder.path());
    EXPECT_TRUE(stored.contains("小明"));  // the reports are there
    EXPECT_FALSE(stored.contains(canary.toUtf8()));
    EXPECT_FALSE(stored.contains(token.toUtf8()));
    EXPECT_FALSE(stored.contains("123456"));

    options.dsn = server->crashReportDsn();
    auto client = CrashClient::create(options);
    ASSERT_TRUE(client);
    ASSERT_TRUE(waitUntil([&] { return client.value()->settled(); }, 20s));
    const QByteArray sent = allBytesUnder(server->crashReportFolder());
    EXPECT_TRUE(sent.contains("[Filtered]"));
    EXPECT_FALSE(sent.contains(canary.toUtf8()));
    EXPECT_FALSE(sent.contains(token.toUtf8()));
    EXPECT_FALSE(sent.contains("123456"));
    const auto listing = server.control("GET", "/crash-reports").json();
    EXPECT_EQ(listing["events"].size(), 4u);
}

}  // namespace
}  // namespace orvela::crash
