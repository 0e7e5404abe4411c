// The command-line contract scripts rely on: `orvela-devserver --data DIR --port 0
// --control-port 0` writes DIR/client-config.json once it listens, and --help documents it.
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

TEST(DevServerCli, HelpDescribesPortsDataFolderAndAccounts) {
    QProcess process;
    process.start(QStringLiteral(ORVELA_DEVSERVER_EXE), {QStringLiteral("--help")});
    ASSERT_TRUE(process.waitForFinished(20000));
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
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
    QNetworkRequest request(
        QUrl(QString::fromStdString(config["serviceBaseUrl"]) + QStringLiteral("/privacy/")));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(
        QSslCertificate::fromPath(QString::fromStdString(config["extraCaCertificateFile"])));
    request.setSslConfiguration(ssl);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
        << reply->errorString().toStdString();

    QFile state(data.filePath(QStringLiteral("devserver.json")));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_GT(nlohmann::json::parse(state.readAll().toStdString())["controlPort"].get<int>(), 0);
    process.terminate();
    process.waitForFinished(5000);
}

}  // namespace
