/*
 * Converts the sign-in error codes to and from text through one table. Each row holds a member,
 * its name and its native text code. `toString` and `textCode` index the table by the enum value,
 * and `loginWithHuaweiErrorCodeFrom` scans it. The authorisation record prints with its
 * credentials masked.
 */
#include "app/bridges/huawei_types.h"

#include "app/shell/text_form.h"

#include <array>
#include <tuple>

namespace orvela::bridges {
namespace {

// Member, name, native text code; in declaration order.
constexpr std::array<std::tuple<LoginWithHuaweiErrorCode, const char*, const char*>, 13> kMembers{{
    {LoginWithHuaweiErrorCode::systemServiceError, "systemServiceError", "SYSTEM_SERVICE_ERROR"},
    {LoginWithHuaweiErrorCode::notLoggedIn, "notLoggedIn", "NOT_LOGGED_IN"},
    {LoginWithHuaweiErrorCode::unauthorized, "unauthorized", "UNAUTHORIZED"},
    {LoginWithHuaweiErrorCode::invalidParameters, "invalidParameters", "INVALID_PARAMETERS"},
    {LoginWithHuaweiErrorCode::networkError, "networkError", "NETWORK_ERROR"},
    {LoginWithHuaweiErrorCode::internalError, "internalError", "INTERNAL_ERROR"},
    {LoginWithHuaweiErrorCode::wrongFingerprint, "wrongFingerprint", "WRONG_FINGERPRINT"},
    {LoginWithHuaweiErrorCode::userCancel, "userCancel", "USER_CANCEL"},
    {LoginWithHuaweiErrorCode::forbidden, "forbidden", "FORBIDDEN"},
    {LoginWithHuaweiErrorCode::requestRefuse, "requestRefuse", "REQUEST_REFUSE"},
    {LoginWithHuaweiErrorCode::notSupported, "notSupported", "NOT_SUPPORTED"},
    {LoginWithHuaweiErrorCode::wrongState, "wrongState", "WRONG_STATE"},
    {LoginWithHuaweiErrorCode::unknown, "unknown", "UNKNOWN"},
}};

}  // namespace

QString toString(LoginWithHuaweiErrorCode code) {
    // Indexing by the enum value requires each row to sit at its member's declaration position.
    return QStringLiteral("LoginWithHuaweiErrorCode.") +
           QLatin1String(std::get<1>(kMembers[static_cast<std::size_t>(code)]));
}

QString textCode(LoginWithHuaweiErrorCode code) {
    return QLatin1String(std::get<2>(kMembers[static_cast<std::size_t>(code)]));
}

LoginWithHuaweiErrorCode loginWithHuaweiErrorCodeFrom(const QString& code) {
    // The match is exact and case-sensitive: "USER_CANCEL" gives `userCancel`, but "user_cancel"
    // falls through to `unknown`.
    for (const auto& [member, name, text] : kMembers) {
        if (code == QLatin1String(text))
            return member;
    }
    return LoginWithHuaweiErrorCode::unknown;
}

QString HuaweiAuthorization::toString() const {
    // A present value, even an empty one, prints as asterisks; only an absent one prints as
    // "null". `openId` and `unionId` print through `textOf`.
    const auto masked = [](const std::optional<QString>& v) {
        return v ? QStringLiteral("******") : QStringLiteral("null");
    };
    return QStringLiteral("HuaweiAuthorization(authorizationCode: ") + masked(authorizationCode) +
           QStringLiteral(", idToken: ") + masked(idToken) + QStringLiteral(", openId: ") + textOf(openId) +
           QStringLiteral(", unionId: ") + textOf(unionId) + QLatin1Char(')');
}

}  // namespace orvela::bridges
