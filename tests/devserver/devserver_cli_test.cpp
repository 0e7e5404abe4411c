// The command-line contract scripts and people rely on: `orvela-devserver --data DIR --port 0
// --control-port 0` writes DIR/client-config.json once it listens, --help documents it,
// --version names it, and a start that cannot work says why and what to do.
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

// The outcome of one run of the service. exitCode stays -1 when the process had to be killed, so a
// run that hangs never passes as exit code 0 or 1.
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the service to its end (it must end by itself within `seconds`).
Finished runToEnd(const QStringList& arguments, int seconds = 30) {
    // ORVELA_DEVSERVER_EXE expands to a string literal with the path of the service executable
    // under test.
    QProcess process;
    process.start(QStringLiteral(ORVELA_DEVSERVER_EXE), arguments);
    // waitForFinished takes milliseconds, so the default of 30 seconds becomes 30000. A run that
    // stays up longer is killed and reported with exit code -1.
    const bool ended = process.waitForFinished(seconds * 1000);
    if (!ended) {
        // The kill is awaited, so the process is gone before its output is read and before the
        // QProcess is destroyed.
        process.kill();
        process.waitForFinished(5000);
    }
    // Output is read only after the end, so whatever the service printed before a kill is still
    // returned alongside the -1.
    return {ended ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Returns an empty array when the file cannot be opened, so two reads of a missing file compare
// equal.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A service running on free ports in `data` until the end of the scope.
class Running {
public:
    // Port 0 for both listeners lets the system pick free ports, so separate runs do not collide.
    explicit Running(const QString& data) {
        process_.start(QStringLiteral(ORVELA_DEVSERVER_EXE),
                       {QStringLiteral("--data"), data, QStringLiteral("--port"), QStringLiteral("0"),
                        QStringLiteral("--control-port"), QStringLiteral("0"), QStringLiteral("--quiet")});
        // The file's existence is the readiness signal this fixture waits on.
        const QString config = QDir(data).filePath(QStringLiteral("client-config.json"));
        // listening stays false if the file does not appear within 30 seconds. Tests must check it
        // before relying on the service.
        listening =
            orvela::testing::waitUntil([&] { return QFile::exists(config); }, std::chrono::seconds(30));
    }
    // terminate asks the process to end. Waiting up to five seconds keeps the process from
    // outliving the test and the temporary folder it writes to.
    ~Running() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    // Lets a test confirm that the first instance survived something such as a second start.
    [[nodiscard]] bool running() const { return process_.state() == QProcess::Running; }
    bool listening = false;

private:
    QProcess process_;
};

TEST(DevServerCli, VersionAndHelpForAPersonAtTheConsole) {
    // Each run is its own process that must exit by itself; the version line must start with the
    // program name and carry a three-part number such as 1.2.3.
    const Finished version = runToEnd({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("orvela-devserver "))) << version.out.toStdString();
    EXPECT_TRUE(version.out.contains(QRegularExpression(QStringLiteral("\\d+\\.\\d+\\.\\d+"))))
        << version.out.toStdString();

    const Finished help = runToEnd({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    // A leftover %1 would show a placeholder that was printed without being filled in.
    EXPECT_FALSE(help.out.contains(QStringLiteral("%1"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("orvela-devserver"))) << "the default data folder";
    EXPECT_TRUE(help.out.contains(QStringLiteral("espeak-ng")));

    // An unknown option must fail with a nonzero code and name the offending option on standard
    // error.
    const Finished unknown = runToEnd({QStringLiteral("--no-such-option")});
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("no-such-option"))) << unknown.err.toStdString();
}

TEST(DevServerCli, ABusyPortIsNamedWithWhatToDo) {
    QTcpServer taken;
    // Port 0 asks for any free loopback port. The listener keeps that port occupied for the whole
    // test, so the service cannot bind it.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(taken.serverPort());
    QTemporaryDir data;
    // Both listeners are tried in turn. The busy port goes to one option and 0 to the other, so
    // only the named option can cause the failure.
    for (const char* option : {"--control-port", "--port"}) {
        SCOPED_TRACE(option);
        const QString other = QLatin1String(option) == QLatin1String("--port")
                                  ? QStringLiteral("--control-port")
                                  : QStringLiteral("--port");
        const Finished run = runToEnd({QStringLiteral("--data"), data.path(), QLatin1String(option), port,
                                       other, QStringLiteral("0"), QStringLiteral("--quiet")});
        // The exit code must be exactly 1. The message must name the port, say it is in use and
        // name which option to change.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(port)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("in use"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(option))) << run.err.toStdString();
    }
}

TEST(DevServerCli, AMissingSpeechSynthesiserIsNamedAtStartWithWhatToInstall) {
    QTemporaryDir data;
    QProcess process;
    // --espeak points at a path inside the empty temporary folder, so the synthesiser is certainly
    // absent while the rest of the start goes on.
    process.start(QStringLiteral(ORVELA_DEVSERVER_EXE),
                  {QStringLiteral("--data"), data.path(), QStringLiteral("--port"), QStringLiteral("0"),
                   QStringLiteral("--control-port"), QStringLiteral("0"), QStringLiteral("--quiet"),
                   QStringLiteral("--espeak"), data.filePath(QStringLiteral("no-espeak-here"))});
    QString err;
    EXPECT_TRUE(orvela::testing::waitUntil(
        [&] {
            // readAllStandardError drains what has arrived so far, so each poll appends to err
            // instead of replacing it. The install hint may arrive in pieces.
            err += QString::fromUtf8(process.readAllStandardError());
            return err.contains(QStringLiteral("apt install espeak-ng"));
        },
        std::chrono::seconds(30)))
        << err.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);  // the rest of the service still works
    process.terminate();
    process.waitForFinished(5000);
}

TEST(DevServerCli, ASecondStartLeavesTheRunningServiceAloneAndNamesItsPorts) {
    QTemporaryDir data;
    // The first instance holds the data folder. Its state file, devserver.json, records the ports
    // it actually bound.
    Running first(data.path());
    ASSERT_TRUE(first.listening);
    // Both files are captured byte for byte. A second start that rewrote them in any way would
    // fail the comparisons below.
    const QByteArray state = contentOf(data.filePath(QStringLiteral("devserver.json")));
    const QByteArray config = contentOf(data.filePath(QStringLiteral("client-config.json")));
    const auto ports = nlohmann::json::parse(state.toStdString());

    // The second start asks for new free ports and omits --quiet. It must still refuse, exit with
    // 1 and name the ports of the instance already running.
    const Finished second =
        runToEnd({QStringLiteral("--data"), data.path(), QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--control-port"), QStringLiteral("0")});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains(QString::number(ports["port"].get<int>()))) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QString::number(ports["controlPort"].get<int>())))
        << second.err.toStdString();
    // Unchanged files and a still-running first instance show that the second start touched
    // nothing.
    EXPECT_EQ(contentOf(data.filePath(QStringLiteral("devserver.json"))), state);
    EXPECT_EQ(contentOf(data.filePath(QStringLiteral("client-config.json"))), config);
    EXPECT_TRUE(first.running());
}

TEST(DevServerCli, AnUnreadableSessionsFileIsNamedAndKeptAside) {
    QTemporaryDir data;
    {
        // The sessions file is written in its own scope, so it is closed and flushed before the
        // service starts and reads it.
        QFile sessions(data.filePath(QStringLiteral("sessions.json")));
        ASSERT_TRUE(sessions.open(QIODevice::WriteOnly));
        // The document parses as JSON. The test expects the service to reject it and to quote the
        // clientIds key "abc" in its complaint.
        sessions.write(
            R"({"registered": [], "clientIds": {"abc": "x"}, "tokens": {}, "connectionTokens": {}})");
    }
    QProcess process;
    process.start(QStringLiteral(ORVELA_DEVSERVER_EXE),
                  {QStringLiteral("--data"), data.path(), QStringLiteral("--port"), QStringLiteral("0"),
                   QStringLiteral("--control-port"), QStringLiteral("0"), QStringLiteral("--quiet")});
    const QString config = data.filePath(QStringLiteral("client-config.json"));
    QString err;
    EXPECT_TRUE(orvela::testing::waitUntil(
        [&] {
            err += QString::fromUtf8(process.readAllStandardError());
            // Both conditions are needed: the service keeps starting after setting the file aside,
            // and the config file shows it got as far as listening.
            return QFile::exists(config) && err.contains(QStringLiteral("unreadable-"));
        },
        std::chrono::seconds(30)))
        << err.toStdString();
    EXPECT_TRUE(err.contains(data.filePath(QStringLiteral("sessions.json")))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("\"abc\""))) << err.toStdString();
    // Exactly one file named sessions.json.unreadable- plus a suffix must exist, so the bad file
    // was set aside once.
    EXPECT_EQ(QDir(data.path()).entryList({QStringLiteral("sessions.json.unreadable-*")}).size(), 1);
    process.terminate();
    process.waitForFinished(5000);
}

TEST(DevServerCli, HelpDescribesPortsDataFolderAndAccounts) {
    QProcess process;
    process.start(QStringLiteral(ORVELA_DEVSERVER_EXE), {QStringLiteral("--help")});
    // --help gets 20 seconds to print and exit. The ASSERT stops the test before it parses output
    // that never came.
    ASSERT_TRUE(process.waitForFinished(20000));
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    // The help must cover each option, the config file name, two seeded account phone numbers and
    // the control path for publishing updates.
    for (const char* expected : {"--port", "--control-port", "--data", "client-config.json", "13800000001",
                                 "13800000007", "/updates/publish"})
        EXPECT_TRUE(help.contains(QLatin1String(expected))) << expected;
}

TEST(DevServerCli, WritesTheClientConfigurationOnceItListens) {
    QTemporaryDir data;
    QProcess process;
    process.start(QStringLiteral(ORVELA_DEVSERVER_EXE),
                  {QStringLiteral("--data"), data.path(), QStringLiteral("--port"), QStringLiteral("0"),
                   QStringLiteral("--control-port"), QStringLiteral("0"), QStringLiteral("--quiet")});
    const QString configFile = data.filePath(QStringLiteral("client-config.json"));
    ASSERT_TRUE(
        orvela::testing::waitUntil([&] { return QFile::exists(configFile); }, std::chrono::seconds(30)));
    QFile file(configFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto config = nlohmann::json::parse(file.readAll().toStdString());

    QNetworkAccessManager manager;
    // The base URL comes from the written configuration, not from the arguments. This shows the
    // file describes the port actually bound.
    QNetworkRequest request(
        QUrl(QString::fromStdString(config["serviceBaseUrl"]) + QStringLiteral("/privacy/")));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Only the CA file that the configuration names is added, so a 200 means the service's
    // certificate chains to it.
    ssl.addCaCertificates(
        QSslCertificate::fromPath(QString::fromStdString(config["extraCaCertificateFile"])));
    request.setSslConfiguration(ssl);
    // The reply's unique_ptr is declared after the manager, so the reply is deleted first when the
    // scope ends.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
        << reply->errorString().toStdString();

    QFile state(data.filePath(QStringLiteral("devserver.json")));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    // --control-port 0 must have been resolved to a real, positive port in the state file.
    EXPECT_GT(nlohmann::json::parse(state.readAll().toStdString())["controlPort"].get<int>(), 0);
    process.terminate();
    process.waitForFinished(5000);
}

}  // namespace
