#pragma once
// The login screen without its widgets: the form's state and rules, the code countdown, the
// saved accounts and the four sign-in operations, each an AsyncCommand. The page shows what
// this model holds and hands it the user's presses; the model answers through a LoginPageHost
// (alerts, the consent dialog, closing the page), so every rule here is testable without a view.
//
//   LoginViewModel model(auth, requestHuaweiAuthorization, host);
//   model.setPhone(QStringLiteral("13800000000"));
//   co_await model.requestCode();
//
// Thread contract: UI thread only. After `detach()` (the page closed) results that still
// arrive show nothing and close nothing.

#include "app/account/auth_repository.h"
#include "app/account/auth_user.h"
#include "app/bridges/huawei_types.h"
#include "app/core/async_command.h"
#include "app/core/value_holder.h"
#include "app/shell/result.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace orvela::account {

inline constexpr std::chrono::seconds kCodeCooldown{60};
inline constexpr std::chrono::milliseconds kCountdownRefresh{500};

// Each text is trimmed first.
[[nodiscard]] bool isValidPhone(const QString& phone);        // eleven digits, the first not 0
[[nodiscard]] bool isValidCode(const QString& code);          // six digits
[[nodiscard]] bool isValidPassword(const QString& password);  // 8 to 32 characters

// An alert the page shows with the shared alert routine.
struct LoginAlert {
    QString title;
    std::optional<QString> content = {};
    std::optional<QString> cancelText = {};
    bool destructive = false;

    bool operator==(const LoginAlert&) const = default;
};

// What the login page does for its model.
class LoginPageHost {
public:
    virtual ~LoginPageHost() = default;
    // Shows the alert; true when confirmed. (A reference: GCC 12 destroys a temporary argument
    // of a co_await expression twice, so callers pass a named alert.)
    virtual QCoro::Task<bool> showAlert(const LoginAlert& alert) = 0;
    // The consent dialog; none when it went away without an answer.
    virtual QCoro::Task<std::optional<bool>> askConsent() = 0;
    // Pops the page with true after a sign-in.
    virtual void closeSignedIn() = 0;
    virtual void clearFocus() = 0;
};

class LoginViewModel final : public QObject {
    Q_OBJECT
public:
    using HuaweiAuthorizer = std::function<QCoro::Task<Result<bridges::HuaweiAuthorization>>()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    LoginViewModel(AuthRepository& auth, HuaweiAuthorizer huawei, LoginPageHost& host, Clock clock = {},
                   QObject* parent = nullptr);
    ~LoginViewModel() override;

    core::ValueHolder<QList<AuthUser>> savedUsers;
    core::AsyncCommand<void> sendCode;
    core::AsyncCommand<void> login;
    core::AsyncCommand<void> quickLogin;
    core::AsyncCommand<bool> huaweiSignIn;

    // The form.
    [[nodiscard]] const QString& phone() const { return phone_; }
    [[nodiscard]] const QString& code() const { return code_; }
    [[nodiscard]] const QString& password() const { return password_; }
    [[nodiscard]] bool codeMode() const { return codeMode_; }
    [[nodiscard]] bool showPhoneForm() const { return showPhoneForm_; }
    [[nodiscard]] bool consentGiven() const { return consentGiven_; }
    void setPhone(const QString& text);
    void setCode(const QString& text);
    void setPassword(const QString& text);
    void setConsentGiven(bool given);
    // Flips between code and password sign-in and clears both secrets; the phone stays.
    void toggleMode();
    void revealPhoneForm();

    // Derived state the page shows.
    [[nodiscard]] bool busy() const;
    [[nodiscard]] bool formValid() const;
    [[nodiscard]] std::chrono::seconds countdown() const;  // whole seconds left, 0 when ready
    [[nodiscard]] QString codeButtonText() const;          // "获取验证码" or "59s"
    [[nodiscard]] bool codeButtonEnabled() const;
    [[nodiscard]] QString loginButtonText() const;  // "登录中..." while busy
    [[nodiscard]] bool loginButtonEnabled() const;
    [[nodiscard]] bool formShown() const { return savedUsers.value().isEmpty() || showPhoneForm_; }

    // What the page's controls start.
    QCoro::Task<> loadSavedUsers();
    QCoro::Task<> requestCode();
    QCoro::Task<> submit();
    QCoro::Task<> quickSignIn(AuthUser user);
    QCoro::Task<> removeAccount(AuthUser user);
    // No control starts it on the desktop; the result is ok(false) when the user cancelled.
    QCoro::Task<Result<bool>> signInWithHuawei();

    // The page closed: nothing shows or closes from now on, the countdown stops.
    void detach();

Q_SIGNALS:
    // Any field, command or countdown change: the page rebuilds.
    void changed();

private:
    [[nodiscard]] std::chrono::steady_clock::time_point now() const;
    [[nodiscard]] std::chrono::milliseconds remaining() const;
    QCoro::Task<Result<bool>> runHuaweiSignIn();
    void stopCountdown();
    [[nodiscard]] bool attached() const { return !detached_; }
    void forget(std::int64_t userId);

    AuthRepository& auth_;
    HuaweiAuthorizer huawei_;
    LoginPageHost& host_;
    Clock clock_;

    QString phone_;
    QString code_;
    QString password_;
    bool codeMode_ = true;
    bool showPhoneForm_ = false;
    bool consentGiven_ = false;
    std::optional<std::chrono::steady_clock::time_point> codeSentAt_;
    QTimer countdownTimer_;
    bool detached_ = false;

    // What the running commands act on.
    QString pendingPhone_;
    std::optional<LoginCredentials> pendingCredentials_;
    std::optional<Secret<>> pendingToken_;
};

}  // namespace orvela::account
