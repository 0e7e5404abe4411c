/*
 * Writes the board's feature set as JSON, reads it back, and formats it for log lines.
 */
#include "app/board/board_features.h"

#include <nlohmann/json.hpp>

namespace orvela::board {

QByteArray BoardFeatures::toJson() const {
    nlohmann::ordered_json json{{"imageSupported", imageSupported}};
    return QByteArray::fromStdString(json.dump());
}

std::optional<BoardFeatures> BoardFeatures::fromJson(const QByteArray& text) {
    // Parses without exceptions: malformed text yields a discarded value, which fails the object
    // check.
    const auto json = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto it = json.find("imageSupported");
    // A missing key or a non-boolean value rejects the whole text instead of falling back to the
    // default.
    if (it == json.end() || !it->is_boolean())
        return std::nullopt;
    return BoardFeatures{it->get<bool>()};
}

QString BoardFeatures::toString() const {
    return QStringLiteral("BoardFeatures(imageSupported: ") +
           (imageSupported ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

}  // namespace orvela::board
