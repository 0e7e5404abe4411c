/*
 * Keeps the session: the token in memory, the current user, and their stored copies through
 * AccountStore. The sign-in paths get the user from the service first, then set the token and the
 * user, then persist them. logout clears the stored token before the in-memory state. The sign-in,
 * refresh and logout coroutines check a QPointer after each await, because the repository may be
 * destroyed while a request is in flight; after that they return without touching members. The
 * constructor installs the provider that ApiClient reads for authorization.
 */
#include "app/account/auth_repository.h"

#include "app/account/api_exception.h"
#include "app/shell/logger.h"

#include <QPointer>

namespace orvela::account {

// An unlisted enum value gives an empty string.
QString toString(LogoutReason reason) {
    switch (reason) {
        case LogoutReason::userInitiated:
            return QStringLiteral("LogoutReason.userInitiated");
        case LogoutReason::kickedByOtherClient:
            return QStringLiteral("LogoutReason.kickedByOtherClient");
    }
    return {};
}

QString toString(AuthRepositoryEvent event) {
    switch (event) {
        case AuthRepositoryEvent::loggedIn:
            return QStringLiteral("AuthRepositoryEvent.loggedIn");
        case AuthRepositoryEvent::loggedOut:
            return QStringLiteral("AuthRepositoryEvent.loggedOut");
    }
    return {};
}

AuthRepository::AuthRepository(ApiClient& api, shell::LocalStore& store, shell::CrashReporter& crashReporter,
                               QObject* parent)
    : QObject(parent), api_(api), accounts_(store), crashReporter_(crashReporter) {
    // From here on, every ifAny request through api_ is authorized with this repository's token.
    api_.setAuthorizationProvider(authorizationProvider());
}

AuthorizationProvider AuthRepository::authorizationProvider() {
    // ApiClient keeps this provider, which may outlive the repository; the QPointer makes it yield
    // none after destruction. token_ is read when each request is built, so a token set after
    // installation is used.
    return [self = QPointer<AuthRepository>(this)]() -> std::optional<QString> {
        if (!self || !self->token_)
            return std::nullopt;
        return QStringLiteral("Token ") + self->token_->reveal();
    };
}

// changed() fires before the crash reporter is updated; without a user, the reporter's user is
// cleared.
void AuthRepository::setCurrentUser(std::optional<AuthUser> user) {
    currentUser_ = std::move(user);
    Q_EMIT changed();
    if (currentUser_) {
        crashReporter_.setUser(QString::number(currentUser_->id), currentUser_->name);
    } else {
        crashReporter_.clearUser();
    }
}

// Queued, so listeners get the event after the current coroutine step has returned, not in the
// middle of it. With `this` as the context, the call is dropped if the repository is destroyed
// first.
void AuthRepository::emitLater(AuthRepositoryEvent e) {
    QMetaObject::invokeMethod(
        this, [this, e] { Q_EMIT event(e); }, Qt::QueuedConnection);
}

QCoro::Task<Result<void>> AuthRepository::login(LoginCredentials credentials) {
    QPointer<AuthRepository> self(this);
    Result<AuthUser> signedIn = co_await api_.login(std::move(credentials));
    if (!signedIn)
        co_return Result<void>::error(signedIn.error());
    // The service has accepted the login, so ok is returned even though no local state can be set
    // any more.
    if (!self)
        co_return Result<void>::ok();

    const AuthUser user = std::move(signedIn).value();
    appLogger().info(QStringLiteral("Logged in user %1").arg(user.id));
    // The token is set before setCurrentUser, so listeners reacting to changed() already make
    // authorized requests.
    token_ = user.token;
    setCurrentUser(user);
    // Failures of these writes are logged by the store; the user stays signed in for this run.
    const Result<void> tokenSaved = co_await accounts_.saveToken(user.token);
    if (!self)
        co_return Result<void>::ok();
    const Result<void> userSaved = co_await accounts_.saveUser(user);
    if (!self)
        co_return Result<void>::ok();
    emitLater(AuthRepositoryEvent::loggedIn);
    co_return Result<void>::ok();
}

QCoro::Task<Result<void>> AuthRepository::quickLogin(Secret<> token) {
    QPointer<AuthRepository> self(this);
    // The token is checked through an explicit token; on failure the current session is left
    // untouched.
    Result<AuthUser> fetched = co_await api_.getAuthUser(token);
    if (!fetched) {
        appLogger().error(QStringLiteral("Failed to quick login with token: ") + fetched.error()->toString());
        co_return Result<void>::error(fetched.error());
    }
    if (!self)
        co_return Result<void>::ok();

    const AuthUser user = std::move(fetched).value();
    appLogger().info(QStringLiteral("Quick logged in user %1").arg(user.id));
    token_ = token;
    setCurrentUser(user);
    const Result<void> tokenSaved = co_await accounts_.saveToken(token);
    if (!self)
        co_return Result<void>::ok();
    const Result<void> userSaved = co_await accounts_.saveUser(user);
    if (!self)
        co_return Result<void>::ok();
    emitLater(AuthRepositoryEvent::loggedIn);
    co_return Result<void>::ok();
}

QCoro::Task<Result<void>> AuthRepository::restoreSignIn() {
    QPointer<AuthRepository> self(this);
    const Result<std::optional<Secret<>>> stored = co_await accounts_.getToken();
    // Destroyed while reading: the caller is told there is no session.
    if (!self)
        co_return Result<void>::error(makeError<UnauthenticatedException>());
    // A store that cannot be read clears the session and returns the store's error.
    if (!stored) {
        token_.reset();
        setCurrentUser(std::nullopt);
        appLogger().error(QStringLiteral("Failed to read the stored token"), stored.error());
        co_return Result<void>::error(stored.error());
    }
    token_ = stored.value();
    if (!token_) {
        setCurrentUser(std::nullopt);
        co_return Result<void>::error(makeError<UnauthenticatedException>());
    }

    // No explicit token here: the provider yields the stored token just placed in token_.
    Result<AuthUser> fetched = co_await api_.getAuthUser();
    if (!self)
        co_return Result<void>::error(makeError<UnauthenticatedException>());
    if (!fetched) {
        // The stored token stays: the service may be unreachable only for now.
        token_.reset();
        setCurrentUser(std::nullopt);
        co_return Result<void>::error(makeError<UnauthenticatedException>());
    }
    const AuthUser user = std::move(fetched).value();
    setCurrentUser(user);
    const Result<void> userSaved = co_await accounts_.saveUser(user);
    co_return Result<void>::ok();
}

QCoro::Task<Result<void>> AuthRepository::refreshUser() {
    QPointer<AuthRepository> self(this);
    // A refresh needs both a token and a user; otherwise it ends at once as unauthenticated.
    if (!token_ || !currentUser_)
        co_return Result<void>::error(makeError<UnauthenticatedException>());
    // Copied so that, after the await, it can be compared with the token then in use.
    const Secret<> token = *token_;
    Result<AuthUser> fetched = co_await api_.getAuthUser();
    if (!self)
        co_return Result<void>::error(makeError<UnauthenticatedException>());
    if (!fetched)
        co_return Result<void>::error(fetched.error());
    // Signed out or switched meanwhile: the answer belongs to a session that is over.
    if (!token_ || token_->reveal() != token.reveal())
        co_return Result<void>::error(makeError<UnauthenticatedException>());
    const AuthUser user = std::move(fetched).value();
    setCurrentUser(user);
    const Result<void> userSaved = co_await accounts_.saveUser(user);
    co_return Result<void>::ok();
}

QCoro::Task<Result<void>> AuthRepository::logout(LogoutReason reason) {
    QPointer<AuthRepository> self(this);
    appLogger().info(QStringLiteral("Logging out user ") +
                     (currentUser_ ? QString::number(currentUser_->id) : QStringLiteral("null")));
    lastLogoutReason_ = reason;
    // The stored token is removed first. The in-memory session is cleared even when that write
    // fails, and the store's result is returned either way.
    const Result<void> removed = co_await accounts_.saveToken(std::nullopt);
    if (!removed)
        appLogger().error(QStringLiteral("Failed to clear stored token: ") + removed.error()->toString());
    if (!self)
        co_return removed;
    token_.reset();
    setCurrentUser(std::nullopt);
    emitLater(AuthRepositoryEvent::loggedOut);
    co_return removed;
}

QCoro::Task<Result<void>> AuthRepository::sendSmsCode(QString phone) {
    co_return co_await api_.sendSmsCode(std::move(phone));
}

QCoro::Task<Result<QList<AuthUser>>> AuthRepository::loadSavedUsers() {
    co_return co_await accounts_.loadSavedUsers();
}

QCoro::Task<Result<void>> AuthRepository::removeSavedUser(std::int64_t id) {
    co_return co_await accounts_.removeSavedUser(id);
}

}  // namespace orvela::account
