#include "app/settings/app_version.h"

#include "app/crash/crash_client.h"

#include "tests/support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace orvela::settings {
namespace {

TEST(AppVersionTest, ReadsTheHostsVersionOrThisBuilds) {
    struct Case {
        const char* named;
        AppVersion parsed;
        const char* text;
    };
    const Case cases[] = {
        {"1.1.7+37", {QStringLiteral("1.1.7"), QStringLiteral("37")}, "v1.1.7-37"},
        {" 2.0.0+100 ", {QStringLiteral("2.0.0"), QStringLiteral("100")}, "v2.0.0-100"},
        {"2.0.0", {QStringLiteral("2.0.0"), QString()}, "v2.0.0-"},
    };
    for (const Case& c : cases) {
        const AppVersion version = parseAppVersion(QString::fromUtf8(c.named));
        EXPECT_EQ(version, c.parsed) << c.named;
        EXPECT_EQ(version.text(), QString::fromUtf8(c.text)) << c.named;
    }

    const QString before = QCoreApplication::applicationVersion();
    // A version without a build number is not the host's naming: this build's version stands.
    QCoreApplication::setApplicationVersion(QStringLiteral("9.9"));
    const AppVersion built = testing::run(readAppVersion());
    EXPECT_EQ(built.version, QStringLiteral(ORVELA_TEST_PROJECT_VERSION));
    EXPECT_FALSE(built.buildNumber.isEmpty());
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.7+37"));
    EXPECT_EQ(testing::run(readAppVersion()), (AppVersion{QStringLiteral("1.1.7"), QStringLiteral("37")}));
    QCoreApplication::setApplicationVersion(before);
}

// Crash reports name the release the About page shows, whether the host names the version or
// not, so a report can be matched to what the child's parent read off the screen.
TEST(AppVersionTest, AboutAndCrashReportsNameTheSameRelease) {
    const QString before = QCoreApplication::applicationVersion();
    for (const char* named : {"", "9.9", "1.1.7+37", " 2.0.0+100 "}) {
        QCoreApplication::setApplicationVersion(QString::fromUtf8(named));
        const AppVersion about = testing::run(readAppVersion());
        EXPECT_FALSE(about.buildNumber.isEmpty()) << named;
        EXPECT_EQ(crash::CrashClient::defaultRelease(),
                  QStringLiteral("orvela@%1+%2").arg(about.version, about.buildNumber))
            << named;
    }
    QCoreApplication::setApplicationVersion(before);
}

}  // namespace
}  // namespace orvela::settings
