#include "app/account/account_store.h"

#include "app/shell/credential_protector.h"
#include "app/shell/logger.h"

namespace orvela::account {

QCoro::Task<Result<std::optional<Secret<>>>> AccountStore::getToken() {
    using Out = Result<std::optional<Secret<>>>;
    const Result<std::optional<QString>> token = co_await store_.read<QString>(kTokenKey);
    if (!token)
        co_return Out::error(token.error());
    if (!token.value())
        co_return Out::ok(std::nullopt);
    co_return Out::ok(Secret<>(*token.value()));
}

QCoro::Task<Result<void>> AccountStore::saveToken(std::optional<Secret<>> token) {
    std::optional<shell::LocalStore::Value> value;
    if (token)
        value = shell::LocalStore::Value(token->reveal());
    co_return co_await store_.write(kTokenKey, std::move(value));
}

QCoro::Task<Result<QList<AuthUser>>> AccountStore::loadSavedUsers() {
    using Out = Result<QList<AuthUser>>;
    const Result<std::optional<QStringList>> texts = co_await store_.read<QStringList>(kSavedUsersKey);
    if (!texts)
        co_return Out::error(texts.error());
    QList<AuthUser> users;
    for (const QString& text : texts.value().value_or(QStringList())) {
        Result<AuthUser> user = AuthUser::fromJsonText(text);
        if (!user)
            co_return Out::error(user.error());
        users << std::move(user).value();
    }
    co_return Out::ok(std::move(users));
}

QCoro::Task<Result<void>> AccountStore::writeUsers(const QList<AuthUser>& users) {
    QStringList texts;
    for (const AuthUser& user : users) texts << user.toJsonText();
    co_return co_await store_.write(kSavedUsersKey, shell::LocalStore::Value(texts));
}

QCoro::Task<Result<QList<AuthUser>>> AccountStore::loadForRewrite() {
    Result<QList<AuthUser>> loaded = co_await loadSavedUsers();
    if (loaded)
        co_return loaded;
    // A list sealed under a key that is gone (a reset keyring) or damaged can never be read
    // again: start afresh instead of refusing every later save. A keyring that is merely
    // unavailable or locked fails as a StorageFailure and is left alone, so nothing readable
    // later is overwritten.
    if (dynamic_cast<const shell::StorageFailure*>(loaded.error().get()))
        co_return loaded;
    appLogger().warning(QStringLiteral("Dropping unreadable saved accounts: ") + loaded.error()->toString(),
                        loaded.error());
    co_return Result<QList<AuthUser>>::ok({});
}

QCoro::Task<Result<void>> AccountStore::saveUser(AuthUser user) {
    Result<QList<AuthUser>> loaded = co_await loadForRewrite();
    if (!loaded)
        co_return Result<void>::error(loaded.error());
    QList<AuthUser> users = std::move(loaded).value();
    const auto same =
        std::find_if(users.begin(), users.end(), [&](const AuthUser& u) { return u.id == user.id; });
    if (same != users.end()) {
        *same = std::move(user);
    } else {
        users << std::move(user);
    }
    co_return co_await writeUsers(users);
}

QCoro::Task<Result<void>> AccountStore::removeSavedUser(std::int64_t id) {
    Result<QList<AuthUser>> loaded = co_await loadForRewrite();
    if (!loaded)
        co_return Result<void>::error(loaded.error());
    QList<AuthUser> users = std::move(loaded).value();
    users.removeIf([&](const AuthUser& u) { return u.id == id; });
    co_return co_await writeUsers(users);
}

}  // namespace orvela::account
