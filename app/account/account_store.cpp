#include "app/account/account_store.h"

#include "app/shell/credential_protector.h"
#include "app/shell/json_fields.h"
#include "app/shell/logger.h"

namespace orvela::account {

namespace {

// The account a saved entry belongs to: its "id", also when the rest of the entry cannot be
// read as an AuthUser (an older form of the same account). None when not even that is there.
std::optional<std::int64_t> savedAccountId(const QString& text) {
    const Result<AuthUser> user = AuthUser::fromJsonText(text);
    if (user)
        return user.value().id;
    const QByteArray bytes = text.toUtf8();
    const json_fields::Json json =
        json_fields::Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        return std::nullopt;
    const Result<std::optional<std::int64_t>> id = json_fields::readJson<std::optional<std::int64_t>>(
        [&] { return json_fields::optionalTruncatedInteger(json, "id"); });
    return id ? id.value() : std::nullopt;
}

}  // namespace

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
    int unreadable = 0;
    Error firstError;
    for (const QString& text : texts.value().value_or(QStringList())) {
        Result<AuthUser> user = AuthUser::fromJsonText(text);
        if (user) {
            users << std::move(user).value();
        } else if (unreadable++ == 0) {
            firstError = user.error();
        }
    }
    // Kept in the store as they are: a later version may read them, or a person recover them.
    if (unreadable > 0)
        appLogger().warning(QStringLiteral("Skipped %1 unreadable saved accounts").arg(unreadable),
                            firstError);
    co_return Out::ok(std::move(users));
}

QCoro::Task<Result<QStringList>> AccountStore::loadForRewrite() {
    const Result<std::optional<QStringList>> texts = co_await store_.read<QStringList>(kSavedUsersKey);
    if (texts)
        co_return Result<QStringList>::ok(texts.value().value_or(QStringList()));
    // A list sealed under a key that is gone (a reset keyring) or damaged can never be read
    // again: start afresh instead of refusing every later save. A keyring that is merely
    // unavailable or locked fails as a StorageFailure and is left alone, so nothing readable
    // later is overwritten.
    if (dynamic_cast<const shell::StorageFailure*>(texts.error().get()))
        co_return Result<QStringList>::error(texts.error());
    appLogger().warning(QStringLiteral("Dropping unreadable saved accounts: ") + texts.error()->toString(),
                        texts.error());
    co_return Result<QStringList>::ok({});
}

QCoro::Task<Result<void>> AccountStore::saveUser(AuthUser user) {
    Result<QStringList> loaded = co_await loadForRewrite();
    if (!loaded)
        co_return Result<void>::error(loaded.error());
    QStringList texts = std::move(loaded).value();
    QString saved = user.toJsonText();
    bool placed = false;
    for (auto it = texts.begin(); it != texts.end();) {
        if (savedAccountId(*it) != user.id) {
            ++it;
        } else if (!placed) {
            *it++ = saved;
            placed = true;
        } else {
            it = texts.erase(it);  // at most one entry per account
        }
    }
    if (!placed)
        texts << saved;
    co_return co_await store_.write(kSavedUsersKey, shell::LocalStore::Value(texts));
}

QCoro::Task<Result<void>> AccountStore::removeSavedUser(std::int64_t id) {
    Result<QStringList> loaded = co_await loadForRewrite();
    if (!loaded)
        co_return Result<void>::error(loaded.error());
    QStringList texts = std::move(loaded).value();
    texts.removeIf([&](const QString& text) { return savedAccountId(text) == id; });
    co_return co_await store_.write(kSavedUsersKey, shell::LocalStore::Value(texts));
}

}  // namespace orvela::account
