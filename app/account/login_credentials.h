#pragma once
// What a sign-in sends: phone + one-time code, phone + password, or a Huawei
// authorisation. Each kind is written as a JSON object with a "type" member; the text
// forms leave out the code, the password, the authorization code and the identity token.

#include "app/shell/secret.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <variant>

namespace orvela::account {

class LoginCredentials {
public:
    struct Phone {
        QString phone;
        Secret<> code;
        bool operator==(const Phone&) const = default;
    };
    struct Password {
        QString phone;
        Secret<> password;
        bool operator==(const Password&) const = default;
    };
    struct Huawei {
        Secret<> authorizationCode;
        Secret<> idToken;
        QString openId;
        QString unionId;
        bool operator==(const Huawei&) const = default;
    };

    static LoginCredentials phone(QString phone, QString code) {
        return LoginCredentials(Phone{std::move(phone), Secret<>(std::move(code))});
    }
    static LoginCredentials password(QString phone, QString password) {
        return LoginCredentials(Password{std::move(phone), Secret<>(std::move(password))});
    }
    static LoginCredentials huawei(QString authorizationCode, QString idToken, QString openId,
                                   QString unionId) {
        return LoginCredentials(Huawei{Secret<>(std::move(authorizationCode)), Secret<>(std::move(idToken)),
                                       std::move(openId), std::move(unionId)});
    }

    [[nodiscard]] const std::variant<Phone, Password, Huawei>& kind() const { return kind_; }
    bool operator==(const LoginCredentials&) const = default;

    [[nodiscard]] static QString typeName() { return QStringLiteral("LoginCredentials"); }
    [[nodiscard]] QString toString() const;
    // The request body of a sign-in, secrets included.
    [[nodiscard]] nlohmann::ordered_json toJson() const;

private:
    explicit LoginCredentials(std::variant<Phone, Password, Huawei> kind) : kind_(std::move(kind)) {}
    std::variant<Phone, Password, Huawei> kind_;
};

}  // namespace orvela::account
