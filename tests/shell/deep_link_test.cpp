/*
 * Checks the shell's deep-link functions against expected results. The tests cover how
 * resolveLocation strips leading "/app" and "/wechat" segments within a redirect limit, and the
 * debug lines redirectDeepLink writes. They also cover how locationForLog masks credential values
 * in queries and fragments, how locationFromArguments picks a location out of command-line
 * arguments, and how startLocation maps the default route. The fixture collects every debug-level
 * log message into lines_ for one test at a time, so a test can compare the exact log output.
 */
#include "app/shell/deep_link.h"
#include "app/shell/logger.h"
#include "tests/support/scoped_log_sink.h"

#include <gtest/gtest.h>

namespace orvela::shell {
namespace {

class DeepLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only debug messages are kept, so the log comparison in the conversion test ignores lines
        // written at other levels.
        logSink_.emplace([this](LogLevel level, const QString& message, const QString&) {
            if (level == LogLevel::debug)
                lines_ << message;
        });
    }
    void TearDown() override { logSink_.reset(); }

    QStringList lines_;
    // Held in an optional so the sink is created in SetUp, once the fixture exists, and removed
    // explicitly in TearDown, which ends capture before the next test starts.
    std::optional<testing::ScopedLogSink> logSink_;
};

TEST_F(DeepLinkTest, ResolvesLocations) {
    struct Case {
        const char* requested;
        const char* expected;
        bool limitExceeded;
    };
    // Trace of the first case: "/app" goes, then "/wechat" directly after it, leaving
    // "/classroom"; the query "code=1" and fragment "x" are carried over unchanged.
    const Case cases[] = {
        {"/app/wechat/classroom?code=1#x", "/classroom?code=1#x", false},
        {"/app/settings", "/settings", false},
        {"/app/wechat/", "/", false},
        {"/classroom", "/classroom", false},
        {"/login", "/login", false},
        {"/classroom?r=2024", "/classroom?r=2024", false},
        // Only the first "/app" goes, and "/wechat" only right after it.
        {"/app/terms/app", "/terms/app", false},
        {"/app/x/wechat", "/x/wechat", false},
        // "/application" begins with "/app" too: what is left is no location of ours.
        {"/application", "lication", false},
        // Each pass removes one "/app": five redirects are allowed, a sixth is not.
        {"/app/app/app/app/app/classroom", "/classroom", false},
        {"/app/app/app/app/app/app/classroom", "/app/classroom", true},
        {"/nowhere", "/nowhere", false},
    };
    // Each expectation streams the requested string, so a failure names the case that broke.
    for (const Case& c : cases) {
        const ResolvedLocation resolved = resolveLocation(QString::fromUtf8(c.requested));
        EXPECT_EQ(resolved.location.toString(), QString::fromUtf8(c.expected)) << c.requested;
        EXPECT_EQ(resolved.redirectLimitExceeded, c.limitExceeded) << c.requested;
    }
}

// A deep link may carry a sign-in code: the log line shows the conversion, never the code.
TEST_F(DeepLinkTest, WritesTheMatchedLocationAndTheConversion) {
    // A link that needed conversion yields the converted location; "/classroom" is already
    // resolved, so nothing is returned for it.
    EXPECT_EQ(redirectDeepLink(QUrl(QStringLiteral("/app/wechat/classroom?code=1#x"))),
              QStringLiteral("/classroom?code=1#x"));
    EXPECT_EQ(redirectDeepLink(QUrl(QStringLiteral("/classroom"))), std::nullopt);
    // Each call logs its matched location as a path without query, and only a conversion adds a
    // second line, in which the code value is replaced by six asterisks while the fragment stays.
    const QStringList expected = {
        QStringLiteral("matched location: /app/wechat/classroom"),
        QStringLiteral("Convert deep link /app/wechat/classroom -> /classroom?code=******#x"),
        QStringLiteral("matched location: /classroom"),
    };
    EXPECT_EQ(lines_, expected);
}

TEST_F(DeepLinkTest, LogsLocationsWithoutTheirCredentials) {
    // Parameter names are matched regardless of case ("Password"), and client_id is masked as well
    // as token. A non-credential value such as r is shown as is, and "flag" without a value or
    // "=1" without a name is left untouched.
    const std::pair<const char*, const char*> cases[] = {
        {"/classroom", "/classroom"},
        {"/classroom?r=2024-05-01", "/classroom?r=2024-05-01"},
        {"/classroom?code=081aBc", "/classroom?code=******"},
        {"/classroom?state=x&code=081aBc&lang=zh_CN", "/classroom?state=x&code=******&lang=zh_CN"},
        {"/login?token=3e5f7d16&Password=p%40ss&client_id=0dae",
         "/login?token=******&Password=******&client_id=******"},
        {"/x?access_token=abc#frag", "/x?access_token=******#frag"},
        // Percent-encoded names are names too; an empty value has nothing to hide.
        {"/x?%63ode=1&code=", "/x?%63ode=******&code="},
        // A fragment can carry parameters as well ("#access_token=…"); a "?" inside it is no query.
        {"/x#access_token=abc&type=bearer", "/x#access_token=******&type=bearer"},
        {"/x#/login?code=1", "/x#/login?code=******"},
        {"/x?flag&=1", "/x?flag&=1"},
    };
    for (const auto& [location, shown] : cases)
        EXPECT_EQ(locationForLog(QString::fromUtf8(location)), QString::fromUtf8(shown)) << location;
}

TEST_F(DeepLinkTest, FindsTheLocationAmongArguments) {
    struct Case {
        QStringList arguments;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{QStringLiteral("/settings")}, QStringLiteral("/settings")},
        {{QStringLiteral("--config"), QStringLiteral("/etc/orvela.json")}, std::nullopt},
        {{QStringLiteral("--config"), QStringLiteral("/etc/orvela.json"), QStringLiteral("/terms")},
         QStringLiteral("/terms")},
        {{QStringLiteral("orvela://open/app/wechat/classroom?code=1")},
         QStringLiteral("/app/wechat/classroom?code=1")},
        {{QStringLiteral("orvela:/privacy")}, QStringLiteral("/privacy")},
        {{QStringLiteral("ORVELA:settings")}, QStringLiteral("/settings")},
        {{QStringLiteral("orvela://")}, QStringLiteral("/")},
        {{QStringLiteral("https://example.com/app/x")}, std::nullopt},
        {{QStringLiteral("settings")}, std::nullopt},
        {{QStringLiteral("orvela://bad host/%zz")}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(locationFromArguments(c.arguments), c.expected) << c.arguments.join(' ').toStdString();
}

// Both an empty route and "/" start at "/classroom"; any other route is kept.
TEST_F(DeepLinkTest, StartsAtHomeForTheDefaultRoute) {
    EXPECT_EQ(startLocation(QString()), QStringLiteral("/classroom"));
    EXPECT_EQ(startLocation(QStringLiteral("/")), QStringLiteral("/classroom"));
    EXPECT_EQ(startLocation(QStringLiteral("/settings")), QStringLiteral("/settings"));
}

}  // namespace
}  // namespace orvela::shell
