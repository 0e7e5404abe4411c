#pragma once
// One 256 × 256-unit square of a tiled layer. The tile keeps what it must show as a short
// recipe, in order: the finished elements whose ink reaches it and the eraser segments that
// crossed it since. It is rasterised only when it is shown, at the display's pixel ratio: P × P
// content pixels plus a margin ring of ceil(ratio) pixels that catches anti-aliasing across the
// edge and is never shown. Later additions are played over the image at its next showing, so
// an erasure only removes ink added before it. The recipe stays, so the image can be made again
// at another pixel ratio.
//
//   BoardTile tile({.column = 1, .row = 0}, 2.0, &budget);
//   tile.addInk(runtime);                 // a runtime of the tile's layer
//   if (tile.settle()) painter.drawImage(tile.tileRect(), tile.image(), tile.sourceRect());
//
// Thread contract: UI thread. The image is implicitly shared, so a copy taken for a background
// render stays valid while the tile changes. The runtimes must outlive the tile (the layer owns
// both).

#include "app/board/board_geometry.h"
#include "app/board/element_runtime.h"
#include "app/board/tile_budget.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstddef>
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
    // The budget (if any) is charged for the image and must outlive the tile.
    BoardTile(TileKey key, double pixelRatio, TileBudget* budget = nullptr);
    ~BoardTile();
    BoardTile(const BoardTile&) = delete;
    BoardTile& operator=(const BoardTile&) = delete;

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
    [[nodiscard]] std::size_t imageBytes() const;
    // The tile rectangle grown by margin / q: what the image covers, in board units.
    [[nodiscard]] Rect marginRect() const;
    // The content pixels of the image.
    [[nodiscard]] QRect sourceRect() const { return {margin_, margin_, contentPixels_, contentPixels_}; }

    // Some ink reaches the tile (it may since have been erased).
    [[nodiscard]] bool hasInk() const { return hasInk_; }
    // Rasterised: shown at least once since its last change of pixel ratio.
    [[nodiscard]] bool hasImage() const { return !image_.isNull(); }
    [[nodiscard]] const QImage& image() const { return image_; }
    // Times the image was drawn on.
    [[nodiscard]] int bakeCount() const { return bakeCount_; }
    // The segments that crossed the tile since it was last rasterised.
    [[nodiscard]] std::vector<EraserSegment> pendingErasures() const;

    // The runtime's ink goes over what the tile holds, at its next showing.
    void addInk(const ElementRuntime& runtime);
    // Erases what the tile holds under the segments; a tile without ink has nothing to erase.
    void addErasure(const std::vector<const EraserSegment*>& segments);
    // Brings the image up to date with the recipe; false when there is nothing to show or the
    // budget has no room for the image (the tile is then not shown).
    bool settle();
    // The next image is made at `ratio` (the display changed).
    void setPixelRatio(double ratio);

    // Frees the image (the layer is going).
    void dispose();

private:
    struct Step {
        const ElementRuntime* ink = nullptr;  // else an erasure
        std::vector<EraserSegment> erasure;
    };
    void dropImage();

    TileKey key_;
    double pixelRatio_;
    TileBudget* budget_;
    int contentPixels_;
    int margin_;
    QImage image_;
    std::vector<Step> steps_;
    std::size_t drawnSteps_ = 0;  // steps already in the image
    bool hasInk_ = false;
    int bakeCount_ = 0;
};

// Fills every segment's path with the clear composition mode: covered pixels become transparent.
void drawErasure(QPainter& painter, const std::vector<const EraserSegment*>& segments);

}  // namespace orvela::board
