/*
 * Carries out the login screen's rules behind the page. Setters store form fields. Getters derive
 * button texts and enabled states from those fields and the clock. The coroutine actions validate,
 * run one AsyncCommand and report through the host. The sendCode, login and quickLogin lambdas
 * read a pending member that the action fills just before run(), so that member must be set first.
 * After each co_await, every action checks a QPointer to itself and also attached(), because the
 * model may be destroyed or detached while a request or dialog is outstanding.
 */
#include "app/account/login_view_model.h"

#include "app/account/api_exception.h"
#include "app/shell/logger.h"

#include <QPointer>
#include <QRegularExpression>

namespace orvela::account {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// The generic text for any failure that is not an ApiException; quickSignIn also starts from it
// before choosing a more specific message.
const QString kNetworkMessage = QStringLiteral("网络请求失败，请检查网络链接");

// What an alert says about a failed request: the service's own text, else the network text.
QString messageFor(const Error& error) {
    // The dynamic_cast on the wrapped object decides the text: a service error supplies its own,
    // and any other failure type gets kNetworkMessage.
    if (const auto* api = dynamic_cast<const ApiException*>(error.get()))
        return api->toString();
    return kNetworkMessage;
}

// Log text only; a null Error logs as "null" instead of being dereferenced.
QString textOf(const Error& error) {
    return error ? error->toString() : QStringLiteral("null");
}

// A failed Huawei authorisation as the screen reports it.
class HuaweiSignInFailure final : public Failure {
public:
    // Holds the text runHuaweiSignIn already composed (the code's name, ": ", then the bridge's
    // message); toString returns it unchanged.
    explicit HuaweiSignInFailure(QString message) : message_(std::move(message)) {}
    [[nodiscard]] QString toString() const override { return message_; }

private:
    QString message_;
};

}  // namespace

// Trims, then needs exactly eleven digits with a first digit of 1 to 9: "13800000000" passes,
// "03800000000" and a ten-digit number fail.
bool isValidPhone(const QString& phone) {
    // Compiled on the first call and reused by every later call.
    static const QRegularExpression pattern(QStringLiteral("^[1-9]\\d{10}$"));
    const QString trimmed = phone.trimmed();
    return !trimmed.isEmpty() && pattern.match(trimmed).hasMatch();
}

// Trims, then needs exactly six digits: " 123456 " passes, "12345" and "1234567" fail.
bool isValidCode(const QString& code) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{6}$"));
    return pattern.match(code.trimmed()).hasMatch();
}

// Counts UTF-16 units after trimming, inner spaces included: 7 fails, 8 and 32 pass, 33 fails.
bool isValidPassword(const QString& password) {
    const qsizetype length = password.trimmed().size();
    return length >= 8 && length <= 32;
}

// The command lambdas capture this and touch auth_ and the pending members only when run, which is
// after construction has finished.
LoginViewModel::LoginViewModel(AuthRepository& auth, HuaweiAuthorizer huawei, LoginPageHost& host,
                               Clock clock, QObject* parent)
    : QObject(parent),
      sendCode([this]() -> QCoro::Task<Result<void>> { return auth_.sendSmsCode(pendingPhone_); }),
      login([this]() -> QCoro::Task<Result<void>> { return auth_.login(*pendingCredentials_); }),
      quickLogin([this]() -> QCoro::Task<Result<void>> { return auth_.quickLogin(*pendingToken_); }),
      huaweiSignIn([this]() { return runHuaweiSignIn(); }),
      auth_(auth),
      huawei_(std::move(huawei)),
      host_(host),
      clock_(std::move(clock)) {
    // With an empty Clock the model uses steady_clock; a caller can pass its own clock to control
    // the cooldown.
    if (!clock_)
        clock_ = [] {
            return std::chrono::steady_clock::now();
        };
    // The timer only schedules repaints. remaining() reads the clock itself, so late ticks do not
    // skew the countdown. The tick that finds zero stops the timer, and its final changed lets the
    // button return to its idle text.
    countdownTimer_.setInterval(kCountdownRefresh);
    connect(&countdownTimer_, &QTimer::timeout, this, [this] {
        if (remaining() == milliseconds::zero())
            stopCountdown();
        Q_EMIT changed();
    });
    // Forwards each command's start and end as changed, so busy() and the buttons are re-read.
    for (core::AsyncCommandNotifier* command :
         std::initializer_list<core::AsyncCommandNotifier*>{&sendCode, &login, &quickLogin, &huaweiSignIn})
        connect(command, &core::AsyncCommandNotifier::changed, this, &LoginViewModel::changed);
    connect(&savedUsers, &core::ValueNotifier::changed, this, &LoginViewModel::changed);
}

LoginViewModel::~LoginViewModel() {
    detach();
}

// After this, attached() is false. Coroutines still in flight keep updating state and logging, but
// they skip alerts, the consent answer and closeSignedIn.
void LoginViewModel::detach() {
    detached_ = true;
    stopCountdown();
}

std::chrono::steady_clock::time_point LoginViewModel::now() const {
    return clock_();
}

// This setter and the three below return early on an equal value, so repeated identical input
// emits no changed.
void LoginViewModel::setPhone(const QString& text) {
    if (phone_ == text)
        return;
    phone_ = text;
    Q_EMIT changed();
}

void LoginViewModel::setCode(const QString& text) {
    if (code_ == text)
        return;
    code_ = text;
    Q_EMIT changed();
}

void LoginViewModel::setPassword(const QString& text) {
    if (password_ == text)
        return;
    password_ = text;
    Q_EMIT changed();
}

void LoginViewModel::setConsentGiven(bool given) {
    if (consentGiven_ == given)
        return;
    consentGiven_ = given;
    Q_EMIT changed();
}

// Unlike the setters, this always emits changed, because the mode always flips.
void LoginViewModel::toggleMode() {
    codeMode_ = !codeMode_;
    code_.clear();
    password_.clear();
    Q_EMIT changed();
}

// One way only: nothing in the model hides the form again. formShown() also shows it whenever the
// saved list is empty.
void LoginViewModel::revealPhoneForm() {
    if (showPhoneForm_)
        return;
    showPhoneForm_ = true;
    Q_EMIT changed();
}

// sendCode is left out, so a pending code request disables only the code button, not sign-in.
bool LoginViewModel::busy() const {
    return login.running() || quickLogin.running() || huaweiSignIn.running();
}

// Only the secret of the current mode is checked; the other one is cleared by toggleMode anyway.
bool LoginViewModel::formValid() const {
    return isValidPhone(phone_) && (codeMode_ ? isValidCode(code_) : isValidPassword(password_));
}

// Example: a send 12.3 s ago gives 60000 − 12300 = 47700 ms. Past 60 s the difference is negative
// and is clamped to zero, and with no send at all the result is zero.
milliseconds LoginViewModel::remaining() const {
    if (!codeSentAt_)
        return milliseconds::zero();
    const milliseconds left = kCodeCooldown - duration_cast<milliseconds>(now() - *codeSentAt_);
    return left > milliseconds::zero() ? left : milliseconds::zero();
}

// Truncates: 47700 ms gives 47 s, and 700 ms gives 0 s.
seconds LoginViewModel::countdown() const {
    return duration_cast<seconds>(remaining());
}

// Decides on remaining(), not countdown(): with 700 ms left the button shows "0s", and it shows
// the idle text only once nothing remains.
QString LoginViewModel::codeButtonText() const {
    if (remaining() == milliseconds::zero())
        return QStringLiteral("获取验证码");
    return QString::number(countdown().count()) + QLatin1Char('s');
}

bool LoginViewModel::codeButtonEnabled() const {
    return isValidPhone(phone_) && remaining() == milliseconds::zero() && !sendCode.running();
}

QString LoginViewModel::loginButtonText() const {
    return busy() ? QStringLiteral("登录中...") : QStringLiteral("登录");
}

bool LoginViewModel::loginButtonEnabled() const {
    return formValid() && !busy();
}

void LoginViewModel::stopCountdown() {
    countdownTimer_.stop();
}

QCoro::Task<> LoginViewModel::loadSavedUsers() {
    QPointer<LoginViewModel> self(this);
    auto loading = auth_.loadSavedUsers();
    const Result<QList<AuthUser>> loaded = co_await std::move(loading);
    if (!self)
        co_return;
    if (!loaded) {
        appLogger().error(QStringLiteral("Failed to load saved users: ") + textOf(loaded.error()),
                          loaded.error());
        co_return;
    }
    savedUsers.setValue(loaded.value());
}

// An invalid phone or an active cooldown each show an alert and end the request. Otherwise the
// cooldown starts before the request is sent, and a failed send rolls it back so the user can
// retry at once.
QCoro::Task<> LoginViewModel::requestCode() {
    if (sendCode.running())
        co_return;
    QPointer<LoginViewModel> self(this);
    if (!isValidPhone(phone_)) {
        const LoginAlert alert{.title = QStringLiteral("手机号格式错误")};
        co_await host_.showAlert(alert);
        co_return;
    }
    if (remaining() != milliseconds::zero()) {
        const LoginAlert alert{.title = QStringLiteral("验证码获取过于频繁")};
        co_await host_.showAlert(alert);
        co_return;
    }
    codeSentAt_ = now();
    countdownTimer_.start();
    Q_EMIT changed();
    // The command reads this trimmed copy, so edits to the field during the send do not change the
    // request in flight.
    pendingPhone_ = phone_.trimmed();
    co_await sendCode.run();
    // Stops quietly when the model is gone, when the command left no result, or when the send
    // succeeded; only a failure goes on.
    if (!self || !sendCode.result() || *sendCode.result())
        co_return;
    const Error error = sendCode.result()->error();
    appLogger().error(QStringLiteral("发送验证码失败: ") + textOf(error), error);
    // Undoes the cooldown started above. The changed emitted next re-enables the code button.
    stopCountdown();
    codeSentAt_.reset();
    Q_EMIT changed();
    if (!attached())
        co_return;
    const LoginAlert alert{.title = QStringLiteral("发送验证码失败"), .content = messageFor(error)};
    co_await host_.showAlert(alert);
}

// Order: clear focus, then the busy guard, the validation alert, consent if still missing, and
// finally the login command.
QCoro::Task<> LoginViewModel::submit() {
    host_.clearFocus();
    if (busy())
        co_return;
    QPointer<LoginViewModel> self(this);
    if (!formValid()) {
        const LoginAlert alert{.title = QStringLiteral("请完善登录信息")};
        co_await host_.showAlert(alert);
        co_return;
    }
    // A dismissed dialog (nullopt) counts as a refusal. A yes ticks the consent box through
    // setConsentGiven, so the page shows it, and the same press goes on to sign in.
    if (!consentGiven_) {
        const std::optional<bool> answer = co_await host_.askConsent();
        if (!self || !attached())
            co_return;
        setConsentGiven(answer.value_or(false));
        if (!consentGiven_)
            co_return;
    }
    const QString phone = phone_.trimmed();
    appLogger().debug(QStringLiteral("Attempting login with phone: ") + phone);
    // The credentials carry the trimmed phone and the trimmed secret of the current mode only.
    pendingCredentials_ = codeMode_ ? LoginCredentials::phone(phone, code_.trimmed())
                                    : LoginCredentials::password(phone, password_.trimmed());
    co_await login.run();
    if (!self || !login.result())
        co_return;
    const Result<void> outcome = *login.result();
    pendingCredentials_.reset();  // the secrets are not kept past their use
    if (outcome) {
        if (attached())
            host_.closeSignedIn();
        co_return;
    }
    appLogger().error(QStringLiteral("登录失败: ") + textOf(outcome.error()), outcome.error());
    if (!attached())
        co_return;
    // Only the code is emptied after a failure; in password mode the password stays.
    setCode(QString());
    const LoginAlert alert{.title = QStringLiteral("登录失败"), .content = messageFor(outcome.error())};
    co_await host_.showAlert(alert);
}

// The user is taken by value, so the coroutine keeps its own copy across every suspension.
QCoro::Task<> LoginViewModel::quickSignIn(AuthUser user) {
    host_.clearFocus();
    if (busy())
        co_return;
    QPointer<LoginViewModel> self(this);
    pendingToken_ = user.token;
    co_await quickLogin.run();
    if (!self || !quickLogin.result())
        co_return;
    const Result<void> outcome = *quickLogin.result();
    pendingToken_.reset();
    if (outcome) {
        if (attached())
            host_.closeSignedIn();
        co_return;
    }
    const Error error = outcome.error();
    appLogger().error(QStringLiteral("快速登录失败: ") + textOf(error), error);
    QString message = kNetworkMessage;
    // A 401 or 403 means the saved token is refused, so the account is dropped and the alert asks
    // for a fresh sign-in. Any other service status shows the service's own text. A failure that
    // is not a service error keeps the network text.
    if (const auto* api = dynamic_cast<const ApiException*>(error.get())) {
        if (api->statusCode() == 401 || api->statusCode() == 403) {
            message = QStringLiteral("登录信息失效，请重新登录");
            // The account leaves the visible list first. The store is updated afterwards, and if
            // that fails it is only logged.
            forget(user.id);
            auto removing = auth_.removeSavedUser(user.id);
            const Result<void> removed = co_await std::move(removing);
            if (!removed)
                appLogger().error(QStringLiteral("Failed to remove saved user: ") + textOf(removed.error()),
                                  removed.error());
            if (!self)
                co_return;
        } else {
            message = api->toString();
        }
    }
    if (!attached())
        co_return;
    const LoginAlert alert{.title = QStringLiteral("登录失败"), .content = message};
    co_await host_.showAlert(alert);
}

// Asks through a destructive alert with a cancel button. Only a confirmation removes the account,
// first from the list and then from the store. A store failure is logged and the account stays off
// the list.
QCoro::Task<> LoginViewModel::removeAccount(AuthUser user) {
    if (busy())
        co_return;
    QPointer<LoginViewModel> self(this);
    const LoginAlert question{
        .title = QStringLiteral("删除登录信息"),
        .content = QStringLiteral("确定要删除 ") + user.name + QStringLiteral(" 的登录信息吗？"),
        .cancelText = QStringLiteral("取消"),
        .destructive = true,
    };
    const bool confirmed = co_await host_.showAlert(question);
    if (!self || !confirmed)
        co_return;
    forget(user.id);
    auto removing = auth_.removeSavedUser(user.id);
    const Result<void> removed = co_await std::move(removing);
    if (!removed)
        appLogger().error(QStringLiteral("Failed to remove saved user: ") + textOf(removed.error()),
                          removed.error());
}

// Copies the list, drops every entry with that id (duplicates included) and sets the result back.
void LoginViewModel::forget(std::int64_t userId) {
    QList<AuthUser> users = savedUsers.value();
    users.removeIf([userId](const AuthUser& user) { return user.id == userId; });
    savedUsers.setValue(users);
}

// Goes through the command so that busy() counts it. A destroyed model or a missing result reads
// as ok(false), the same as a cancel.
QCoro::Task<Result<bool>> LoginViewModel::signInWithHuawei() {
    QPointer<LoginViewModel> self(this);
    co_await huaweiSignIn.run();
    if (!self || !huaweiSignIn.result())
        co_return Result<bool>::ok(false);
    co_return *huaweiSignIn.result();
}

// There are three failure paths. A user cancel returns ok(false) without logging. Other bridge
// errors are logged and wrapped as HuaweiSignInFailure. Errors of any other type are logged and
// passed on unchanged.
QCoro::Task<Result<bool>> LoginViewModel::runHuaweiSignIn() {
    QPointer<LoginViewModel> self(this);
    auto authorizing = huawei_();
    const Result<bridges::HuaweiAuthorization> authorization = co_await std::move(authorizing);
    if (!authorization) {
        const Error error = authorization.error();
        const auto* huaweiError = dynamic_cast<const bridges::LoginWithHuaweiException*>(error.get());
        if (huaweiError && huaweiError->code() == bridges::LoginWithHuaweiErrorCode::userCancel)
            co_return Result<bool>::ok(false);
        appLogger().error(QStringLiteral("Huawei Sign-In failed: ") + textOf(error), error);
        if (!huaweiError)
            co_return Result<bool>::error(error);
        co_return Result<bool>::error(std::make_shared<HuaweiSignInFailure>(
            bridges::toString(huaweiError->code()) + QStringLiteral(": ") + huaweiError->message()));
    }
    if (!self)
        co_return Result<bool>::ok(false);
    const bridges::HuaweiAuthorization& granted = authorization.value();
    // Fields the authorisation left out are sent as empty strings. A failed service login becomes
    // the command's error.
    auto signingIn = auth_.login(LoginCredentials::huawei(
        granted.authorizationCode.value_or(QString()), granted.idToken.value_or(QString()),
        granted.openId.value_or(QString()), granted.unionId.value_or(QString())));
    const Result<void> signedIn = co_await std::move(signingIn);
    if (!signedIn)
        co_return Result<bool>::error(signedIn.error());
    co_return Result<bool>::ok(true);
}

}  // namespace orvela::account
