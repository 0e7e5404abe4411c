// The credential keys against a real Secret Service: gnome-keyring on a private D-Bus
// session, started by scripts/test.
#include "app/shell/local_store.h"
#include "app/shell/logger.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvela::shell {
namespace {

using testing::run;

// Each `openStore` call builds a new protector and key store on one file in the temporary
// directory, so every read has to obtain its key from the keyring again.
class CredentialKeyringTest : public ::testing::Test {
protected:
    // A fresh process would build exactly this: a key store reaching the keyring anew.
    std::unique_ptr<LocalStore> openStore(const QString& storeId) {
        auto protector =
            std::make_shared<CredentialProtector>(std::make_unique<SecretServiceKeyStore>(storeId));
        return std::make_unique<LocalStore>(protector, path());
    }
    QString path() const { return dir.filePath(QStringLiteral("local_store.json")); }
    // Returns empty bytes when the file cannot be opened.
    QByteArray fileBytes() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the file's whole content, which is used to plant tampered or clear-text data.
    void writeFileBytes(const QByteArray& bytes) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
};

TEST_F(CredentialKeyringTest, CredentialsAreSealedUnderAKeyFromTheKeyring) {
    ORVELA_REQUIRE_SERVICE("keyring");
    // The store path doubles as the key store id, which ties the key to this file.
    const QString id = path();
    const QString user = QStringLiteral(R"({"id":9,"name":"小明","token":"saved-account-token"})");
    {
        const auto store = openStore(id);
        const Result<void> token =
            run(store->write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("signed-in-token"))));
        ASSERT_TRUE(token.isOk()) << token.toString().toStdString();
        ASSERT_TRUE(
            run(store->write(QStringLiteral("SAVED_USERS"), LocalStore::Value(QStringList{user}))).isOk());
    }
    const QByteArray bytes = fileBytes();
    // Neither the token nor any part of the saved-user record, name included, may appear in clear
    // in the file.
    EXPECT_FALSE(bytes.contains("signed-in-token"));
    EXPECT_FALSE(bytes.contains("saved-account-token"));
    EXPECT_FALSE(bytes.contains("小明"));

    // The key outlives the process that made it: a new key store finds it in the keyring.
    const auto reopened = openStore(id);
    EXPECT_EQ(run(reopened->read<QString>(QStringLiteral("TOKEN"))).value(),
              QStringLiteral("signed-in-token"));
    EXPECT_EQ(run(reopened->read<QStringList>(QStringLiteral("SAVED_USERS"))).value(), QStringList{user});

    // Another store's key cannot open these values.
    EXPECT_TRUE(
        run(openStore(id + QStringLiteral(".other"))->read<QString>(QStringLiteral("TOKEN"))).isError());

    // Tampering is an error, not garbage.
    QByteArray tampered = bytes;
    // Flips one character a fixed distance after the first "v1:" marker; choosing between 'Q' and
    // 'R' makes sure the byte really changes.
    const qsizetype at = tampered.indexOf("v1:") + 12;
    tampered[at] = tampered[at] == 'Q' ? 'R' : 'Q';
    writeFileBytes(tampered);
    const Result<std::optional<QString>> read = run(openStore(id)->read<QString>(QStringLiteral("TOKEN")));
    ASSERT_TRUE(read.isError());
    // The error names the failed authentication check rather than returning altered text.
    EXPECT_TRUE(read.error()->toString().contains(QStringLiteral("failed authentication")));
}

TEST_F(CredentialKeyringTest, LegacyClearValuesReadAndAreSealedOnTheNextWrite) {
    ORVELA_REQUIRE_SERVICE("keyring");
    // Clear-text values, as written before sealing existed.
    writeFileBytes(R"({"TOKEN":"legacy-token","SAVED_USERS":["{\"id\":1}"]})");
    const auto store = openStore(path());
    EXPECT_EQ(run(store->read<QString>(QStringLiteral("TOKEN"))).value(), QStringLiteral("legacy-token"));
    EXPECT_EQ(run(store->read<QStringList>(QStringLiteral("SAVED_USERS"))).value(),
              QStringList{QStringLiteral("{\"id\":1}")});
    // Rewriting the unchanged value is enough to seal it.
    ASSERT_TRUE(
        run(store->write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("legacy-token")))).isOk());
    EXPECT_FALSE(fileBytes().contains("legacy-token"));
    EXPECT_EQ(run(openStore(path())->read<QString>(QStringLiteral("TOKEN"))).value(),
              QStringLiteral("legacy-token"));
}

}  // namespace
}  // namespace orvela::shell

namespace orvela::shell {
namespace {

TEST(SecretServiceKeyStoreTest, WithoutASecretServiceThereIsNoKeyAndNoFallback) {
    // Runs only when no keyring is reachable.
    if (testing::missingService(QStringLiteral("keyring")).isEmpty()) {
        GTEST_SKIP() << "a keyring is running; this case needs a session without one";
    }
    // Points D-Bus at a socket that does not exist, so no Secret Service can be found.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvela-no-bus");
    int errorLines = 0;
    // Counts only error-level log lines.
    const testing::ScopedLogSink capture([&](LogLevel level, const QString&, const QString&) {
        errorLines += level == LogLevel::error ? 1 : 0;
    });
    SecretServiceKeyStore keys(QStringLiteral("no-bus"));
    // The first attempt is given up to 30 seconds to fail.
    const Result<QByteArray> key = testing::run(keys.obtainKey(), std::chrono::seconds(30));
    ASSERT_TRUE(key.isError());
    EXPECT_TRUE(key.error()->toString().contains(QStringLiteral("no secret store available")));
    // Said once for the session, however often a credential is read or written.
    EXPECT_TRUE(testing::run(keys.obtainKey()).isError());
    // Two failed attempts, but exactly one error line in the log.
    EXPECT_EQ(errorLines, 1);
}

}  // namespace
}  // namespace orvela::shell
