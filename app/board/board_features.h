#pragma once
// Which optional tools the lesson offers on its board.

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvela::board {

struct BoardFeatures {
    bool imageSupported = false;

    bool operator==(const BoardFeatures&) const = default;
    [[nodiscard]] BoardFeatures copyWith(std::optional<bool> imageSupported = {}) const {
        return {imageSupported.value_or(this->imageSupported)};
    }
    // {"imageSupported":false}
    [[nodiscard]] QByteArray toJson() const;
    [[nodiscard]] static std::optional<BoardFeatures> fromJson(const QByteArray& json);
    // "BoardFeatures(imageSupported: false)"
    [[nodiscard]] QString toString() const;
};

}  // namespace orvela::board
