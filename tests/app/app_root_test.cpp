// The application's root in a window: it starts at the classroom, survives services that cannot
// be made, and takes locations from later starts.
#include "app/app_root.h"
#include "app/account/auth_repository.h"
#include "app/shell/legal_page.h"
#include "app/shell/logger.h"
#include "app/shell/router.h"
#include "app/shell/single_instance.h"
#include "devserver/devserver.h"
#include "tests/bridges/fake_native.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace orvela::app {
namespace {

// Error-level log messages are collected in errors for the whole test. The window is shown and
// exposed before any root is built inside it.
class AppRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        logSink_.emplace([this](LogLevel level, const QString& message, const QString&) {
            if (level == LogLevel::error)
                errors << message;
        });
        window.resize(1024, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // The root is deleted before the log sink is removed, so anything logged during teardown
        // is still captured. The QPointer is null if the root is already gone.
        delete root.data();
        logSink_.reset();
    }

    // Port 9 on the loopback address stands in for the service. An extra CA file path, when given,
    // is handed to the root's settings, and the messenger comes from the fake native side.
    ApplicationRoot::Options options(const QString& extraCaCertificateFile = {}) {
        shell::Settings settings = shell::Settings::defaults();
        // Nobody answers here: the classroom's requests fail as a network failure would.
        settings.serviceBaseUrl = QUrl(QStringLiteral("https://127.0.0.1:9"));
        settings.extraCaCertificateFile = extraCaCertificateFile;
        return {.settings = settings, .messenger = native.appMessenger()};
    }

    // True if any visible QLabel in the window contains the text.
    [[nodiscard]] bool showsText(const QString& text) const {
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(text))
                return true;
        }
        return false;
    }

    QStringList errors;
    orvela::testing::FakeNative native;
    QWidget window;
    // Tracks the root so TearDown and the crash test can delete it without deleting it twice.
    QPointer<ApplicationRoot> root;
    std::optional<testing::ScopedLogSink> logSink_;
};

TEST_F(AppRootTest, StartsAtTheClassroom) {
    root = new ApplicationRoot(options(), &window);
    EXPECT_EQ(root->router().location(), QStringLiteral("/classroom"));
    EXPECT_EQ(root->router().topPage()->accessibleName(), QStringLiteral("课堂"));
    EXPECT_TRUE(showsText(QStringLiteral("音频使用 AI 合成")));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvela"));
}

TEST_F(AppRootTest, StartsAtTheLocationGivenOnTheCommandLine) {
    ApplicationRoot::Options start = options();
    // An unknown path under /app/wechat opens an error page above the classroom, which makes a
    // router depth of 2.
    start.location = QStringLiteral("/app/wechat/nowhere");
    root = new ApplicationRoot(start, &window);
    EXPECT_EQ(root->router().depth(), 2);
    EXPECT_EQ(root->router().topPage()->accessibleName(), QStringLiteral("error"));
    EXPECT_TRUE(showsText(QStringLiteral("页面不存在")));
    EXPECT_TRUE(showsText(QStringLiteral("/nowhere")));
}

TEST_F(AppRootTest, AServiceThatCannotBeMadeIsReportedInTheWindowAndTheProgramRuns) {
    // A CA file that does not exist makes a service fail. The window shows a generic failure
    // without the path, and the cause goes once to the error log.
    root = new ApplicationRoot(options(QStringLiteral("/nonexistent/extra-ca.pem")), &window);
    ASSERT_TRUE(testing::waitUntil([&] { return showsText(QStringLiteral("启动失败")); }));
    EXPECT_FALSE(showsText(QStringLiteral("extra-ca.pem"))) << "the cause is for the log";
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(
        errors[0].startsWith(QStringLiteral("Failed to start the classroom: Failed to create ApiClient:")))
        << errors[0].toStdString();
    // The rest of the program is there: the classroom page, the settings panel.
    EXPECT_EQ(root->router().topPage()->accessibleName(), QStringLiteral("课堂"));
    // The router still pushes and pops. The push's task is run after the pop so it completes
    // before the test ends.
    auto settings = root->router().push(QStringLiteral("settings"));
    EXPECT_EQ(root->router().topPage()->accessibleName(), QStringLiteral("设置"));
    root->router().pop();
    testing::run(std::move(settings));
}

TEST_F(AppRootTest, AFactoryThrowingAnythingIsReported) {
    ApplicationRoot::Options broken = options();
    // Registers an AuthRepository factory that throws, to check that a thrown std::exception is
    // reported like a failed service.
    broken.registerServices = [](shell::ServiceRegistry& registry, const ServiceEnvironment&) {
        registry.add<account::AuthRepository>(
            QStringLiteral("AuthRepository"),
            [](shell::ServiceRegistry&) -> std::unique_ptr<account::AuthRepository> {
                throw std::runtime_error("keyring locked");
            });
    };
    root = new ApplicationRoot(broken, &window);
    ASSERT_TRUE(testing::waitUntil([&] { return showsText(QStringLiteral("启动失败")); }));
    EXPECT_FALSE(showsText(QStringLiteral("keyring locked")));
    // The exception's message is logged exactly, with the classroom prefix, and is not shown in
    // the window.
    EXPECT_EQ(errors, QStringList{QStringLiteral("Failed to start the classroom: keyring locked")});

    // 重试 builds the classroom afresh, which tries its services again.
    const QPointer<QWidget> failed = root->router().topPage();
    QAbstractButton* retry = nullptr;
    // Keeps the last button whose text is 重试.
    for (QAbstractButton* b : failed->findChildren<QAbstractButton*>())
        retry = b->text() == QStringLiteral("重试") ? b : retry;
    ASSERT_NE(retry, nullptr);
    retry->click();
    // Retrying builds a new page, which fails again and logs a second error.
    ASSERT_TRUE(testing::waitUntil([&] { return root->router().topPage() != failed.data(); }));
    EXPECT_EQ(errors.size(), 2) << "the second start failed and was logged too";
}

TEST_F(AppRootTest, LaterStartsHandOverTheirLocation) {
    QTemporaryDir runtime;
    // The single-instance server listens on a socket inside a temporary directory, so parallel
    // runs do not collide.
    const QString server = runtime.filePath(QStringLiteral("orvela.sock"));
    ApplicationRoot::Options start = options();
    start.instanceServerName = server;
    root = new ApplicationRoot(start, &window);
    // The later start runs on another thread, so the main thread stays free for waitUntil to
    // process the root's events while handOff waits.
    auto later = std::async(std::launch::async, [server] {
        return shell::SingleInstance::handOff(server, QStringLiteral("/app/settings"));
    });
    // The handed-over /app/settings arrives as /settings pushed above the classroom, and handOff
    // reports success.
    ASSERT_TRUE(testing::waitUntil([&] { return root->router().location() == QStringLiteral("/settings"); }));
    ASSERT_TRUE(testing::waitUntil(
        [&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(later.get());
    EXPECT_EQ(root->router().depth(), 2);
}

}  // namespace
}  // namespace orvela::app

namespace orvela::app {
namespace {

// The real pages against the local lesson service, photographed for review.
class AppRootScreensTest : public AppRootTest {
protected:
    void SetUp() override {
        AppRootTest::SetUp();
        // Each test gets its own development service. The root trusts that service's CA and uses
        // its base URL, and the window is enlarged after the base SetUp has shown it.
        service = std::make_unique<devserver::testing::TestServer>();
        // Points at the DevServer inside the TestServer. It is cleared before the service is
        // destroyed so it never dangles.
        server = &**service;
        window.resize(1280, 720);
        ApplicationRoot::Options start = options(server->caCertificateFile());
        start.settings.serviceBaseUrl = QUrl(server->baseUrl());
        root = new ApplicationRoot(start, &window);
    }
    void TearDown() override {
        // The root goes first, then the service it was talking to.
        AppRootTest::TearDown();
        server = nullptr;
        service.reset();
    }
    void settle() const {
        // Waits until the router's transition has finished, then a little longer for painting,
        // before screenshots or checks.
        EXPECT_TRUE(testing::waitUntil([this] { return !root->router().isAnimating(); }));
        QTest::qWait(50);
    }
    // Saves a PNG of the whole window into the artifacts directory, creating the directory if
    // needed.
    void shoot(const QString& name) {
        QDir().mkpath(QStringLiteral(ORVELA_ARTIFACTS_DIR));
        const QString file =
            QDir(QStringLiteral(ORVELA_ARTIFACTS_DIR)).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    }

    std::unique_ptr<devserver::testing::TestServer> service;
    devserver::DevServer* server = nullptr;  // the service's, while it runs
};

TEST_F(AppRootScreensTest, ClassroomSettingsErrorAndLegalPages) {
    settle();
    shoot(QStringLiteral("frame-classroom"));

    auto settings = root->router().push(QStringLiteral("settings"));
    settle();
    shoot(QStringLiteral("frame-settings-over-classroom"));
    root->router().pop();
    testing::run(std::move(settings));
    settle();

    // go() replaces the route with an unknown path. The query string does not prevent the error
    // page.
    root->router().go(QStringLiteral("/app/wechat/nowhere?code=1"));
    settle();
    EXPECT_TRUE(showsText(QStringLiteral("页面不存在")));
    shoot(QStringLiteral("frame-error-page"));

    auto terms = root->router().push(QStringLiteral("terms"));
    auto* page = qobject_cast<shell::LegalDocumentPage*>(root->router().topPage());
    ASSERT_TRUE(page);
    // Fetched from the service through the application's trust settings (its own CA).
    ASSERT_TRUE(testing::waitUntil([&] { return page->state() != shell::LegalDocumentPage::State::loading; },
                                   std::chrono::seconds(20)));
    EXPECT_EQ(page->state(), shell::LegalDocumentPage::State::loaded);
    EXPECT_FALSE(page->document()->toPlainText().trimmed().isEmpty());
    settle();
    shoot(QStringLiteral("frame-legal-terms"));
    root->router().pop();
    testing::run(std::move(terms));
}

TEST_F(AppRootScreensTest, ALegalDocumentThatCannotBeFetchedOffersRetry) {
    auto privacy = root->router().push(QStringLiteral("privacy"));
    auto* page = qobject_cast<shell::LegalDocumentPage*>(root->router().topPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(testing::waitUntil([&] { return page->state() == shell::LegalDocumentPage::State::loaded; },
                                   std::chrono::seconds(20)));
    // The service goes away: the next attempt fails with a message and a way to retry.
    server = nullptr;
    service.reset();
    page->reload();
    ASSERT_TRUE(testing::waitUntil([&] { return page->state() == shell::LegalDocumentPage::State::failed; },
                                   std::chrono::seconds(30)));
    settle();
    EXPECT_TRUE(showsText(QStringLiteral("无法加载文档")));
    shoot(QStringLiteral("frame-legal-failed"));
    root->router().pop();
    testing::run(std::move(privacy));
}

}  // namespace
}  // namespace orvela::app

namespace orvela::app {
namespace {

// The crash reporter as the composition root wires it: route changes become breadcrumbs, the
// signed-in user is on every report, and the user's token never is.
class AppRootCrashTest : public AppRootScreensTest {};

TEST_F(AppRootCrashTest, ReportsCarryTheRoutesAndTheSignedInUserButNeverTheToken) {
    // The root made in SetUp has no crash client, so it is deleted and rebuilt with crash
    // reporting wired in.
    delete root.data();
    shell::Settings settings = options(server->caCertificateFile()).settings;
    settings.serviceBaseUrl = QUrl(server->baseUrl());
    settings.crashReportDsn = server->crashReportDsn();
    // Starting crash reporting with the service's DSN must succeed; on failure the error text is
    // printed.
    auto crashClient = startCrashReporting(settings);
    ASSERT_TRUE(crashClient) << crashClient.error()->toString().toStdString();
    std::shared_ptr<crash::CrashClient> client = crashClient.value();
    ApplicationRoot::Options start = options(server->caCertificateFile());
    start.settings = settings;
    start.crashClient = client;
    root = new ApplicationRoot(start, &window);

    auto& auth = root->registry().get<account::AuthRepository>();
    const Result<void> signedIn = testing::run(auth.login(
        account::LoginCredentials::password(QStringLiteral("13800000001"), server->options().seedPassword)));
    ASSERT_TRUE(signedIn) << signedIn.error()->toString().toStdString();
    // The token is the second space-separated field of the authorization value, or empty if the
    // provider has none.
    const QString token = auth.authorizationProvider()().value_or(QString()).section(QLatin1Char(' '), 1);
    ASSERT_FALSE(token.isEmpty());

    // Pushing and popping settings adds /settings and then /classroom to the breadcrumbs after the
    // starting /classroom.
    auto settingsPage = root->router().push(QStringLiteral("settings"));
    root->router().pop();
    testing::run(std::move(settingsPage));
    // The reported error's message contains the token, so the token's absence from the envelope
    // shows it was removed.
    client->report(makeError<NetworkFailure>(QStringLiteral("refused ") + token));
    ASSERT_TRUE(testing::waitUntil([&] { return client->settled(); }, std::chrono::seconds(20)));

    QDir folder(server->crashReportFolder());
    const QStringList files = folder.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(folder.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray envelope = file.readAll();
    EXPECT_FALSE(envelope.contains(token.toUtf8()));
    // The third line of the stored envelope is parsed as the event. value(2) gives an empty array
    // if there are fewer lines.
    const QByteArray payload = envelope.split('\n').value(2);
    const auto event = nlohmann::json::parse(payload.toStdString());
    const account::AuthUser& user = *auth.currentUser();
    // The user id is sent as a string.
    EXPECT_EQ(event["user"]["id"], std::to_string(user.id));
    EXPECT_EQ(event["user"]["username"], user.name.toStdString());
    EXPECT_EQ(event["release"], crash::CrashClient::defaultRelease().toStdString());
    std::vector<std::string> trail;
    for (const auto& crumb : event["breadcrumbs"]["values"]) trail.push_back(crumb["message"]);
    EXPECT_EQ(trail, (std::vector<std::string>{"/classroom", "/settings", "/classroom"}));
    // Deleted here so TearDown finds the QPointer null and the root goes before the service.
    delete root.data();
}

}  // namespace
}  // namespace orvela::app
