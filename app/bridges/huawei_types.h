#pragma once
// The Huawei sign-in channel's error codes, error and authorisation record.

#include "app/shell/failure.h"

#include <QString>

#include <optional>

namespace orvela::bridges {

enum class LoginWithHuaweiErrorCode {
    systemServiceError,
    notLoggedIn,
    unauthorized,
    invalidParameters,
    networkError,
    internalError,
    wrongFingerprint,
    userCancel,
    forbidden,
    requestRefuse,
    notSupported,
    wrongState,
    unknown
};

[[nodiscard]] QString toString(LoginWithHuaweiErrorCode code);
// The native side's text code of a member.
[[nodiscard]] QString textCode(LoginWithHuaweiErrorCode code);
// The first member whose text code equals `code`, else unknown.
[[nodiscard]] LoginWithHuaweiErrorCode loginWithHuaweiErrorCodeFrom(const QString& code);

class LoginWithHuaweiException final : public Failure {
public:
    LoginWithHuaweiException(LoginWithHuaweiErrorCode code, QString message)
        : code_(code), message_(std::move(message)) {}

    [[nodiscard]] LoginWithHuaweiErrorCode code() const { return code_; }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] QString toString() const override {
        return QStringLiteral("LoginWithHuaweiException(code: ") + bridges::toString(code_) +
               QStringLiteral(", message: ") + message_ + QLatin1Char(')');
    }

private:
    LoginWithHuaweiErrorCode code_;
    QString message_;
};

struct HuaweiAuthorization {
    std::optional<QString> authorizationCode;
    std::optional<QString> idToken;
    std::optional<QString> openId;
    std::optional<QString> unionId;

    bool operator==(const HuaweiAuthorization&) const = default;
    // The code and the token are credentials and never appear here.
    [[nodiscard]] QString toString() const;
};

}  // namespace orvela::bridges
