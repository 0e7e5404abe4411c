// The saved accounts on a shared computer: an entry that cannot be read (damaged, or written by
// an older version) stays exactly as stored, and a save or a removal touches only the account it
// names.
#include "app/account/account_store.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvela::account {
namespace {

using testing::run;

AuthUser user(std::int64_t id, const QString& name = {}) {
    AuthUser u;
    u.id = id;
    u.name = name.isEmpty() ? QStringLiteral("用户%1").arg(id) : name;
    u.backgroundColor = QColor(0x33, 0x66, 0x99);
    u.clientId = QStringLiteral("client-%1").arg(id);
    u.token = Secret<>(QStringLiteral("tok-%1").arg(id));
    u.lessonCount = 1;
    return u;
}

// The stored entries of a case, by name: "u<N>" a readable account N, "u1*" account 1 renamed,
// anything else one of the unreadable texts below, stored as it stands.
const QMap<QString, QString> kUnreadable{
    {QStringLiteral("garbage"), QStringLiteral("not json at all {")},
    {QStringLiteral("old5"), QStringLiteral(R"({"id":5,"name":"旧格式"})")},
    {QStringLiteral("old1"), QStringLiteral(R"({"id":1,"name":"旧格式"})")},
    {QStringLiteral("number"), QStringLiteral("42")},
};

QString entry(const QString& name) {
    if (kUnreadable.contains(name))
        return kUnreadable.value(name);
    if (name == QLatin1String("u1*"))
        return user(1, QStringLiteral("改名了")).toJsonText();
    return user(name.mid(1).toLongLong()).toJsonText();
}

QStringList entries(const QStringList& names) {
    QStringList texts;
    for (const QString& name : names) texts << entry(name);
    return texts;
}

enum class Operation { save, remove };

struct Case {
    const char* name;
    QStringList stored;
    Operation operation;
    QString account;  // the entry saved ("u3", "u1*"), or "u<N>" whose id is removed
    QStringList expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class AccountStoreTest : public ::testing::TestWithParam<Case> {
protected:
    QStringList storedTexts() {
        const Result<std::optional<QStringList>> read = run(store.read<QStringList>(kSavedUsersKey));
        EXPECT_TRUE(read.isOk());
        return read.isOk() ? read.value().value_or(QStringList()) : QStringList();
    }

    QTemporaryDir dir;
    std::shared_ptr<testing::MemoryKeyStore::State> keys = std::make_shared<testing::MemoryKeyStore::State>();
    shell::LocalStore store{
        std::make_shared<shell::CredentialProtector>(std::make_unique<testing::MemoryKeyStore>(keys)),
        dir.filePath(QStringLiteral("local_store.json"))};
    AccountStore accounts{store};
};

TEST_P(AccountStoreTest, KeepsUnreadableEntriesAndChangesOnlyTheAccountAskedFor) {
    const Case& c = GetParam();
    ASSERT_TRUE(run(store.write(kSavedUsersKey, shell::LocalStore::Value(entries(c.stored)))).isOk());

    const Result<void> done = c.operation == Operation::save
                                  ? run(accounts.saveUser(AuthUser::fromJsonText(entry(c.account)).value()))
                                  : run(accounts.removeSavedUser(c.account.mid(1).toLongLong()));
    ASSERT_TRUE(done.isOk()) << done.error()->toString().toStdString();
    // One entry per line: a difference reads as text.
    EXPECT_EQ(storedTexts().join(QLatin1Char('\n')).toStdString(),
              entries(c.expected).join(QLatin1Char('\n')).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    SavedAccounts, AccountStoreTest,
    ::testing::Values(
        Case{"one_unreadable_save_new",
             {"u1", "garbage", "u2"},
             Operation::save,
             "u3",
             {"u1", "garbage", "u2", "u3"}},
        Case{"one_unreadable_save_existing",
             {"u1", "garbage", "u2"},
             Operation::save,
             "u1*",
             {"u1*", "garbage", "u2"}},
        Case{"one_unreadable_remove", {"u1", "garbage", "u2"}, Operation::remove, "u2", {"u1", "garbage"}},
        Case{"two_unreadable_save",
             {"garbage", "u1", "old5"},
             Operation::save,
             "u2",
             {"garbage", "u1", "old5", "u2"}},
        Case{
            "two_unreadable_remove", {"garbage", "u1", "old5"}, Operation::remove, "u1", {"garbage", "old5"}},
        Case{"all_unreadable_save",
             {"garbage", "old5", "number"},
             Operation::save,
             "u1",
             {"garbage", "old5", "number", "u1"}},
        Case{"all_unreadable_remove_another",
             {"garbage", "old5"},
             Operation::remove,
             "u1",
             {"garbage", "old5"}},
        // An entry that still names its account is that account in an older form: a save
        // replaces it in place, and forgetting the account removes it with its token.
        Case{"older_form_of_the_account_saved", {"old1", "u2"}, Operation::save, "u1", {"u1", "u2"}},
        Case{"older_form_of_the_account_removed", {"u2", "old1"}, Operation::remove, "u1", {"u2"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(AccountStoreTest, TheReadableAccountsAreListedBesideUnreadableOnes) {
    ASSERT_TRUE(
        run(store.write(kSavedUsersKey, shell::LocalStore::Value(entries({"u1", "garbage", "old5", "u2"}))))
            .isOk());
    const Result<QList<AuthUser>> saved = run(accounts.loadSavedUsers());
    ASSERT_TRUE(saved.isOk());
    ASSERT_EQ(saved.value().size(), 2);
    EXPECT_EQ(saved.value()[0].id, 1);
    EXPECT_EQ(saved.value()[1].id, 2);

    ASSERT_TRUE(run(store.write(kSavedUsersKey, shell::LocalStore::Value(entries({"garbage"})))).isOk());
    ASSERT_TRUE(run(accounts.loadSavedUsers()).isOk());
    EXPECT_TRUE(run(accounts.loadSavedUsers()).value().isEmpty());
}

}  // namespace
}  // namespace orvela::account
