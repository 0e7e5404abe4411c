/*
 * Renders each kind of sign-in credential by visiting the variant with one lambda per kind.
 * toString shows only the identifying fields. toJson reveals the secrets into the request body and
 * adds a "type" member that names the kind.
 */
#include "app/account/login_credentials.h"

namespace orvela::account {

namespace {

using Json = nlohmann::ordered_json;

// Merges the lambdas into one callable, so std::visit picks the overload that matches the held
// alternative; the deduction guide below lets brace initialisation deduce the lambda types.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string utf8(const QString& s) {
    return s.toStdString();
}

}  // namespace

QString LoginCredentials::toString() const {
    return std::visit(
        Overloaded{
            [](const Phone& c) { return QStringLiteral("LoginCredentials.phone(phone: %1)").arg(c.phone); },
            [](const Password& c) {
                return QStringLiteral("LoginCredentials.password(phone: %1)").arg(c.phone);
            },
            [](const Huawei& c) {
                return QStringLiteral("LoginCredentials.huawei(openId: %1, unionId: %2)")
                    .arg(c.openId, c.unionId);
            },
        },
        kind_);
}

// Each object is an ordered_json built from key-value pairs, so its members keep the listed order
// with "type" last.
Json LoginCredentials::toJson() const {
    return std::visit(
        Overloaded{
            [](const Phone& c) {
                return Json{{"phone", utf8(c.phone)}, {"code", utf8(c.code.reveal())}, {"type", "phone"}};
            },
            [](const Password& c) {
                return Json{
                    {"phone", utf8(c.phone)}, {"password", utf8(c.password.reveal())}, {"type", "password"}};
            },
            [](const Huawei& c) {
                return Json{{"authorizationCode", utf8(c.authorizationCode.reveal())},
                            {"idToken", utf8(c.idToken.reveal())},
                            {"openId", utf8(c.openId)},
                            {"unionId", utf8(c.unionId)},
                            {"type", "huawei"}};
            },
        },
        kind_);
}

}  // namespace orvela::account
