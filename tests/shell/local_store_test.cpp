/*
 * Exercises LocalStore, a JSON file store of string and string-list values by key, in which
 * credential keys such as TOKEN and SAVED_USERS are sealed through a CredentialProtector while
 * other keys stay readable on disk. The fixture builds every store over one file in a temporary
 * directory and an in-memory key store whose shared state in keys lets tests withdraw or change
 * the master key between opens. Reopening a store is how persistence is checked. Tests cover round
 * trips, legacy clear values, tampering and type mismatches, unreadable and over-nested files, a
 * missing secret store, log redaction, overlapping writes and durability under SIGKILL.
 */
#include "app/shell/local_store.h"
#include "app/shell/logger.h"
#include "tests/shell/store_loop.h"
#include "tests/support/kill_loop.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroSignal>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace orvela::shell {
namespace {

using testing::run;

class LocalStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<LocalStore> openStore() {
        // Each store gets a fresh protector over the same shared key state, so values sealed by
        // one store open in the next.
        auto protector =
            std::make_shared<CredentialProtector>(std::make_unique<testing::MemoryKeyStore>(keys));
        return std::make_unique<LocalStore>(protector, path());
    }
    // The file lies in a "data" subdirectory, which the first store write has to create.
    QString path() const { return dir.filePath(QStringLiteral("data/local_store.json")); }
    QByteArray fileBytes() const {
        QFile f(path());
        // A missing file reads as empty bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFileBytes(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    std::shared_ptr<testing::MemoryKeyStore::State> keys = std::make_shared<testing::MemoryKeyStore::State>();
    // Declared after dir and keys because its initializer uses both, and members are initialized
    // in declaration order.
    std::unique_ptr<LocalStore> store = openStore();
};

TEST_F(LocalStoreTest, TextsAndListsRoundTripAndPersist) {
    const QStringList users{QStringLiteral("{\"id\":1}"), QStringLiteral("{\"id\":2}")};
    ASSERT_TRUE(run(store->write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("tok")))).isOk());
    ASSERT_TRUE(run(store->write(QStringLiteral("SAVED_USERS"), LocalStore::Value(users))).isOk());
    ASSERT_TRUE(
        run(store->write(QStringLiteral("PREFERENCES:1"), LocalStore::Value(QStringLiteral("{}")))).isOk());

    const auto reopened = openStore();
    EXPECT_EQ(run(reopened->read<QString>(QStringLiteral("TOKEN"))).value(), QStringLiteral("tok"));
    EXPECT_EQ(run(reopened->read<QStringList>(QStringLiteral("SAVED_USERS"))).value(), users);
    EXPECT_EQ(run(reopened->read<QString>(QStringLiteral("PREFERENCES:1"))).value(), QStringLiteral("{}"));
    // A key never written reads as success with no value, not as an error.
    EXPECT_EQ(run(reopened->read<QString>(QStringLiteral("PREFERENCES:2"))).value(), std::nullopt);

    // Removing the token leaves every other key as it was.
    ASSERT_TRUE(run(reopened->write(QStringLiteral("TOKEN"), std::nullopt)).isOk());
    const auto again = openStore();
    EXPECT_EQ(run(again->read<QString>(QStringLiteral("TOKEN"))).value(), std::nullopt);
    EXPECT_EQ(run(again->read<QStringList>(QStringLiteral("SAVED_USERS"))).value(), users);
    EXPECT_EQ(run(again->read<QString>(QStringLiteral("PREFERENCES:1"))).value(), QStringLiteral("{}"));
}

TEST_F(LocalStoreTest, CredentialsAreSealedOnDiskOthersAreNot) {
    ASSERT_TRUE(
        run(store->write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("tok-secret")))).isOk());
    ASSERT_TRUE(
        run(store->write(QStringLiteral("SAVED_USERS"),
                         LocalStore::Value(QStringList{QStringLiteral("{\"token\":\"saved-secret\"}")})))
            .isOk());
    ASSERT_TRUE(
        run(store->write(QStringLiteral("PREFERENCES:7"), LocalStore::Value(QStringLiteral("visible"))))
            .isOk());
    const QByteArray bytes = fileBytes();
    EXPECT_FALSE(bytes.contains("tok-secret"));
    EXPECT_FALSE(bytes.contains("saved-secret"));
    // Sealed values are stored as an object whose "protected" string starts with "v1:", while the
    // preference value appears in the clear.
    EXPECT_TRUE(bytes.contains("\"protected\": \"v1:"));
    EXPECT_TRUE(bytes.contains("visible"));
    // The store file must not be readable by group or others.
    EXPECT_EQ(QFile(path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(LocalStoreTest, LegacyClearValuesReadAndAreSealedOnTheNextWrite) {
    writeFileBytes(R"({"TOKEN":"legacy-token","SAVED_USERS":["{\"id\":1}"]})");
    const auto legacy = openStore();
    EXPECT_EQ(run(legacy->read<QString>(QStringLiteral("TOKEN"))).value(), QStringLiteral("legacy-token"));
    EXPECT_EQ(run(legacy->read<QStringList>(QStringLiteral("SAVED_USERS"))).value(),
              QStringList{QStringLiteral("{\"id\":1}")});

    // Writing the same value back replaces the legacy clear text with its sealed form, and a fresh
    // store still reads it.
    ASSERT_TRUE(run(legacy->write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("legacy-token"))))
                    .isOk());
    EXPECT_FALSE(fileBytes().contains("legacy-token"));
    EXPECT_EQ(run(openStore()->read<QString>(QStringLiteral("TOKEN"))).value(),
              QStringLiteral("legacy-token"));
}

TEST_F(LocalStoreTest, DamagedOrForeignValuesAreErrors) {
    ASSERT_TRUE(run(store->write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("tok")))).isOk());
    QByteArray bytes = fileBytes();
    // Changes one character inside the sealed payload, seven past the end of "v1:". Swapping
    // between 'A' and 'B' guarantees the byte differs, so opening must fail authentication.
    const qsizetype at = bytes.indexOf("v1:") + 10;
    bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
    writeFileBytes(bytes);
    const Result<std::optional<QString>> tampered = run(openStore()->read<QString>(QStringLiteral("TOKEN")));
    ASSERT_TRUE(tampered.isError());
    EXPECT_TRUE(tampered.error()->toString().contains(QStringLiteral("failed authentication")));

    // Sealed under another key (a new secret store) reads as an error too, never as garbage.
    writeFileBytes(fileBytes());
    ASSERT_TRUE(run(store->write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("tok")))).isOk());
    keys->key.clear();
    EXPECT_TRUE(run(openStore()->read<QString>(QStringLiteral("TOKEN"))).isError());

    struct Case {
        const char* file;
        const char* key;
        bool list;
    };
    // In order: a number where a string is read, a list with a non-string item, a string read as a
    // list, a list read as a string, a seal tag other than v1, and an object without "protected".
    const Case cases[] = {
        {R"({"A":5})", "A", false},
        {R"({"A":["x",5]})", "A", true},
        {R"({"A":"x"})", "A", true},
        {R"({"A":["x"]})", "A", false},
        {R"({"A":{"protected":"v9:AAAA"}})", "A", false},
        {R"({"A":{"other":1}})", "A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFileBytes(c.file);
        const auto s = openStore();
        const QString key = QString::fromUtf8(c.key);
        const bool failed =
            c.list ? run(s->read<QStringList>(key)).isError() : run(s->read<QString>(key)).isError();
        EXPECT_TRUE(failed);
    }
}

// Malformed JSON fails every call: reads give a FormatFailure and writes refuse rather than
// replace the file. Because the store reads the file again on each call, a hand-mended file is
// picked up without reopening.
TEST_F(LocalStoreTest, UnreadableFileFailsEveryOperationAndIsKept) {
    writeFileBytes("{not json");
    const auto s = openStore();
    EXPECT_TRUE(errorAs<FormatFailure>(run(s->read<QString>(QStringLiteral("A"))).error()));
    EXPECT_TRUE(run(s->write(QStringLiteral("A"), LocalStore::Value(QStringLiteral("x")))).isError());
    EXPECT_EQ(fileBytes(), "{not json");
    // Mended by hand, the same store opens it on the next call.
    writeFileBytes(R"({"A":"x"})");
    EXPECT_EQ(run(s->read<QString>(QStringLiteral("A"))).value(), QStringLiteral("x"));
}

TEST_F(LocalStoreTest, AFileNestedTooDeepIsSetAsideAndTheStoreStartsEmpty) {
    // Valid JSON, edited by hand: a hundred thousand lists inside one another.
    constexpr int kLevels = 100000;
    // Unlike the malformed file above, this one is moved aside as "local_store.json.unreadable-*".
    // The store then starts empty, so even "A":"kept" is gone, and writes succeed. Exactly one
    // warning is logged, and it names the moved file.
    const QByteArray deep =
        "{\"A\":\"kept\",\"B\":" + QByteArray(kLevels, '[') + QByteArray(kLevels, ']') + "}";
    writeFileBytes(deep);
    QStringList warnings;
    const testing::ScopedLogSink capture([&](LogLevel level, const QString& message, const QString&) {
        if (level == LogLevel::warning)
            warnings << message;
    });

    const auto s = openStore();
    EXPECT_EQ(run(s->read<QString>(QStringLiteral("A"))).value(), std::nullopt);
    ASSERT_TRUE(run(s->write(QStringLiteral("C"), LocalStore::Value(QStringLiteral("new")))).isOk());
    EXPECT_EQ(run(openStore()->read<QString>(QStringLiteral("C"))).value(), QStringLiteral("new"));

    const QStringList aside =
        QDir(QFileInfo(path()).absolutePath()).entryList({QStringLiteral("local_store.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path()).absoluteDir().filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), deep);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(aside[0])) << warnings[0].toStdString();
}

TEST_F(LocalStoreTest, WithoutASecretStoreCredentialsAreNeverWritten) {
    ASSERT_TRUE(run(store->write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("old")))).isOk());
    // With the key store unavailable, a new store cannot seal, so writes to TOKEN or SAVED_USERS
    // fail with a StorageFailure and leave the file without the value.
    keys->available = false;
    const auto s = openStore();
    const Result<void> r =
        run(s->write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("new-token"))));
    ASSERT_TRUE(r.isError());
    EXPECT_TRUE(errorAs<StorageFailure>(r.error()));
    EXPECT_FALSE(fileBytes().contains("new-token"));
    EXPECT_TRUE(
        run(s->write(QStringLiteral("SAVED_USERS"), LocalStore::Value(QStringList{QStringLiteral("u")})))
            .isError());
    EXPECT_FALSE(fileBytes().contains("SAVED_USERS"));
    // Removing a credential and storing anything else need no secret store.
    EXPECT_TRUE(
        run(s->write(QStringLiteral("PREFERENCES:1"), LocalStore::Value(QStringLiteral("{}")))).isOk());
    EXPECT_TRUE(run(s->write(QStringLiteral("TOKEN"), std::nullopt)).isOk());
    EXPECT_FALSE(fileBytes().contains("TOKEN"));
}

TEST_F(LocalStoreTest, LogLinesNeverCarryCredentialValues) {
    QStringList lines;
    // Each captured line joins message and error text, so the searches below cover both.
    std::optional<testing::ScopedLogSink> capture(
        std::in_place,
        [&](LogLevel, const QString& m, const QString& e) { lines << m + QStringLiteral(" | ") + e; });
    ASSERT_TRUE(
        run(store->write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("tok-secret")))).isOk());
    ASSERT_TRUE(run(store->read<QString>(QStringLiteral("TOKEN"))).isOk());
    ASSERT_TRUE(run(store->write(QStringLiteral("SAVED_USERS"),
                                 LocalStore::Value(QStringList{QStringLiteral("saved-secret")})))
                    .isOk());
    ASSERT_TRUE(run(store->read<QStringList>(QStringLiteral("SAVED_USERS"))).isOk());
    // Reading a list key as text fails, and even that error line must not show the stored list.
    EXPECT_TRUE(run(store->read<QString>(QStringLiteral("SAVED_USERS"))).isError());
    ASSERT_TRUE(
        run(store->write(QStringLiteral("PREFERENCES:1"), LocalStore::Value(QStringLiteral("pref-value"))))
            .isOk());
    capture.reset();

    const QString all = lines.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("tok-secret")));
    EXPECT_FALSE(all.contains(QStringLiteral("saved-secret")));
    // Logs name the key in quotes, show non-credential values, and name "List<String>" as the type
    // in the mismatch error.
    EXPECT_TRUE(all.contains(QStringLiteral("\"TOKEN\"")));
    EXPECT_TRUE(all.contains(QStringLiteral("pref-value")));
    EXPECT_TRUE(all.contains(QStringLiteral("List<String>")));
}

// Holds master-key requests until the test opens the gate, so a sealing write stays suspended
// while later writes run.
class GatedKeyStore final : public MasterKeyStore {
public:
    explicit GatedKeyStore(QTimer& gate) : gate_(gate) {}
    // Suspends until the gate timer fires unless the "open" property is already set, then returns
    // a fixed key of the secretbox key size.
    QCoro::Task<Result<QByteArray>> obtainKey() override {
        if (!gate_.property("open").toBool())
            co_await qCoro(&gate_, &QTimer::timeout);
        co_return Result<QByteArray>::ok(QByteArray(crypto_secretbox_KEYBYTES, 'k'));
    }

private:
    QTimer& gate_;
};

TEST_F(LocalStoreTest, AWriteOvertakenByALaterOneNeverUndoesIt) {
    QTimer gate;
    gate.setSingleShot(true);
    // Setting "open" on timeout lets every later obtainKey call return at once instead of waiting
    // for a second timeout.
    QObject::connect(&gate, &QTimer::timeout, &gate, [&] { gate.setProperty("open", true); });
    LocalStore slow(std::make_shared<CredentialProtector>(std::make_unique<GatedKeyStore>(gate)), path());

    // Sign-in stores the token while the key is still being fetched; sign-out removes it at once.
    QCoro::Task<Result<void>> signIn =
        slow.write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("tok")));
    // The removal runs to completion while the sealing write is still suspended waiting for its
    // key.
    ASSERT_TRUE(run(slow.write(QStringLiteral("TOKEN"), std::nullopt)).isOk());
    gate.start(0);
    // The overtaken write still reports success, but the checks below show its value was not
    // applied over the later removal.
    EXPECT_TRUE(run(std::move(signIn)).isOk());

    EXPECT_EQ(run(slow.read<QString>(QStringLiteral("TOKEN"))).value(), std::nullopt);
    EXPECT_FALSE(fileBytes().contains("TOKEN"));

    // Later writes still apply.
    ASSERT_TRUE(run(slow.write(QStringLiteral("TOKEN"), LocalStore::Value(QStringLiteral("next")))).isOk());
    EXPECT_EQ(run(slow.read<QString>(QStringLiteral("TOKEN"))).value(), QStringLiteral("next"));
}

// A program writing one key after another is killed with SIGKILL at random points, over a
// thousand writes: after every kill the store reads, sealed values still open, and each key
// holds its last write that had completed (or the one under way when the program died).
TEST_F(LocalStoreTest, KillsAtRandomPointsDuringAThousandWritesLeaveTheLastCompletedWrites) {
    const QString helper = QStringLiteral(ORVELA_STORE_LOOP_HELPER);
    // A sink given nullptr keeps the many reopenings below from logging.
    const testing::ScopedLogSink quiet(nullptr);
    std::mt19937 random(testing::killSeed(20261216));
    std::uniform_int_distribution<int> writesBeforeKill(1, 60);
    std::uniform_int_distribution<int> killDelayUs(0, 4000);
    int next = 1;
    int writes = 0;
    int kills = 0;
    while (writes < 1000) {
        // The helper writes numbered values starting at next, rotating through the three keys. It
        // is killed after a random count of 1 to 60 reported saves, plus a delay of 0 to 4000
        // microseconds. lastSaved is the last number it reported.
        const auto killed =
            testing::killAfterSaves(helper, {path(), QString::number(next)}, writesBeforeKill(random),
                                    std::chrono::microseconds(killDelayUs(random)));
        ++kills;
        ASSERT_TRUE(killed.killed && killed.lastSaved)
            << "kill " << kills << ": " << killed.otherOutput.toStdString();
        writes += killed.savesReported;

        LocalStore reopened(storeLoopProtector(), path());
        std::array<std::optional<int>, 3> held;
        int newest = 0;
        for (std::size_t k = 0; k < kStoreLoopKeys.size(); ++k) {
            const auto value = run(reopened.read<QString>(kStoreLoopKeys[k]));
            ASSERT_TRUE(value.isOk()) << "kill " << kills << ": " << value.error()->toString().toStdString();
            if (!value.value())
                continue;
            // storeLoopNumber gives nothing for a value the helper did not write, which the next
            // assertion rejects.
            held[k] = storeLoopNumber(*value.value());
            ASSERT_TRUE(held[k]) << "kill " << kills << ": a foreign value under "
                                 << kStoreLoopKeys[k].toStdString();
            newest = std::max(newest, *held[k]);
        }
        // The newest value may be one past the last reported, because the write under way can
        // reach disk before the helper reports it.
        ASSERT_TRUE(newest == *killed.lastSaved || newest == *killed.lastSaved + 1)
            << "kill " << kills << ": write " << newest << " is the newest in the file, write "
            << *killed.lastSaved << " was the last reported";
        for (int k = 0; k < 3; ++k) {
            // The newest write to key k up to `newest`.
            const int expected = newest - ((newest - k) % 3 + 3) % 3;
            EXPECT_EQ(held[static_cast<std::size_t>(k)],
                      expected >= 1 ? std::optional(expected) : std::nullopt)
                << "kill " << kills << ", key " << kStoreLoopKeys[static_cast<std::size_t>(k)].toStdString();
        }
        // The next run continues numbering after what is on disk, so numbers keep increasing
        // across kills.
        next = newest + 1;
    }
    std::printf("%d writes, %d kills, every store file whole\n", writes, kills);
}

}  // namespace
}  // namespace orvela::shell
