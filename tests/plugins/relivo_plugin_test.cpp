// The update plug-in behind the application's update bridge, against the local lesson service
// over TLS on loopback: feeds, offers, signed and tampered downloads, and the failures the
// application sees as RelivoError codes. The dialogs are replaced by a script.
#include "app/bridges/update_bridge.h"
#include "devserver/devserver.h"
#include "plugins/relivo/application_update_ui.h"
#include "plugins/relivo/relivo_updater.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>

namespace orvela::bridges {
namespace {

using orvela::testing::run;
using relivo::AppcastItem;

// Stands in for the dialogs: answers the offer as told and remembers what it was shown.
struct ScriptedUi final : relivo::UpdateUi {
    // What offerUpdate answers; false declines the offer.
    bool acceptOffer = false;
    // Every item offered, in order.
    QList<AppcastItem> offers;
    int upToDateNotices = 0;
    QStringList revealed;
    // Progress and reveals in order: "downloading 8192/65606", "verifying", "hidden", "revealed".
    QStringList shown;
    // Whether the UI thread handled events while the signature was being checked.
    std::shared_ptr<bool> verifying = std::make_shared<bool>(false);
    // Shared pointers so the queued lambda in showProgress holds its own references and stays
    // valid even if this object is replaced before the event loop runs it.
    std::shared_ptr<bool> eventsRanWhileVerifying = std::make_shared<bool>(false);

    // Records the offer and answers with acceptOffer; the second argument is ignored.
    QCoro::Task<bool> offerUpdate(AppcastItem update, QString) override {
        offers << update;
        co_return acceptOffer;
    }
    QCoro::Task<> showUpToDate(QString) override {
        ++upToDateNotices;
        co_return;
    }
    void showProgress(const relivo::UpdateProgress& progress) override {
        if (progress.stage == relivo::UpdateProgress::Stage::downloading) {
            shown << QStringLiteral("downloading %1/%2").arg(progress.received).arg(progress.total);
            return;
        }
        // Any stage but downloading is recorded as verifying.
        shown << QStringLiteral("verifying");
        *verifying = true;
        // Posted to the UI thread's queue, it runs only if the event loop turns; when that happens
        // while verifying is still true, the sticky flag is set.
        QMetaObject::invokeMethod(
            qApp, [verifying = verifying, ran = eventsRanWhileVerifying] { *ran = *ran || *verifying; },
            Qt::QueuedConnection);
    }
    void hideProgress() override {
        *verifying = false;
        shown << QStringLiteral("hidden");
    }
    void revealDownload(const QString& filePath) override {
        revealed << filePath;
        shown << QStringLiteral("revealed");
    }
};

// Posts a JSON body to the test service's control API and returns the HTTP status, 0 if no
// response came; the reply is declared after the manager so it is destroyed first.
QCoro::Task<int> postControl(QUrl url, QByteArray body, QByteArray authorization) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("authorization", authorization);
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    co_await reply.get();
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A fresh key pair whose secret is dropped: a key the service never signs with.
QString otherPublicKey() {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    EXPECT_EQ(sodium_init() >= 0, true);
    crypto_sign_keypair(publicKey, secretKey);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64());
}

class RelivoPluginTest : public ::testing::Test {
protected:
    // One service for the whole suite, so its faults are state shared between tests.
    static void SetUpTestSuite() {
        service = new devserver::testing::TestServer();
        // Keeps a plain pointer to the DevServer the TestServer holds.
        server = &**service;
        // The service offers the client's own version until told to publish a newer one.
        ASSERT_EQ(run(postControl(QUrl(server->controlUrl() + QStringLiteral("/updates/publish")), "{}",
                                  server->controlAuthorization())),
                  200);
    }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
        server = nullptr;
    }

    // Resets the bridge's initialised state so each test's initUpdate starts fresh.
    void SetUp() override { UpdateBridge::resetInitialisedForTesting(); }
    void TearDown() override {
        // Faults live on the shared service, so they are cleared even after a failing test, which
        // would otherwise leave them for the next.
        setDownloadFault("none");
        setFeedFault("none");
        UpdateBridge::resetInitialisedForTesting();
    }

    // Registers the plug-in as a build running `version` that carries `publicKey`.
    void startPlugin(const QString& version, const QString& publicKey = server->updates().publicKeyBase64()) {
        relivo::UpdaterOptions options;
        options.publicKeyBase64 = publicKey;
        options.runningVersion = version;
        // Downloads go to an updates folder in this test's temporary directory, the one
        // downloadedFiles lists.
        options.downloadFolder = downloads.filePath(QStringLiteral("updates"));
        // The plug-in gets the scripted UI, so tests read its offers and progress afterwards.
        options.ui = ui;
        relivo::registerUpdater(engine->registrar("RelivoPluginCApi"), std::move(options));
    }

    [[nodiscard]] std::unique_ptr<UpdateBridge> bridge(const QString& feedUrl,
                                                       bool trustServer = true) const {
        const QString base = server->baseUrl();
        // Without trust the CA file is empty, and the test service's own certificate is then
        // refused.
        return std::make_unique<UpdateBridge>(
            engine->context->messenger,
            UpdateConfiguration{base + QStringLiteral("/api/app_version/"), QStringLiteral("1234567890"),
                                base + QStringLiteral("/appcast.xml"), feedUrl,
                                trustServer ? server->caCertificateFile() : QString()});
    }
    [[nodiscard]] std::unique_ptr<UpdateBridge> bridge() const {
        // The default feed is the Windows one.
        return bridge(server->baseUrl() + QStringLiteral("/appcast-win.xml"));
    }

    static void setFault(const char* kind, const char* fault) {
        // For fault "tampered" the body is {"fault":"tampered"}, posted to /faults/ followed by
        // the kind.
        const QByteArray body = QByteArrayLiteral("{\"fault\":\"") + fault + QByteArrayLiteral("\"}");
        ASSERT_EQ(
            run(postControl(QUrl(server->controlUrl() + QStringLiteral("/faults/") + QLatin1String(kind)),
                            body, server->controlAuthorization())),
            200);
    }
    static void setDownloadFault(const char* fault) { setFault("download", fault); }
    static void setFeedFault(const char* fault) { setFault("feed", fault); }

    [[nodiscard]] QStringList downloadedFiles() const {
        return QDir(downloads.filePath(QStringLiteral("updates"))).entryList(QDir::Files);
    }

    [[nodiscard]] static RelivoEvent hasUpdate() {
        // The event a check that finds the service's version is expected to emit.
        return {RelivoEventCode::hasUpdate, server->updates().version(), server->updates().buildNumber()};
    }

    static devserver::testing::TestServer* service;
    static devserver::DevServer* server;  // the service's
    // A fresh engine per test; tests that register the plug-in more than once replace it.
    std::unique_ptr<orvela::testing::RunningEngine> engine =
        std::make_unique<orvela::testing::RunningEngine>();
    QTemporaryDir downloads;
    std::shared_ptr<ScriptedUi> ui = std::make_shared<ScriptedUi>();
};

devserver::testing::TestServer* RelivoPluginTest::service = nullptr;
devserver::DevServer* RelivoPluginTest::server = nullptr;

std::vector<RelivoEvent> eventsOf(const QSignalSpy& spy) {
    std::vector<RelivoEvent> events;
    // Takes the RelivoEvent from the first argument of each emitted signal.
    for (const auto& arguments : spy) events.push_back(arguments[0].value<RelivoEvent>());
    return events;
}

// The check failed with a RelivoError of `code` whose message contains `message`.
void expectRelivoError(const Result<bool>& check, RelivoErrorCode code, const char* message = "") {
    ASSERT_FALSE(check);
    const auto error = errorAs<RelivoError>(check.error());
    // errorAs yields null for another error type, which this reports with the error's text.
    ASSERT_NE(error, nullptr) << check.error()->toString().toStdString();
    EXPECT_EQ(error->code(), code) << error->toString().toStdString();
    // The default empty message is contained in any text, so with it only the code is checked.
    EXPECT_TRUE(error->message().value_or(QString()).contains(QLatin1String(message)))
        << error->toString().toStdString();
}

// Stands in for the application's alert: remembers the prompt and declines.
QCoro::Task<bool> declinePrompt(std::vector<UpdatePrompt>* shown, UpdatePrompt prompt) {
    shown->push_back(std::move(prompt));
    co_return false;
}

// The offer and the notice go to the application, which shows them in its own alert; an
// application that does not answer them gets the plug-in's dialogs, as before.
TEST_F(RelivoPluginTest, TheApplicationShowsTheMessagesWhenItAnswersThem) {
    struct Case {
        const char* what;
        bool newest;      // the build runs the newest version: the notice, else the offer
        bool appPrompts;  // the application has a prompter
    };
    for (const Case c :
         {Case{"offer, application", false, true}, Case{"offer, older application", false, false},
          Case{"notice, application", true, true}, Case{"notice, older application", true, false}}) {
        SCOPED_TRACE(c.what);
        // Each case gets a new engine and scripted UI, so the dialogs counted are that case's
        // alone.
        engine = std::make_unique<orvela::testing::RunningEngine>();
        ui = std::make_shared<ScriptedUi>();
        client::PluginRegistrar* registrar = engine->registrar("RelivoPluginCApi");
        relivo::UpdaterOptions options;
        options.publicKeyBase64 = server->updates().publicKeyBase64();
        // The newest version leads to the up-to-date notice, 0.1.0 to the offer.
        options.runningVersion = c.newest ? server->updates().version() : QStringLiteral("0.1.0");
        options.downloadFolder = downloads.filePath(QStringLiteral("updates"));
        // The application's UI wraps the scripted dialogs, which stand in for the plug-in's own.
        options.ui = std::make_shared<relivo::ApplicationUpdateUi>(registrar, ui);
        relivo::registerUpdater(registrar, std::move(options));
        // Reset after registration and before initUpdate, since each case makes a new bridge.
        UpdateBridge::resetInitialisedForTesting();
        const auto updates = bridge();
        std::vector<UpdatePrompt> prompts;
        // Only the application cases install a prompter; the others leave the application unable
        // to answer.
        if (c.appPrompts)
            updates->setPrompter(
                [shown = &prompts](UpdatePrompt prompt) { return declinePrompt(shown, std::move(prompt)); });
        ASSERT_TRUE(run(updates->initUpdate()));

        // The check reports true whenever a newer version exists, accepted or not.
        EXPECT_EQ(run(updates->checkForUpdate(UpdateCheck::interactive)).value(), !c.newest);
        EXPECT_TRUE(downloadedFiles().isEmpty()) << "declined";
        // Dialogs the scripted plug-in UI showed: offers plus up-to-date notices.
        const int stockDialogs = int(ui->offers.size()) + ui->upToDateNotices;
        if (!c.appPrompts) {
            EXPECT_EQ(stockDialogs, 1);
            continue;
        }
        EXPECT_EQ(stockDialogs, 0);
        ASSERT_EQ(prompts.size(), 1u);
        if (c.newest) {
            // Compared whole: a notice carries only its kind and the running version, every other
            // field default.
            EXPECT_EQ(prompts[0], (UpdatePrompt{.kind = UpdatePrompt::Kind::upToDate,
                                                .runningVersion = server->updates().version()}));
            continue;
        }
        EXPECT_EQ(prompts[0].kind, UpdatePrompt::Kind::offer);
        EXPECT_EQ(prompts[0].version, server->updates().version());
        EXPECT_EQ(prompts[0].buildNumber, server->updates().buildNumber());
        EXPECT_EQ(prompts[0].runningVersion, QStringLiteral("0.1.0"));
        EXPECT_FALSE(prompts[0].releaseNotes.isEmpty());
        EXPECT_FALSE(prompts[0].releaseNotes.contains(QLatin1Char('<'))) << "plain text, never markup";
    }
}

// initUpdate was never called, so the check fails as a plug-in error.
TEST_F(RelivoPluginTest, CheckBeforeInitIsAnError) {
    startPlugin(QStringLiteral("0.1.0"));
    const auto updates = bridge();
    expectRelivoError(run(updates->checkForUpdate(UpdateCheck::silent)), RelivoErrorCode::pluginError);
}

TEST_F(RelivoPluginTest, NothingIsOfferedWhenTheRunningVersionIsTheNewest) {
    startPlugin(server->updates().version());
    const auto updates = bridge();
    QSignalSpy events(updates.get(), &UpdateBridge::event);
    ASSERT_TRUE(run(updates->initUpdate()));
    EXPECT_EQ(run(updates->checkForUpdate(UpdateCheck::silent)).value(), false);
    EXPECT_EQ(ui->upToDateNotices, 0);  // a silent check tells the user nothing
    EXPECT_EQ(run(updates->checkForUpdate(UpdateCheck::interactive)).value(), false);
    EXPECT_EQ(ui->upToDateNotices, 1);
    // Events reach the spy asynchronously, so the test waits for both noUpdate events, one per
    // check, silent or not.
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(eventsOf(events),
              (std::vector<RelivoEvent>(2, RelivoEvent{RelivoEventCode::noUpdate, {}, {}})));
    EXPECT_TRUE(ui->offers.isEmpty());
}

TEST_F(RelivoPluginTest, ANewerVersionIsOfferedAndNothingIsDownloadedWhenDeclined) {
    startPlugin(QStringLiteral("0.1.0"));
    const auto updates = bridge();
    QSignalSpy events(updates.get(), &UpdateBridge::event);
    ASSERT_TRUE(run(updates->initUpdate()));
    // Unlike a notice, an offer is shown even on a silent check; the scripted UI declines it.
    EXPECT_EQ(run(updates->checkForUpdate(UpdateCheck::silent)).value(), true);
    ASSERT_EQ(ui->offers.size(), 1);
    EXPECT_EQ(ui->offers[0].version, server->updates().version());
    EXPECT_FALSE(ui->offers[0].releaseNotesHtml.isEmpty());
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(eventsOf(events), std::vector<RelivoEvent>{hasUpdate()});
    EXPECT_TRUE(downloadedFiles().isEmpty());
    EXPECT_TRUE(ui->revealed.isEmpty());
}

TEST_F(RelivoPluginTest, AnAcceptedUpdateIsDownloadedVerifiedAndRevealed) {
    ui->acceptOffer = true;
    startPlugin(QStringLiteral("0.1.0"));
    const auto updates = bridge();
    QSignalSpy events(updates.get(), &UpdateBridge::event);
    ASSERT_TRUE(run(updates->initUpdate()));
    const auto check = run(updates->checkForUpdate(UpdateCheck::interactive));
    ASSERT_TRUE(check) << check.error()->toString().toStdString();
    EXPECT_TRUE(check.value());

    const QString name = server->updates().downloadName(true);
    // The one saved file must carry the service's download name and exactly its bytes.
    EXPECT_EQ(downloadedFiles(), QStringList{name});
    QFile file(downloads.filePath(QStringLiteral("updates/") + name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), server->updates().download(name).value());
    // QFile::fileName is the path it was opened with, the full path in the updates folder.
    EXPECT_EQ(ui->revealed, QStringList{file.fileName()});
    // Progress up to the whole file, then the signature check, which leaves the UI thread free to
    // handle events, then nothing by the time the download is revealed.
    const qint64 size = file.size();
    ASSERT_GE(ui->shown.size(), 4) << ui->shown.join(u',').toStdString();
    // Earlier partial downloading lines may come first, so only the last four entries are
    // compared.
    EXPECT_EQ(ui->shown.mid(ui->shown.size() - 4),
              (QStringList{QStringLiteral("downloading %1/%1").arg(size), QStringLiteral("verifying"),
                           QStringLiteral("hidden"), QStringLiteral("revealed")}));
    EXPECT_TRUE(*ui->eventsRanWhileVerifying);
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return events.size() == 2; }));
    // The downloaded event carries the same version and build as hasUpdate, only its code changed.
    RelivoEvent downloaded = hasUpdate();
    downloaded.code = RelivoEventCode::downloaded;
    EXPECT_EQ(eventsOf(events), (std::vector<RelivoEvent>{hasUpdate(), downloaded}));
}

TEST_F(RelivoPluginTest, DownloadsThatFailVerificationAreRefusedAndRemoved) {
    struct Case {
        const char* name;
        const char* fault;
        bool buildKey;  // false: the build carries another key than the service signs with
        RelivoErrorCode code;
        const char* message;
    };
    // A flipped byte and a foreign key both fail the signature; a short file fails the length
    // check against the feed.
    const Case cases[] = {
        {"one byte flipped", "tampered", true, RelivoErrorCode::serviceError, "signature does not match"},
        {"shorter than the feed says", "truncated", true, RelivoErrorCode::serviceError, "the feed says"},
        {"signed with a key this build does not carry", "none", false, RelivoErrorCode::serviceError,
         "signature does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();  // a fresh plug-in for each build key
        engine = std::make_unique<orvela::testing::RunningEngine>();
        ui = std::make_shared<ScriptedUi>();
        ui->acceptOffer = true;
        UpdateBridge::resetInitialisedForTesting();
        // The fault stays on the service until TearDown; the last case's "none" clears the
        // previous one.
        setDownloadFault(c.fault);
        startPlugin(QStringLiteral("0.1.0"),
                    c.buildKey ? server->updates().publicKeyBase64() : otherPublicKey());
        const auto updates = bridge();
        QSignalSpy events(updates.get(), &UpdateBridge::event);
        ASSERT_TRUE(run(updates->initUpdate()));
        expectRelivoError(run(updates->checkForUpdate(UpdateCheck::interactive)), c.code, c.message);
        // A download that fails verification must be removed, not only left unrevealed.
        EXPECT_TRUE(downloadedFiles().isEmpty()) << downloadedFiles().join(u' ').toStdString();
        EXPECT_TRUE(ui->revealed.isEmpty());
        ASSERT_FALSE(ui->shown.isEmpty());
        // Progress is hidden on failure too.
        EXPECT_EQ(ui->shown.last(), QStringLiteral("hidden"));
        // Lets queued events reach the spy: only hasUpdate came, never downloaded.
        orvela::testing::drainEvents();
        EXPECT_EQ(eventsOf(events), std::vector<RelivoEvent>{hasUpdate()});
    }
}

TEST_F(RelivoPluginTest, AFeedThatGivesNoLengthGetsNoDownload) {
    // Without the length the download could grow without bound on disk and in the check.
    setFeedFault("unsized");
    ui->acceptOffer = true;
    startPlugin(QStringLiteral("0.1.0"));
    const auto updates = bridge();
    ASSERT_TRUE(run(updates->initUpdate()));
    expectRelivoError(run(updates->checkForUpdate(UpdateCheck::interactive)), RelivoErrorCode::serviceError,
                      "gives no length");
    EXPECT_TRUE(downloadedFiles().isEmpty());
    EXPECT_TRUE(ui->revealed.isEmpty());
}

TEST_F(RelivoPluginTest, NewerItemsForOtherSystemsAreNotOffered) {
    // The feed fault adds newer items for other systems; only the Windows item may be offered. The
    // block below ends the first bridge and its spy before the engine is replaced.
    setFeedFault("foreign");
    {
        startPlugin(QStringLiteral("0.1.0"));
        const auto updates = bridge();
        QSignalSpy events(updates.get(), &UpdateBridge::event);
        ASSERT_TRUE(run(updates->initUpdate()));
        EXPECT_EQ(run(updates->checkForUpdate(UpdateCheck::silent)).value(), true);
        ASSERT_EQ(ui->offers.size(), 1);
        EXPECT_EQ(ui->offers[0].version, server->updates().version());
        EXPECT_EQ(ui->offers[0].os, QStringLiteral("windows"));
        ASSERT_TRUE(orvela::testing::waitUntil([&] { return events.size() == 1; }));
        EXPECT_EQ(eventsOf(events), std::vector<RelivoEvent>{hasUpdate()});
    }
    // Running the newest Windows version, the newer items for other systems are no update.
    engine.reset();
    engine = std::make_unique<orvela::testing::RunningEngine>();
    UpdateBridge::resetInitialisedForTesting();
    startPlugin(server->updates().version());
    const auto updates = bridge();
    ASSERT_TRUE(run(updates->initUpdate()));
    EXPECT_EQ(run(updates->checkForUpdate(UpdateCheck::silent)).value(), false);
    // ui was not replaced, so the count is still the single offer from the first part.
    EXPECT_EQ(ui->offers.size(), 1);
}

TEST_F(RelivoPluginTest, ABuildWithoutAKeyAcceptsNoDownload) {
    ui->acceptOffer = true;
    // An empty key: the offer is accepted, yet the check fails as a plug-in error and no file is
    // left.
    startPlugin(QStringLiteral("0.1.0"), QString());
    const auto updates = bridge();
    ASSERT_TRUE(run(updates->initUpdate()));
    expectRelivoError(run(updates->checkForUpdate(UpdateCheck::interactive)), RelivoErrorCode::pluginError);
    EXPECT_TRUE(downloadedFiles().isEmpty());
}

TEST_F(RelivoPluginTest, FeedFailuresBecomeNetworkAndServiceErrors) {
    struct Case {
        const char* name;
        QString feedUrl;
        bool trustServer;
        RelivoErrorCode code;
        const char* message;
    };
    const QString base = server->baseUrl();
    // Port 1 on loopback has no listener; with trust off the service's own certificate is refused;
    // network failures accept any message.
    const Case cases[] = {
        {"no such feed", base + QStringLiteral("/appcast-linux.xml"), true, RelivoErrorCode::serviceError,
         "HTTP 404"},
        {"not a feed", base + QStringLiteral("/terms/"), true, RelivoErrorCode::serviceError,
         "Malformed update feed"},
        {"nobody listening", QStringLiteral("https://127.0.0.1:1/appcast-win.xml"), true,
         RelivoErrorCode::networkError, ""},
        {"certificate not trusted", base + QStringLiteral("/appcast-win.xml"), false,
         RelivoErrorCode::networkError, ""},
    };
    // One plug-in serves every case; only the bridge is remade.
    startPlugin(QStringLiteral("0.1.0"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBridge::resetInitialisedForTesting();
        const auto updates = bridge(c.feedUrl, c.trustServer);
        QSignalSpy events(updates.get(), &UpdateBridge::event);
        ASSERT_TRUE(run(updates->initUpdate()));
        expectRelivoError(run(updates->checkForUpdate(UpdateCheck::interactive)), c.code, c.message);
        orvela::testing::drainEvents();
        // A failed check emits no event at all.
        EXPECT_EQ(events.size(), 0);
    }
    // No case got as far as an offer.
    EXPECT_TRUE(ui->offers.isEmpty());
}

}  // namespace
}  // namespace orvela::bridges
