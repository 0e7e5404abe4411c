#pragma once
// Who is signed in. AuthRepository signs in (phone + code, phone + password, Huawei),
// signs in again with a saved account's token, restores the sign-in at start, signs out
// with a reason, keeps the saved accounts, and supplies the "Token " authorization to
// ApiClient and every other consumer given to installAuthorizationInto().
//
// `event` is delivered after the operation that caused it has returned to its caller, in
// order, to the listeners connected at that time. `changed` follows every change of the
// current user. Failures come back as Result errors; nothing is thrown.
//
// Thread contract: UI thread only. ApiClient, LocalStore and CrashReporter must outlive it.

#include "app/account/account_store.h"
#include "app/account/api_client.h"
#include "app/account/auth_user.h"
#include "app/account/authorization.h"
#include "app/account/login_credentials.h"
#include "app/shell/crash_reporter.h"
#include "app/shell/local_store.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace orvela::account {

enum class LogoutReason { userInitiated, kickedByOtherClient };
enum class AuthRepositoryEvent { loggedIn, loggedOut };

[[nodiscard]] QString toString(LogoutReason reason);        // "LogoutReason.userInitiated"
[[nodiscard]] QString toString(AuthRepositoryEvent event);  // "AuthRepositoryEvent.loggedIn"

class AuthRepository : public QObject {
    Q_OBJECT
public:
    // Installs the authorization provider into `api` at once.
    AuthRepository(ApiClient& api, shell::LocalStore& store, shell::CrashReporter& crashReporter,
                   QObject* parent = nullptr);

    // "Token " + the held token, or none; safe to call after the repository is gone.
    [[nodiscard]] AuthorizationProvider authorizationProvider();
    // Hands the provider to one more consumer (the lesson socket, for one).
    void installAuthorizationInto(const AuthorizationSink& sink) { sink(authorizationProvider()); }

    QCoro::Task<Result<void>> login(LoginCredentials credentials);
    // Signs in with a saved account's token, which becomes the held token whatever the
    // user record carries.
    QCoro::Task<Result<void>> quickLogin(Secret<> token);
    // Signs in with the stored token; UnauthenticatedException when there is none or the
    // service does not accept it (the stored token stays for a later attempt).
    QCoro::Task<Result<void>> restoreSignIn();
    // Asks the service again for the signed-in user with the held token. On any failure the
    // user stays signed in and the error comes back (an ApiException with 401/403 means the
    // service no longer accepts the session); UnauthenticatedException when nobody is signed in.
    QCoro::Task<Result<void>> refreshUser();
    // Removes the stored token and signs out; the saved accounts stay. Returns the result
    // of removing the token; `loggedOut` follows also when that failed.
    QCoro::Task<Result<void>> logout(LogoutReason reason = LogoutReason::userInitiated);
    QCoro::Task<Result<void>> sendSmsCode(QString phone);
    QCoro::Task<Result<QList<AuthUser>>> loadSavedUsers();
    QCoro::Task<Result<void>> removeSavedUser(std::int64_t id);

    // The reason of the latest sign-out, cleared by taking it.
    [[nodiscard]] std::optional<LogoutReason> takeLogoutReason() {
        return std::exchange(lastLogoutReason_, std::nullopt);
    }
    [[nodiscard]] const std::optional<AuthUser>& currentUser() const { return currentUser_; }

Q_SIGNALS:
    void event(orvela::account::AuthRepositoryEvent event);
    void changed();

private:
    void setCurrentUser(std::optional<AuthUser> user);
    void emitLater(AuthRepositoryEvent event);

    ApiClient& api_;
    AccountStore accounts_;
    shell::CrashReporter& crashReporter_;
    std::optional<Secret<>> token_;
    std::optional<AuthUser> currentUser_;
    std::optional<LogoutReason> lastLogoutReason_;
};

}  // namespace orvela::account
