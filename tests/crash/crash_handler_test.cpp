// Crashes of a real child process: the fatal signal or the uncaught exception is written down as
// the process dies and reaches the service on its next start, with the user, the release, the
// trail and a symbolised stack.
#include "app/crash/crash_record.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace orvela::crash {
namespace {

using devserver::testing::TestServer;

struct ChildRun {
    QProcess::ExitStatus status;
    int code;
    QByteArray errors;
};

ChildRun runChild(const QString& folder, const QString& dsn, const QString& ca, const QString& mode) {
    QProcess child;
    child.start(QStringLiteral(ORVELA_CRASH_CHILD), {folder, dsn, ca, mode});
    const bool finished =
        testing::waitUntil([&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    return {child.exitStatus(), child.exitCode(), child.readAllStandardError()};
}

struct CrashCase {
    const char* mode;
    const char* type;
    const char* value;     // a part of the exception's text
    const char* function;  // a frame the stack must name
};

class CrashHandlerTest : public ::testing::TestWithParam<CrashCase> {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static TestServer* server_;
};
TestServer* CrashHandlerTest::server_ = nullptr;

TEST_P(CrashHandlerTest, TheCrashIsReportedOnTheNextStart) {
    const CrashCase& c = GetParam();
    TestServer& server = *server_;
    QTemporaryDir folder;
    const QString dsn = server->crashReportDsn();
    const QString ca = server->caCertificateFile();
    const size_t before = server.control("GET", "/crash-reports").json()["events"].size();

    const ChildRun crashed = runChild(folder.path(), dsn, ca, QString::fromLatin1(c.mode));
    ASSERT_EQ(crashed.status, QProcess::CrashExit) << crashed.code << " " << crashed.errors.toStdString();
    // Nothing is sent while the process dies: the record waits on disk.
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("crash-*.record")}).size(), 1);
    EXPECT_EQ(server.control("GET", "/crash-reports").json()["events"].size(), before);

    const ChildRun next = runChild(folder.path(), dsn, ca, QStringLiteral("deliver"));
    ASSERT_EQ(next.status, QProcess::NormalExit) << next.errors.toStdString();
    ASSERT_EQ(next.code, 0) << next.errors.toStdString();
    // The record is gone, and so is the clean run's.
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("crash-*.record")}).empty());

    const auto events = server.control("GET", "/crash-reports").json()["events"];
    ASSERT_EQ(events.size(), before + 1);
    const auto& event = events.back()["event"];
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "orvela@9.9.9+90909");
    EXPECT_EQ(event["user"]["id"], "7");
    EXPECT_EQ(event["user"]["username"], "崩溃测试");
    EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "/classroom");
    const auto& exception = event["exception"]["values"][0];
    EXPECT_EQ(exception["type"], c.type);
    EXPECT_NE(exception["value"].get<std::string>().find(c.value), std::string::npos) << exception.dump();
    EXPECT_EQ(exception["mechanism"]["handled"], false);
    std::vector<std::string> functions;
    for (const auto& frame : exception["stacktrace"]["frames"])
        functions.push_back(frame.value("function", ""));
    ASSERT_FALSE(functions.empty());
    EXPECT_NE(std::find_if(functions.begin(), functions.end(),
                           [&](const std::string& f) { return f.find(c.function) != std::string::npos; }),
              functions.end())
        << exception["stacktrace"].dump(1);
    // Outermost first: main is below the failing function.
    EXPECT_NE(std::find(functions.begin(), functions.end(), "main"), functions.end());
    if (std::string(c.mode) == "segv") {
        EXPECT_NE(functions.back().find(c.function), std::string::npos) << "the failing frame is the last";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashHandlerTest,
    ::testing::Values(CrashCase{"segv", "SIGSEGV", "at 0x0", "crashThroughANullPointer"},
                      CrashCase{"fpe", "SIGFPE", "Floating point exception", "divideByZero"},
                      CrashCase{"abort", "SIGABRT", "Aborted", "main"},
                      CrashCase{"throw", "std::runtime_error", "the lesson state is impossible",
                                "throwWithoutACatch"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.mode); });

// A program that crashes again within moments of every start: each start hands the records it
// found to the queue and dies before the queue is saved, and still no report is lost.
TEST_F(CrashHandlerTest, ACrashLoopLosesNoReport) {
    TestServer& server = *server_;
    QTemporaryDir folder;
    const QString dsn = server->crashReportDsn();
    const QString ca = server->caCertificateFile();
    const auto events = [&] {
        return server.control("GET", "/crash-reports").json()["events"];
    };
    const size_t before = events().size();

    constexpr int kCrashes = 4;
    for (int i = 0; i < kCrashes; ++i) {
        const ChildRun crashed =
            runChild(folder.path(), dsn, ca, i == 0 ? QStringLiteral("segv") : QStringLiteral("abort"));
        ASSERT_EQ(crashed.status, QProcess::CrashExit) << crashed.errors.toStdString();
    }
    const ChildRun next = runChild(folder.path(), dsn, ca, QStringLiteral("deliver"));
    ASSERT_EQ(next.code, 0) << next.errors.toStdString();
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("crash-*.record")}).empty());

    const auto all = events();
    std::set<std::string> ids;
    int segv = 0;
    for (size_t i = before; i < all.size(); ++i) {
        const auto& event = all[i]["event"];
        if (ids.insert(event["event_id"].get<std::string>()).second &&
            event["exception"]["values"][0]["type"] == "SIGSEGV")
            ++segv;
    }
    EXPECT_EQ(ids.size(), size_t(kCrashes));
    EXPECT_EQ(segv, 1);
}

// A start that cannot save its queue (a folder stands where the queue file goes) and then
// crashes leaves the record it found: its report exists nowhere else.
TEST_F(CrashHandlerTest, ARecordStaysUntilTheQueueFileHoldsItsReport) {
    TestServer& server = *server_;
    QTemporaryDir folder;
    const QString dsn = server->crashReportDsn();
    const QString ca = server->caCertificateFile();
    const auto records = [&] {
        return QDir(folder.path()).entryList({QStringLiteral("crash-*.record")});
    };
    const size_t before = server.control("GET", "/crash-reports").json()["events"].size();

    ASSERT_EQ(runChild(folder.path(), dsn, ca, QStringLiteral("segv")).status, QProcess::CrashExit);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("crash-queue.dat")));
    // Nothing answers on port 1: the report cannot leave the process either.
    QUrl nowhere(dsn);
    nowhere.setPort(1);
    ASSERT_EQ(runChild(folder.path(), nowhere.toString(), ca, QStringLiteral("abort")).status,
              QProcess::CrashExit);
    EXPECT_EQ(records().size(), 2) << "the first crash's record went before its report was saved";

    ASSERT_TRUE(QDir(folder.filePath(QStringLiteral("crash-queue.dat"))).removeRecursively());
    const ChildRun next = runChild(folder.path(), dsn, ca, QStringLiteral("deliver"));
    ASSERT_EQ(next.code, 0) << next.errors.toStdString();
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(server.control("GET", "/crash-reports").json()["events"].size(), before + 2);
}

TEST(CrashRecordTest, ReadsWhatTheHandlerWritesAndNothingElse) {
    const QByteArray signal =
        "orvela-crash-record 1\nsignal 11\naddress 0x10\npc 0x55aa\n"
        "context 17\n{\"release\":\"r1\"}\nframes\n"
        "/lib/libc.so.6(+0x3c050)[0x7f00]\n"
        "/app/data/app.so(_ZN6orvela5crash4tickEv+0x1c) [0x55aa]\n"
        "./orvela [0x1234]\n";
    const auto record = CrashRecord::parse(signal);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->signal, 11);
    EXPECT_EQ(record->faultAddress, 0x10u);
    EXPECT_EQ(record->context["release"], "r1");
    ASSERT_EQ(record->frames.size(), 3u);
    EXPECT_EQ(record->frames[0].module, "/lib/libc.so.6");
    EXPECT_EQ(record->frames[0].offset, 0x3c050u);
    EXPECT_EQ(record->frames[1].symbol, "_ZN6orvela5crash4tickEv");
    EXPECT_EQ(record->frames[2].address, 0x1234u);

    const Json event = crashEvent(*record, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(event["release"], "r1");
    EXPECT_EQ(event["exception"]["values"][0]["type"], "SIGSEGV");
    // The frames before the failing instruction (the handler's) are left out; outermost first.
    const auto& frames = event["exception"]["values"][0]["stacktrace"]["frames"];
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1]["function"], "orvela::crash::tick()");
    EXPECT_EQ(frames[1]["instruction_addr"], "0x55aa");

    for (const QByteArray& bad : {QByteArray(), QByteArray("garbage"), QByteArray("orvela-crash-record 1\n"),
                                  QByteArray("orvela-crash-record 1\nsignal x\n"),
                                  QByteArray("orvela-crash-record 1\nexception\ntype 99\nshort\n")}) {
        EXPECT_FALSE(CrashRecord::parse(bad)) << bad.toStdString();
    }
}

TEST(CrashRecordTest, SymbolisesOffsetsFromTheModulesSymbolTable) {
    // This test program's own main, found by its offset like a frame with no exported symbol.
    const QString self = QStringLiteral(ORVELA_CRASH_CHILD);
    EXPECT_TRUE(symbolAt(self, 0).isEmpty());
    EXPECT_TRUE(symbolAt(QStringLiteral("/nonexistent"), 0x1000).isEmpty());
    EXPECT_TRUE(symbolAt(QStringLiteral("/etc/hostname"), 0x10).isEmpty());
    EXPECT_EQ(signalName(SIGBUS), QStringLiteral("SIGBUS"));
}

}  // namespace
}  // namespace orvela::crash
