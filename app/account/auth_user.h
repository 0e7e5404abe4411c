#pragma once
// The signed-in user as the service describes it. The token is the user's bearer
// credential: it is kept in a Secret and left out of the text form.

#include "app/shell/result.h"
#include "app/shell/secret.h"

#include <QColor>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace orvela::account {

struct AuthUser {
    std::int64_t id = 0;
    std::optional<QString> avatarUrl;
    QString name;
    std::optional<QString> phone;
    QColor backgroundColor;
    QString clientId;
    Secret<> token;
    bool isBound = false;
    bool isTrialOver = false;
    std::int64_t lessonCount = 0;
    std::optional<QString> rankTitle;

    bool operator==(const AuthUser&) const = default;
    [[nodiscard]] static QString typeName() { return QStringLiteral("AuthUser"); }
    // Every field but the token.
    [[nodiscard]] QString toString() const;

    [[nodiscard]] static Result<AuthUser> fromJson(const nlohmann::ordered_json& json);
    [[nodiscard]] static Result<AuthUser> fromJsonText(const QString& text);
    // The eleven members in their fixed order, absent optionals as null, the colour as "#RRGGBB".
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    [[nodiscard]] QString toJsonText() const;
};

// The user's name as every screen shows it: "无姓名" when it is missing, empty or only spaces.
[[nodiscard]] QString shownName(const QString& name);

// "#RRGGBB" (opaque) or "#AARRGGBB"; every "#" is ignored. None for anything else.
[[nodiscard]] std::optional<QColor> parseBackgroundColor(const QString& text);
// "#RRGGBB" in upper case; the alpha is not written.
[[nodiscard]] QString formatBackgroundColor(const QColor& color);

}  // namespace orvela::account
