#pragma once
// The account keys of the LocalStore: "TOKEN", the signed-in user's token, and
// "SAVED_USERS", one AuthUser JSON text per saved account (tokens included), at most one
// per user id, in the order the accounts were first saved. Both are credentials, which the
// store seals at rest.
// Thread contract: UI thread only.

#include "app/account/auth_user.h"
#include "app/shell/local_store.h"

#include <QCoroTask>
#include <QList>

#include <cstdint>
#include <optional>

namespace orvela::account {

inline const QString kTokenKey = QStringLiteral("TOKEN");
inline const QString kSavedUsersKey = QStringLiteral("SAVED_USERS");

class AccountStore {
public:
    explicit AccountStore(shell::LocalStore& store) : store_(store) {}

    QCoro::Task<Result<std::optional<Secret<>>>> getToken();
    // None removes the key.
    QCoro::Task<Result<void>> saveToken(std::optional<Secret<>> token);
    // No key gives an empty list. An entry that is not an AuthUser (damaged, or written by
    // another version) is left out with a warning: the other accounts are still offered.
    QCoro::Task<Result<QList<AuthUser>>> loadSavedUsers();
    // Replaces the entry with the same id in place, or appends the user. Every other entry,
    // readable or not, is written back exactly as it was stored.
    QCoro::Task<Result<void>> saveUser(AuthUser user);
    // Removes every entry with that id, also one that names the id but is otherwise unreadable;
    // every other entry stays as it was stored.
    QCoro::Task<Result<void>> removeSavedUser(std::int64_t id);

private:
    // The stored entries as texts, for a save or removal; a list that can never be read again
    // counts as empty.
    QCoro::Task<Result<QStringList>> loadForRewrite();

    shell::LocalStore& store_;
};

}  // namespace orvela::account
