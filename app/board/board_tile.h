#pragma once
// One 256 × 256-unit square of a tiled layer, rasterised at the display's pixel ratio: P × P
// content pixels plus a margin ring of ceil(ratio) pixels that catches anti-aliasing across the
// edge and is never shown. New content is recorded as a QPicture in board units and played into
// the tile image; erasures queue on the tile while the child erases and are baked at its next
// paint (or before anything new is baked into it, so an erasure only removes older ink).
//
//   BoardTile tile({.column = 1, .row = 0}, 2.0);
//   tile.bake([&](QPainter& p) { runtime.draw(p); });
//   painter.drawImage(tile.tileRect(), tile.image(), tile.sourceRect());
//
// Thread contract: UI thread. The image is implicitly shared, so a copy taken for a background
// render stays valid while the tile bakes again.

#include "app/board/board_geometry.h"
#include "app/board/element_runtime.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

class QPainter;

namespace orvela::board {

inline constexpr double kTileSize = 256;
// Tile rows and columns are held within ±this (262,144 units, far beyond any board).
inline constexpr int kMaxTileIndex = 1024;

// The tile index for a count of tiles (already floored or ceiled). A NaN or huge coordinate
// must neither overflow the cast nor ask for billions of tiles.
[[nodiscard]] inline int tileIndex(double tiles) {
    constexpr double kLimit = kMaxTileIndex;
    if (std::isnan(tiles))
        return 0;
    return static_cast<int>(std::clamp(tiles, -kLimit, kLimit));
}

struct TileKey {
    int column = 0;
    int row = 0;
    bool operator==(const TileKey&) const = default;
    // Rows outer, columns inner: a range of rows is one contiguous run of a map.
    auto operator<=>(const TileKey& o) const {
        if (auto c = row <=> o.row; c != 0)
            return c;
        return column <=> o.column;
    }
};

class BoardTile {
public:
    BoardTile(TileKey key, double pixelRatio);

    [[nodiscard]] TileKey key() const { return key_; }
    [[nodiscard]] double pixelRatio() const { return pixelRatio_; }

    // The square this tile covers, in board units.
    [[nodiscard]] Rect tileRect() const;
    // P: content pixels across, 256 × ratio rounded.
    [[nodiscard]] int contentPixels() const { return contentPixels_; }
    // q = P / 256, the scale from board units to tile pixels.
    [[nodiscard]] double scale() const { return contentPixels_ / kTileSize; }
    // ceil(ratio) pixels on every side.
    [[nodiscard]] int margin() const { return margin_; }
    [[nodiscard]] int imageSize() const { return contentPixels_ + 2 * margin_; }
    // The tile rectangle grown by margin / q: what the image covers, in board units.
    [[nodiscard]] Rect marginRect() const;
    // The content pixels of the image.
    [[nodiscard]] QRect sourceRect() const { return {margin_, margin_, contentPixels_, contentPixels_}; }

    [[nodiscard]] bool hasImage() const { return !image_.isNull(); }
    [[nodiscard]] const QImage& image() const { return image_; }
    [[nodiscard]] int bakeCount() const { return bakeCount_; }
    [[nodiscard]] const std::vector<EraserSegment>& pendingErasures() const { return pending_; }

    // Draws `steps` (in board units) over the tile's content. Pending erasures are settled first.
    void bake(const std::function<void(QPainter&)>& steps);
    // Clears the pixels under the segments at once.
    void bakeErasure(const std::vector<const EraserSegment*>& segments);
    // Queues segments until the tile is next painted. A tile without image has nothing to erase.
    void queueErasure(const std::vector<const EraserSegment*>& segments);
    // Bakes the queued segments, if any (the painter calls it before showing the tile).
    void settlePendingErasures();

    // Frees the image (the layer is going).
    void dispose();

private:
    void bakeSteps(const std::function<void(QPainter&)>& steps);

    TileKey key_;
    double pixelRatio_;
    int contentPixels_;
    int margin_;
    QImage image_;
    std::vector<EraserSegment> pending_;
    int bakeCount_ = 0;
};

// Fills every segment's path with the clear composition mode: covered pixels become transparent.
void drawErasure(QPainter& painter, const std::vector<const EraserSegment*>& segments);

}  // namespace orvela::board
