/*
 * Drives AuthRepository against a local TLS stub of the lesson service and a LocalStore whose
 * values are protected by an in-memory key store. The tests cover phone login, quick login with a
 * given token, restoring from the stored token, logout, the saved-account list, and the
 * authorization provider handed to other consumers. The shared key-store state lets a test lock
 * the keyring or clear its key after the store has been built. Events are checked only after
 * waiting or draining the event loop, because the repository emits them after the awaited call has
 * returned.
 */
#include "app/account/auth_repository.h"
#include "app/shell/logger.h"
#include "tests/account/account_test_fixtures.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/recording_crash_reporter.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"
#include "tests/support/tls_test_server.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvela::account {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::run;
using testing::TlsTestServer;
using Json = nlohmann::ordered_json;

using test::userBody;

using testing::RecordingCrashReporter;

// A small lesson service: phone 1380000000N signs in as user N with token "tok-N";
// GET /user/ answers for the tokens it has issued, each user record carrying "server-N".
class AuthRepositoryTest : public ::testing::Test {
protected:
    // The handler reads the members names and accepted on each request, so a test can change them
    // mid-test and later requests see the new values.
    AuthRepositoryTest() {
        server.setHandler([this](const HttpRequest& r) {
            if (r.target == "/api/auth/login/") {
                const Json body = Json::parse(r.body.toStdString());
                const std::int64_t id =
                    QString::fromStdString(body["phone"].get<std::string>()).right(1).toLongLong();
                return HttpReply{200, "application/json",
                                 userBody(id, names.value(id, QStringLiteral("用户%1").arg(id)),
                                          QStringLiteral("tok-%1").arg(id))};
            }
            if (r.target == "/api/user/") {
                const QByteArray auth = r.header("authorization");
                // "Token " is six characters, so mid(6) is the bare token; only tokens in accepted
                // get a user record, and anything else gets a 401.
                if (!auth.startsWith("Token ") || !accepted.contains(auth.mid(6))) {
                    return HttpReply{401, "application/json", R"({"detail":"Invalid token."})"};
                }
                // The id comes from the header's last character, so "Token saved-2" answers as
                // user 2 and carries "server-2" as its token.
                const std::int64_t id = auth.right(1).toLongLong();
                return HttpReply{200, "application/json",
                                 userBody(id, names.value(id, QStringLiteral("用户%1").arg(id)),
                                          QStringLiteral("server-%1").arg(id))};
            }
            return HttpReply{404, {}, {}};
        });
    }

    QCoro::Task<Result<void>> login(int id) {
        return repository.login(
            LoginCredentials::phone(QStringLiteral("1380000000%1").arg(id), QStringLiteral("123456")));
    }
    // Reads the token straight from the store, bypassing the repository, so a test sees what was
    // persisted rather than what is held in memory.
    std::optional<QString> storedToken() { return run(store.read<QString>(kTokenKey)).value(); }
    QList<std::int64_t> savedIds() {
        QList<std::int64_t> ids;
        const Result<QList<AuthUser>> saved = run(repository.loadSavedUsers());
        for (const AuthUser& u : saved.value()) ids << u.id;
        return ids;
    }
    // Calls the provider now to get the header value the repository would hand to a request at
    // this moment.
    std::optional<QString> authorization() { return repository.authorizationProvider()(); }

    QTemporaryDir dir;
    TlsTestServer server;
    QMap<std::int64_t, QString> names;
    // "revoked-1", "revoked-9" and the "server-N" tokens from user records are left out on
    // purpose, so quick login with them is rejected.
    QSet<QByteArray> accepted{"tok-1", "tok-2", "saved-2"};
    // The state is shared with the key store inside store, so later changes to available or key
    // reach the store that has already been built.
    std::shared_ptr<testing::MemoryKeyStore::State> keys = std::make_shared<testing::MemoryKeyStore::State>();
    // The members are built in declaration order: dir must exist before the store path is taken,
    // server before api reads its baseUrl, and repository comes last because it takes api, store
    // and crashReporter.
    shell::LocalStore store{
        std::make_shared<shell::CredentialProtector>(std::make_unique<testing::MemoryKeyStore>(keys)),
        dir.filePath(QStringLiteral("data/local_store.json"))};
    ApiClient api{QStringLiteral("/api"), server.baseUrl(), ApiClient::defaultHttpClientFactory(),
                  TlsTestServer::clientTls()};
    RecordingCrashReporter crashReporter;
    AuthRepository repository{api, store, crashReporter};
};

TEST_F(AuthRepositoryTest, LoginSignsInStoresAndEmitsAfterReturning) {
    QSignalSpy events(&repository, &AuthRepository::event);
    QSignalSpy changed(&repository, &AuthRepository::changed);
    // A value of -1 means the coroutine never got past the login.
    int eventsSeenOnReturn = -1;
    const auto signIn = [&]() -> QCoro::Task<Result<void>> {
        Result<void> r = co_await login(1);
        eventsSeenOnReturn = static_cast<int>(events.count());
        co_return r;
    };
    ASSERT_TRUE(run(signIn()).isOk());
    // No event had arrived when login returned, so listeners never see loggedIn before the caller
    // has the result.
    EXPECT_EQ(eventsSeenOnReturn, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return events.count() == 1; }));
    EXPECT_EQ(events[0][0].value<AuthRepositoryEvent>(), AuthRepositoryEvent::loggedIn);
    EXPECT_GE(changed.count(), 1);

    ASSERT_TRUE(repository.currentUser());
    EXPECT_EQ(repository.currentUser()->id, 1);
    EXPECT_EQ(authorization(), QStringLiteral("Token tok-1"));
    EXPECT_EQ(storedToken(), QStringLiteral("tok-1"));
    EXPECT_EQ(savedIds(), QList<std::int64_t>{1});
    // The crash reporter is tagged as "<id>/<name>".
    EXPECT_EQ(crashReporter.user, QStringLiteral("1/用户1"));

    // A second sign-in sends no authorization although a token is held.
    ASSERT_TRUE(run(login(2)).isOk());
    // The login request itself carries no authorization header, even though tok-1 is held at that
    // point.
    EXPECT_FALSE(server.requests().back().hasHeader("authorization"));
    EXPECT_EQ(authorization(), QStringLiteral("Token tok-2"));
}

TEST_F(AuthRepositoryTest, SavedAccountsAreUpdatedInPlaceAndAppended) {
    ASSERT_TRUE(run(login(1)).isOk());
    ASSERT_TRUE(run(login(2)).isOk());
    names[1] = QStringLiteral("改名了");
    // Signing in again as user 1 under a new name updates that entry where it stands, so it stays
    // first instead of moving to the end.
    ASSERT_TRUE(run(login(1)).isOk());
    const QList<AuthUser> saved = run(repository.loadSavedUsers()).value();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].id, 1);
    EXPECT_EQ(saved[0].name, QStringLiteral("改名了"));
    EXPECT_EQ(saved[1].id, 2);

    ASSERT_TRUE(run(repository.removeSavedUser(1)).isOk());
    EXPECT_EQ(savedIds(), QList<std::int64_t>{2});
}

TEST_F(AuthRepositoryTest, FailedLoginLeavesTheSignInAsItWas) {
    ASSERT_TRUE(run(login(1)).isOk());
    // From here every request fails with a 400 whose body carries code BAD_CODE.
    server.setHandler([](const HttpRequest&) {
        return HttpReply{400, "application/json", R"({"code":"BAD_CODE"})"};
    });
    const Result<void> r = run(login(2));
    ASSERT_TRUE(r.isError());
    EXPECT_EQ(r.error()->toString(), QStringLiteral("Error: BAD_CODE"));
    EXPECT_EQ(repository.currentUser()->id, 1);
    EXPECT_EQ(authorization(), QStringLiteral("Token tok-1"));
    EXPECT_EQ(storedToken(), QStringLiteral("tok-1"));
}

TEST_F(AuthRepositoryTest, QuickLoginKeepsTheTokenItWasGiven) {
    ASSERT_TRUE(run(login(1)).isOk());
    testing::drainEvents();  // the sign-in's own event
    QSignalSpy events(&repository, &AuthRepository::event);
    // The stub returns "server-2" in the user record, but the repository keeps "saved-2" for
    // authorization and storage while currentUser holds the record's token.
    ASSERT_TRUE(run(repository.quickLogin(Secret<>(QStringLiteral("saved-2")))).isOk());
    EXPECT_EQ(server.requests().back().header("authorization"), "Token saved-2");
    EXPECT_EQ(repository.currentUser()->id, 2);
    EXPECT_EQ(repository.currentUser()->token.reveal(), QStringLiteral("server-2"));
    EXPECT_EQ(authorization(), QStringLiteral("Token saved-2"));
    EXPECT_EQ(storedToken(), QStringLiteral("saved-2"));
    EXPECT_EQ(savedIds(), (QList<std::int64_t>{1, 2}));
    ASSERT_TRUE(testing::waitUntil([&] { return events.count() == 1; }));

    // A rejected token fails and changes nothing.
    const Result<void> rejected = run(repository.quickLogin(Secret<>(QStringLiteral("revoked-1"))));
    ASSERT_TRUE(rejected.isError());
    // The stub rejects "revoked-1" with 401, and the error keeps that status.
    EXPECT_EQ(errorAs<ApiException>(rejected.error())->statusCode(), 401);
    EXPECT_EQ(authorization(), QStringLiteral("Token saved-2"));
    EXPECT_EQ(storedToken(), QStringLiteral("saved-2"));
}

TEST_F(AuthRepositoryTest, RestoreWithoutATokenMakesNoRequest) {
    // With nothing stored, restore fails as unauthenticated and contacts no server.
    const Result<void> r = run(repository.restoreSignIn());
    ASSERT_TRUE(r.isError());
    EXPECT_TRUE(errorAs<UnauthenticatedException>(r.error()));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(repository.currentUser());
}

TEST_F(AuthRepositoryTest, RestoreUsesTheStoredTokenAndKeepsIt) {
    ASSERT_TRUE(run(store.write(kTokenKey, shell::LocalStore::Value(QStringLiteral("tok-2")))).isOk());
    QSignalSpy events(&repository, &AuthRepository::event);
    ASSERT_TRUE(run(repository.restoreSignIn()).isOk());
    EXPECT_EQ(server.requests().back().header("authorization"), "Token tok-2");
    EXPECT_EQ(repository.currentUser()->id, 2);
    EXPECT_EQ(authorization(), QStringLiteral("Token tok-2"));
    EXPECT_EQ(storedToken(), QStringLiteral("tok-2"));  // not the record's "server-2"
    EXPECT_EQ(savedIds(), QList<std::int64_t>{2});
    testing::drainEvents();
    // Unlike login and quick login, restoring emits no event.
    EXPECT_EQ(events.count(), 0);
}

TEST_F(AuthRepositoryTest, RestoreWhileUnreachableKeepsTheStoredToken) {
    // A closed loopback port makes every request fail to connect; this second repository shares
    // the fixture's store.
    ApiClient unreachable(QStringLiteral("/api"),
                          QUrl(QStringLiteral("https://127.0.0.1:%1").arg(testing::closedLoopbackPort())),
                          ApiClient::defaultHttpClientFactory(), TlsTestServer::clientTls());
    AuthRepository offline(unreachable, store, crashReporter);
    ASSERT_TRUE(run(store.write(kTokenKey, shell::LocalStore::Value(QStringLiteral("tok-1")))).isOk());
    const Result<void> r = run(offline.restoreSignIn());
    ASSERT_TRUE(r.isError());
    // A network failure during restore is reported as unauthenticated, yet the stored token is
    // kept for a later attempt.
    EXPECT_TRUE(errorAs<UnauthenticatedException>(r.error()));
    EXPECT_FALSE(offline.currentUser());
    EXPECT_EQ(offline.authorizationProvider()(), std::nullopt);
    EXPECT_EQ(storedToken(), QStringLiteral("tok-1"));

    // Once the service answers, the same stored token signs in.
    ASSERT_TRUE(run(repository.restoreSignIn()).isOk());
    EXPECT_EQ(repository.currentUser()->id, 1);
}

TEST_F(AuthRepositoryTest, UnreadableStoredTokenIsReportedAsItself) {
    // A string list sits where a string token is expected, so the read fails with FormatFailure
    // before any request is made.
    ASSERT_TRUE(
        run(store.write(kTokenKey, shell::LocalStore::Value(QStringList{QStringLiteral("x")}))).isOk());
    const Result<void> r = run(repository.restoreSignIn());
    ASSERT_TRUE(r.isError());
    EXPECT_TRUE(errorAs<FormatFailure>(r.error()));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthRepositoryTest, LogoutRemovesTheTokenKeepsSavedAccountsAndRemembersTheReason) {
    ASSERT_TRUE(run(login(1)).isOk());
    testing::drainEvents();  // the sign-in's own event
    QSignalSpy events(&repository, &AuthRepository::event);
    ASSERT_TRUE(run(repository.logout(LogoutReason::kickedByOtherClient)).isOk());
    EXPECT_FALSE(repository.currentUser());
    EXPECT_EQ(authorization(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(savedIds(), QList<std::int64_t>{1});
    EXPECT_EQ(crashReporter.user, QString());
    ASSERT_TRUE(testing::waitUntil([&] { return events.count() == 1; }));
    EXPECT_EQ(events[0][0].value<AuthRepositoryEvent>(), AuthRepositoryEvent::loggedOut);
    // takeLogoutReason hands out the reason once and then returns nullopt.
    EXPECT_EQ(repository.takeLogoutReason(), LogoutReason::kickedByOtherClient);
    EXPECT_EQ(repository.takeLogoutReason(), std::nullopt);
}

TEST_F(AuthRepositoryTest, LogoutEmitsEvenWhenTheTokenCannotBeRemoved) {
    ASSERT_TRUE(run(login(1)).isOk());
    // The store's folder turns into a file: every later write fails.
    const QString folder = QFileInfo(store.filePath()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    testing::drainEvents();  // the sign-in's own event
    QSignalSpy events(&repository, &AuthRepository::event);
    const Result<void> r = run(repository.logout());
    // Logout returns the storage error but still clears the in-memory sign-in and emits loggedOut,
    // with the default reason userInitiated.
    ASSERT_TRUE(r.isError());
    EXPECT_FALSE(repository.currentUser());
    EXPECT_EQ(authorization(), std::nullopt);
    ASSERT_TRUE(testing::waitUntil([&] { return events.count() == 1; }));
    EXPECT_EQ(repository.takeLogoutReason(), LogoutReason::userInitiated);
}

TEST_F(AuthRepositoryTest, WithoutASecretStoreTheSignInHoldsForThisRun) {
    // With the keyring unavailable, login still succeeds in memory, but neither the token nor the
    // saved account is persisted.
    keys->available = false;
    ASSERT_TRUE(run(login(1)).isOk());
    EXPECT_EQ(repository.currentUser()->id, 1);
    EXPECT_EQ(authorization(), QStringLiteral("Token tok-1"));
    // The keyring is enabled again only so that the store can be read back to check that nothing
    // was written.
    keys->available = true;
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_TRUE(savedIds().isEmpty());
}

TEST_F(AuthRepositoryTest, ProviderReachesEveryConsumerAndOutlivesNothing) {
    AuthorizationProvider socketProvider;
    // The provider passed in reads the repository's current token, so it gives nullopt before
    // login and the new token after it.
    repository.installAuthorizationInto([&](AuthorizationProvider p) { socketProvider = std::move(p); });
    ASSERT_TRUE(socketProvider);
    EXPECT_EQ(socketProvider(), std::nullopt);
    ASSERT_TRUE(run(login(2)).isOk());
    EXPECT_EQ(socketProvider(), QStringLiteral("Token tok-2"));
    {
        AuthRepository shortLived(api, store, crashReporter);
        // This provider comes from a repository that is destroyed at the end of the block; after
        // that it returns nullopt.
        socketProvider = shortLived.authorizationProvider();
    }
    EXPECT_EQ(socketProvider(), std::nullopt);
}

TEST_F(AuthRepositoryTest, TokensNeverReachTheLog) {
    QStringList lines;
    {
        // Every level is captured, including DEBUG, so the check also covers debug output.
        const testing::ScopedLogSink capture([&](LogLevel level, const QString& m, const QString& e) {
            lines << toString(level) + QLatin1Char(' ') + m + QStringLiteral(" | ") + e;
        });
        ASSERT_TRUE(run(login(1)).isOk());
        ASSERT_TRUE(run(repository.restoreSignIn()).isOk());
        ASSERT_TRUE(run(repository.quickLogin(Secret<>(QStringLiteral("saved-2")))).isOk());
        EXPECT_TRUE(run(repository.quickLogin(Secret<>(QStringLiteral("revoked-9")))).isError());
        ASSERT_TRUE(run(repository.loadSavedUsers()).isOk());
        ASSERT_TRUE(run(repository.logout()).isOk());
    }

    const QString all = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("DEBUG")));
    EXPECT_TRUE(all.contains(QStringLiteral("Logged in user 1")));
    // Neither the issued, stored and server tokens nor the verification code "123456" may appear
    // in any log line.
    for (const char* secret : {"tok-1", "saved-2", "server-1", "server-2", "revoked-9", "123456"}) {
        EXPECT_FALSE(all.contains(QString::fromUtf8(secret))) << secret << "\n" << all.toStdString();
    }
}

TEST_F(AuthRepositoryTest, AReplacedKeyDropsTheUnreadableAccountsInsteadOfStickingForever) {
    ASSERT_TRUE(run(login(1)).isOk());
    keys->key.clear();  // the keyring was reset: a new master key, the old values unreadable
    // Loading the saved accounts fails once their encrypted values can no longer be read.
    ASSERT_TRUE(run(repository.loadSavedUsers()).isError());

    // The next login replaces the unreadable list rather than failing on it, so only user 2
    // remains, and user 1 is then appended after it.
    ASSERT_TRUE(run(login(2)).isOk());
    EXPECT_EQ(savedIds(), QList<std::int64_t>{2});
    ASSERT_TRUE(run(login(1)).isOk());
    EXPECT_EQ(savedIds(), (QList<std::int64_t>{2, 1}));
    EXPECT_EQ(storedToken(), QStringLiteral("tok-1"));
}

TEST_F(AuthRepositoryTest, AnUnavailableKeyringNeverOverwritesTheSavedAccounts) {
    ASSERT_TRUE(run(login(1)).isOk());
    keys->available = false;  // locked or gone for a while
    ASSERT_TRUE(run(login(2)).isOk());
    // While the keyring is locked, removal fails instead of writing a list it could not read.
    ASSERT_TRUE(run(repository.removeSavedUser(1)).isError());
    keys->available = true;
    // Neither the login as user 2 nor the failed removal touched the stored list while the keyring
    // was locked.
    EXPECT_EQ(savedIds(), QList<std::int64_t>{1});
}

}  // namespace
}  // namespace orvela::account
