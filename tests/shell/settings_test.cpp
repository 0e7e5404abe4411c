/*
 * Tests two things. First, how Addresses derives every service address from one base URL and how
 * withPath replaces a path. Second, how Settings::load picks and reads its JSON file: a "--config"
 * argument if given, else data/config.json under the folder passed as its second argument, else
 * built-in defaults. They also cover how relative and "~" CA file paths are resolved, and that a
 * broken or missing named file yields an error naming both the file and the problem.
 * SettingsFileTest writes each file into a temporary folder that the test then hands to load.
 */
#include "app/shell/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvela::shell {
namespace {

TEST(AddressesTest, DerivedFromTheBaseUrl) {
    // The base has a port and no path; each derived address must keep the host and port and add
    // only its own path.
    const Addresses a(QUrl(QStringLiteral("https://lessons.example.cn:8443")));
    // Only the socket address changes scheme: https becomes wss, with the host and port unchanged.
    EXPECT_EQ(a.chatSocketBaseUrl.toString(), QStringLiteral("wss://lessons.example.cn:8443"));
    EXPECT_EQ(a.versionQueryUrl.toString(),
              QStringLiteral("https://lessons.example.cn:8443/api/app_version/"));
    EXPECT_EQ(a.appcastWindowsUrl.toString(),
              QStringLiteral("https://lessons.example.cn:8443/appcast-win.xml"));
    EXPECT_EQ(a.appcastMacUrl.toString(), QStringLiteral("https://lessons.example.cn:8443/appcast.xml"));
    EXPECT_EQ(a.privacyPolicyUrl.toString(), QStringLiteral("https://lessons.example.cn:8443/privacy/"));
    EXPECT_EQ(a.termsOfServiceUrl.toString(), QStringLiteral("https://lessons.example.cn:8443/terms/"));
    EXPECT_EQ(a.wechatUniversalLink.toString(),
              QStringLiteral("https://lessons.example.cn:8443/app/wechat/"));
}

TEST(AddressesTest, SettingThePathReplacesTheWholePath) {
    // The query and fragment go too: "?q=1#f" disappears along with "/old/path".
    EXPECT_EQ(
        withPath(QUrl(QStringLiteral("https://h.cn/old/path?q=1#f")), QStringLiteral("/terms/")).toString(),
        QStringLiteral("https://h.cn/terms/"));
}

class SettingsFileTest : public ::testing::Test {
protected:
    // Returns the full path even if opening failed; that failure is recorded by EXPECT_TRUE rather
    // than ending the test.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        // Names such as "data/config.json" carry subfolders that must exist before the file can be
        // opened.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Removed with the fixture, so every test starts from an empty folder.
    QTemporaryDir dir;
};

TEST_F(SettingsFileTest, NoFileMeansDefaultsForTheLocalService) {
    // Neither an argument nor a data/config.json file: load still succeeds, using the defaults.
    const auto s = Settings::load({}, dir.path());
    ASSERT_TRUE(s.isOk());
    EXPECT_EQ(s.value().serviceBaseUrl, QUrl(QStringLiteral("https://localhost:8443")));
}

TEST_F(SettingsFileTest, ReadsDataConfigBesideTheExecutableAndResolvesTheCaFile) {
    write(
        QStringLiteral("data/config.json"),
        R"({"serviceBaseUrl":"https://127.0.0.1:9443","extraCaCertificateFile":"ca.pem","crashReportDsn":"https://k@127.0.0.1:9443/2"})");
    const auto s = Settings::load({}, dir.path());
    ASSERT_TRUE(s.isOk()) << s.error()->toString().toStdString();
    EXPECT_EQ(s.value().serviceBaseUrl, QUrl(QStringLiteral("https://127.0.0.1:9443")));
    // "ca.pem" resolves against the config file's own folder (data/), not the folder given to
    // load.
    EXPECT_EQ(s.value().extraCaCertificateFile, dir.filePath(QStringLiteral("data/ca.pem")));
    EXPECT_EQ(s.value().crashReportDsn, QStringLiteral("https://k@127.0.0.1:9443/2"));
    // Keys absent from the file keep their default values.
    EXPECT_EQ(s.value().icpFilingPortalUrl, Settings::defaults().icpFilingPortalUrl);
}

// Installed, data/config.json is a link to the administrator's file under /etc: a relative CA
// file lies beside that file, not beside the link.
TEST_F(SettingsFileTest, ACaFileIsRelativeToTheFileTheDefaultConfigLinksTo) {
    const QString real = write(QStringLiteral("etc/config.json"), R"({"extraCaCertificateFile":"ca.pem"})");
    QDir(dir.path()).mkpath(QStringLiteral("lib/data"));
    ASSERT_TRUE(QFile::link(real, dir.filePath(QStringLiteral("lib/data/config.json"))));
    const auto s = Settings::load({}, dir.filePath(QStringLiteral("lib")));
    ASSERT_TRUE(s.isOk()) << s.error()->toString().toStdString();
    // The link is followed to the real file, so the expected path uses the temporary folder's
    // canonical form.
    EXPECT_EQ(s.value().extraCaCertificateFile.toStdString(),
              (QDir(dir.path()).canonicalPath() + QStringLiteral("/etc/ca.pem")).toStdString());
}

// One file under /etc serves every user; the local lesson service keeps its CA in each user's home.
TEST_F(SettingsFileTest, ACaFileStartingWithTildeIsInTheHomeFolder) {
    const QString file = write(QStringLiteral("config.json"),
                               R"({"extraCaCertificateFile":"~/.local/share/orvela-devserver/ca.pem"})");
    // The "--config" flag with the path as a separate argument.
    const auto s = Settings::load({QStringLiteral("--config"), file}, dir.path());
    ASSERT_TRUE(s.isOk()) << s.error()->toString().toStdString();
    EXPECT_EQ(s.value().extraCaCertificateFile.toStdString(),
              QDir::home().filePath(QStringLiteral(".local/share/orvela-devserver/ca.pem")).toStdString());
}

TEST_F(SettingsFileTest, ConfigArgumentWinsOverTheDefaultFile) {
    write(QStringLiteral("data/config.json"), R"({"serviceBaseUrl":"https://a.cn"})");
    const QString other = write(QStringLiteral("other.json"), R"({"serviceBaseUrl":"https://b.cn"})");
    // Both files exist; the value "b.cn" shows that the argument's file was read.
    const auto s = Settings::load({QStringLiteral("--config"), other}, dir.path());
    ASSERT_TRUE(s.isOk());
    EXPECT_EQ(s.value().serviceBaseUrl.host(), QStringLiteral("b.cn"));
}

TEST_F(SettingsFileTest, BrokenFilesStopStartUpNamingFileAndProblem) {
    struct Case {
        QByteArray content;
        QString problem;
    };
    // Each case pairs file content with a phrase that the error text must contain.
    const Case cases[] = {
        {"{not json", QStringLiteral("not valid JSON")},
        {"[1]", QStringLiteral("the document must be a JSON object")},
        {R"({"serviceBaseUrl": 3})", QStringLiteral("\"serviceBaseUrl\" must be a text")},
        {R"({"serviceBaseUrl": "http://plain.cn"})",
         QStringLiteral("\"serviceBaseUrl\" must be an absolute https address")},
        {R"({"serviceBaseUrl": "https://h.cn/api"})", QStringLiteral("\"serviceBaseUrl\" must have no path")},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file; a write-only open truncates what the previous case
        // left.
        const QString file = write(QStringLiteral("bad.json"), c.content);
        // The joined "--config=<path>" form, unlike the separate form used elsewhere.
        const auto s = Settings::load({QStringLiteral("--config=") + file}, dir.path());
        ASSERT_TRUE(s.isError()) << c.content.toStdString();
        const QString text = s.error()->toString();
        EXPECT_TRUE(text.contains(file)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.problem)) << text.toStdString();
    }
    // A named file that is missing is an error, whereas a missing default file gives defaults.
    const auto missing =
        Settings::load({QStringLiteral("--config"), dir.filePath(QStringLiteral("none.json"))}, dir.path());
    EXPECT_TRUE(missing.isError());
}

}  // namespace
}  // namespace orvela::shell
