/*
 * Reads a request's JSON body and signed-in caller, returning the refusal the routes send back,
 * and compares secrets with libsodium.
 */
#include "devserver/routes/request_checks.h"

#include "devserver/devserver_accounts.h"

#include <QHttpServerRequest>

#include <sodium.h>

namespace orvela::devserver {

std::variant<nlohmann::json, Reply> jsonBody(const QHttpServerRequest& request) {
    if (requestMediaType(request) != "application/json")
        return Reply::error(415, QStringLiteral("UNSUPPORTED_MEDIA_TYPE"),
                            QStringLiteral("请求内容须为 JSON"));
    // The nesting depth is checked on the raw bytes before parsing, so a deeply nested body never
    // reaches the parser.
    if (!jsonNestingWithin(request.body(), kMaxJsonDepth))
        return Reply::error(400, QStringLiteral("MALFORMED_JSON"), QStringLiteral("请求内容嵌套过深"));
    // Parsing without exceptions marks bad syntax as discarded; arrays and scalars are refused
    // too, since only an object passes.
    auto body = nlohmann::json::parse(request.body().toStdString(), nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return Reply::error(400, QStringLiteral("MALFORMED_JSON"),
                            QStringLiteral("请求内容不是有效的 JSON 对象"));
    return body;
}

std::optional<QString> text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // Only string values count: {"phone": 138} yields none.
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::variant<Account*, Reply> signedIn(AccountRegistry& accounts, const QHttpServerRequest& request) {
    // The whole authorization header goes to the registry, which returns null for anything it does
    // not accept.
    Account* account = accounts.authenticate(requestHeader(request, "authorization"));
    if (!account)
        return Reply::error(401, QStringLiteral("NOT_AUTHENTICATED"),
                            QStringLiteral("登录已失效，请重新登录"));
    if (account->forbidden)
        return Reply::error(403, QStringLiteral("PERMISSION_DENIED"), QStringLiteral("帐号已被停用"));
    return account;
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    // Differing lengths return false at once; only equal-length contents reach sodium_memcmp,
    // whose time does not depend on where the bytes differ.
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

}  // namespace orvela::devserver
