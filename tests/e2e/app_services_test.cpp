// The composition root: what is registered, in which order, and that nothing is made before it
// is asked for.
#include "app/app_services.h"
#include "app/account/auth_repository.h"
#include "tests/bridges/fake_native.h"
#include "tests/support/test_support.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvela::app {
namespace {

// The fixture builds a real registry from default settings with fake native channels, pointed at a
// local address that is never contacted in these tests.
class AppServicesTest : public ::testing::Test {
protected:
    // An empty CA file name leaves the default; the last test passes a path that does not exist.
    void registerWith(const QString& extraCaCertificateFile = {}) {
        shell::Settings settings = shell::Settings::defaults();
        settings.serviceBaseUrl = QUrl(QStringLiteral("https://localhost:8443"));
        settings.extraCaCertificateFile = extraCaCertificateFile;
        // The environment lives in a member rather than a local, because services are made lazily
        // from the registry after registerWith returns.
        environment = std::make_unique<ServiceEnvironment>(
            ServiceEnvironment{settings, native.appMessenger(), crashReporter});
        registerServices(registry, *environment);
    }

    orvela::testing::FakeNative native;
    shell::NoCrashReporter crashReporter;
    // Members are destroyed in reverse order, so the registry declared after the environment goes
    // first, before the environment and fakes it was given.
    std::unique_ptr<ServiceEnvironment> environment;
    shell::ServiceRegistry registry;
};

// The expected list fixes the registration order, and after registration no service may have been
// created yet.
TEST_F(AppServicesTest, RegistersEveryServiceInOrderAndMakesNoneUpFront) {
    registerWith();
    const QStringList expected{QStringLiteral("ApiClient"),
                               QStringLiteral("ChatSocketClient"),
                               QStringLiteral("LocalStore"),
                               QStringLiteral("WechatSdk"),
                               QStringLiteral("AppleSignIn"),
                               QStringLiteral("HuaweiSignIn"),
                               QStringLiteral("BoardStore"),
                               QStringLiteral("AuthRepository"),
                               QStringLiteral("AccountRepository"),
                               QStringLiteral("ChatRepository"),
                               QStringLiteral("PreferencesRepository"),
                               QStringLiteral("AudioSession"),
                               QStringLiteral("AudioRecorder"),
                               QStringLiteral("PermissionBridge"),
                               QStringLiteral("UpdateBridge")};
    EXPECT_EQ(registry.names(), expected);
    // The name is streamed on failure so the report says which service was made too early.
    for (const QString& name : expected) EXPECT_FALSE(registry.isCreated(name)) << name.toStdString();
}

TEST_F(AppServicesTest, AServiceMakesWhatItNeedsOnceOnFirstLookup) {
    registerWith();
    // Looking up the chat repository creates only what it depends on, checked by name below.
    classroom::ChatRepository& chat = registry.get<classroom::ChatRepository>();
    EXPECT_TRUE(registry.isCreated(QStringLiteral("ApiClient")));
    EXPECT_TRUE(registry.isCreated(QStringLiteral("ChatSocketClient")));
    EXPECT_FALSE(registry.isCreated(QStringLiteral("AuthRepository")));
    EXPECT_FALSE(registry.isCreated(QStringLiteral("LocalStore")));
    // A second lookup returns the same instance, so each service is made once.
    EXPECT_EQ(&registry.get<classroom::ChatRepository>(), &chat);

    // The https base URL with port 8443 becomes a wss URL on the same host and port, under the
    // chat path.
    const auto socketUrl =
        registry.get<classroom::ChatSocketClient>().request(std::nullopt, false, std::nullopt).url;
    EXPECT_EQ(socketUrl.toString(), QStringLiteral("wss://localhost:8443/ws/chat/?ct"));
}

TEST_F(AppServicesTest, AnUnusableCaFileFailsTheLookupsThatNeedIt) {
    QTemporaryDir dir;
    // The fresh temporary directory is empty, so this CA file path names no file.
    registerWith(dir.filePath(QStringLiteral("missing.pem")));
    EXPECT_THROW((void)registry.get<account::ApiClient>(), std::exception);
    // The second lookup throws again, with the registry's own error type, so a failed creation is
    // not stored as a success.
    EXPECT_THROW((void)registry.get<account::ApiClient>(), shell::ServiceCreationError);
    // The chat repository fails too, because creating it needs the API client.
    EXPECT_THROW((void)registry.get<classroom::ChatRepository>(), std::exception);
    // Services that do not reach the lesson service are unaffected.
    EXPECT_NO_THROW((void)registry.get<board::BoardStore>());
}

}  // namespace
}  // namespace orvela::app
