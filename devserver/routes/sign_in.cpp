/*
 * Issues sign-in codes and signs users in by phone code, password or the huawei type. Both routes
 * read a JSON object through jsonBody. sendCode asks the account registry for a code and logs it.
 * login checks the credentials of the chosen type, then issues a token and answers with the
 * registry's user JSON. A code from sendCode is what a later phone login redeems.
 */
#include "devserver/devserver.h"
#include "devserver/devserver_log.h"
#include "devserver/routes/request_checks.h"
#include "devserver/routes/service_routes.h"

#include <QRegularExpression>

namespace orvela::devserver {

namespace {
using json = nlohmann::ordered_json;
using Method = QHttpServerRequest::Method;

Reply sendCode(AccountRegistry& accounts, const QHttpServerRequest& request) {
    // Eleven digits starting with 1: "13800000000" passes, "+8613800000000" does not.
    static const QRegularExpression phonePattern(QStringLiteral("^1\\d{10}$"));
    auto body = jsonBody(request);
    if (auto* refused = std::get_if<Reply>(&body))
        return *refused;
    const auto phone = text(std::get<nlohmann::json>(body), "phone");
    if (!phone || !phonePattern.match(*phone).hasMatch())
        return Reply::error(400, QStringLiteral("INVALID_PHONE"), QStringLiteral("手机号格式不正确"));
    const std::optional<QString> code = accounts.issueCode(*phone);
    // No code means the registry refused to issue one, which is answered as 429.
    if (!code)
        return Reply::error(429, QStringLiteral("TOO_MANY_ATTEMPTS"),
                            QStringLiteral("验证码请求过于频繁，请稍后再试"));
    // The code is only written to the log; the reply body is an empty object.
    logLine(QStringLiteral("Sign-in code for %1: %2 (valid for five minutes)").arg(*phone, *code));
    return Reply::json(json::object());
}

Reply login(AccountRegistry& accounts, const QHttpServerRequest& request) {
    auto parsed = jsonBody(request);
    if (auto* refused = std::get_if<Reply>(&parsed))
        return *refused;
    const auto& body = std::get<nlohmann::json>(parsed);
    // A missing or non-text type becomes empty and ends in INVALID_CREDENTIALS_TYPE.
    const QString type = text(body, "type").value_or(QString());
    Account* account = nullptr;
    if (type == QLatin1String("phone")) {
        const auto phone = text(body, "phone");
        const auto code = text(body, "code");
        if (!phone || !code)
            return Reply::error(400, QStringLiteral("INVALID_CREDENTIALS"),
                                QStringLiteral("请输入手机号和验证码"));
        switch (accounts.redeemCode(*phone, *code)) {
            case AccountRegistry::CodeCheck::ok:
                break;
            case AccountRegistry::CodeCheck::wrong:
                return Reply::error(400, QStringLiteral("INVALID_CODE"),
                                    QStringLiteral("验证码错误或已过期"));
            case AccountRegistry::CodeCheck::locked:
                return Reply::error(429, QStringLiteral("TOO_MANY_ATTEMPTS"),
                                    QStringLiteral("验证码错误次数过多，请 15 分钟后再试"));
        }
        // A phone with no account is registered once its code is accepted, so a phone login also
        // signs a new user up.
        account = accounts.byPhone(*phone);
        if (!account)
            account = &accounts.registerPhone(*phone);
    } else if (type == QLatin1String("password")) {
        const auto phone = text(body, "phone");
        const auto password = text(body, "password");
        account = phone ? accounts.byPhone(*phone) : nullptr;
        // Every failure gets the same answer: an unknown phone, no password given, none set on the
        // account, or a mismatch. An account with an empty password can never sign in this way.
        if (!account || !password || account->password.isEmpty() ||
            !sameBytes(password->toUtf8(), account->password.toUtf8()))
            return Reply::error(400, QStringLiteral("INVALID_CREDENTIALS"),
                                QStringLiteral("手机号或密码错误"));
    } else if (type == QLatin1String("huawei")) {
        const auto authorizationCode = text(body, "authorizationCode");
        const auto idToken = text(body, "idToken");
        const auto openId = text(body, "openId");
        // authorizationCode and idToken must be non-empty text, while openId and unionId need only
        // be text; only openId is used to find the account.
        if (!authorizationCode || authorizationCode->isEmpty() || !idToken || idToken->isEmpty() || !openId ||
            !text(body, "unionId"))
            return Reply::error(400, QStringLiteral("INVALID_CREDENTIALS"),
                                QStringLiteral("华为帐号授权信息不完整"));
        account = accounts.byHuaweiOpenId(*openId);
        // An unknown openId is refused and never registered.
        if (!account)
            return Reply::error(400, QStringLiteral("HUAWEI_ACCOUNT_UNKNOWN"),
                                QStringLiteral("该华为帐号尚未绑定"));
    } else {
        return Reply::error(400, QStringLiteral("INVALID_CREDENTIALS_TYPE"),
                            QStringLiteral("不支持的登录方式"));
    }
    // Reached only with a non-null account, since each branch returns on failure.
    const QString token = accounts.issueToken(account->id);
    logLine(QStringLiteral("User %1 signed in (%2)").arg(account->id).arg(type));
    return Reply::json(accounts.authUserJson(*account, token));
}
}  // namespace

void addSignInRoutes(ServiceRoutes& routes, DevServer& server) {
    routes
        .add(Method::Post, PathPattern::exact(QStringLiteral("/api/auth/otc/")),
             [&server](const QHttpServerRequest& request, const QStringList&) {
                 return sendCode(server.accounts(), request);
             })
        .add(Method::Post, PathPattern::exact(QStringLiteral("/api/auth/login/")),
             [&server](const QHttpServerRequest& request, const QStringList&) {
                 return login(server.accounts(), request);
             });
}

}  // namespace orvela::devserver
