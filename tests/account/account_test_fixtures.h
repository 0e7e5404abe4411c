#pragma once
// What the account tests' small lesson services answer for a user.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace orvela::account::test {

// The service's user record, every member in its place.
inline QByteArray userBody(std::int64_t id, const QString& name, const QString& token,
                           const std::optional<QString>& avatarUrl = std::nullopt) {
    const nlohmann::ordered_json user{
        {"id", id},
        {"avatarUrl",
         avatarUrl ? nlohmann::ordered_json(avatarUrl->toStdString()) : nlohmann::ordered_json()},
        {"name", name.toStdString()},
        {"phone", nullptr},
        {"backgroundColor", "#336699"},
        {"clientId", "c"},
        {"token", token.toStdString()},
        {"isBound", false},
        {"isTrialOver", false},
        {"lessonCount", 1},
        {"rankTitle", nullptr}};
    return QByteArray::fromStdString(user.dump());
}

}  // namespace orvela::account::test
