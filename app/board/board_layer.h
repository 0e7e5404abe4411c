#pragma once
// The board's layers, bottom to top. A TiledLayer bakes finished strokes, lines and circles into
// 256-unit raster tiles that the eraser can clear; an EraserImmuneLayer keeps one recorded
// picture per finished writing guide or picture, which the eraser never touches. Consecutive
// elements of one kind share a layer; a change of kind pushes a new layer.
//
//   auto& layer = ensureTopLayer(layers, LayerKind::tiled, pixelRatio);
//   layer.addRuntime(std::move(runtime));
//   if (ElementRuntime* closed = layer.closeLast()) ...;
//   layer.paint(frame, visible);
//
// Thread contract: UI thread. Layers own their runtimes, tiles and pictures.

#include "app/board/board_frame.h"
#include "app/board/board_tile.h"
#include "app/board/element_runtime.h"

#include <QPicture>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvela::board {

enum class LayerKind { tiled, eraserImmune };

// The layer kind a runtime needs on top; none for an eraser, which joins whatever is there.
[[nodiscard]] std::optional<LayerKind> layerKindFor(const ElementRuntime& runtime);

class BoardLayer {
public:
    virtual ~BoardLayer() = default;
    BoardLayer(const BoardLayer&) = delete;
    BoardLayer& operator=(const BoardLayer&) = delete;

    [[nodiscard]] std::int64_t layerId() const { return layerId_; }
    [[nodiscard]] virtual LayerKind kind() const = 0;
    [[nodiscard]] const std::vector<std::unique_ptr<ElementRuntime>>& runtimes() const { return runtimes_; }
    [[nodiscard]] ElementRuntime* lastRuntime() const {
        return runtimes_.empty() ? nullptr : runtimes_.back().get();
    }
    [[nodiscard]] bool isEmpty() const { return runtimes_.empty(); }
    // Grows with every finished element and never shrinks, not even when erased.
    [[nodiscard]] const Rect& bounds() const { return bounds_; }

    ElementRuntime& addRuntime(std::unique_ptr<ElementRuntime> runtime);
    void updateBounds(const ElementRuntime& runtime);
    // Closes the last runtime if it is open. A degenerate result is removed (returns null);
    // otherwise the bounds grow, a non-eraser is baked, and the runtime is returned.
    ElementRuntime* closeLast();
    // Bakes a finished runtime (see the kinds).
    virtual void bake(const ElementRuntime& runtime) = 0;
    // Adds what is visible in `visible` (board units) to the frame.
    virtual void paint(BoardFrame& frame, const Rect& visible) = 0;
    // Releases decoded pictures, tile images and recorded pictures.
    virtual void dispose();

protected:
    BoardLayer();

private:
    std::int64_t layerId_;
    std::vector<std::unique_ptr<ElementRuntime>> runtimes_;
    Rect bounds_{};
};

class TiledLayer final : public BoardLayer {
public:
    // The budget (if any) is charged for the tile images and must outlive the layer.
    explicit TiledLayer(double pixelRatio, TileBudget* budget = nullptr)
        : pixelRatio_(pixelRatio), budget_(budget) {}

    [[nodiscard]] LayerKind kind() const override { return LayerKind::tiled; }
    [[nodiscard]] double pixelRatio() const { return pixelRatio_; }
    // Only tiles that some ink reaches: a long diagonal makes tiles along its length, not over
    // its bounding box.
    [[nodiscard]] const std::map<TileKey, BoardTile>& tiles() const { return tiles_; }

    // Into every tile the runtime's ink reaches (its `overlaps`), rasterised when first shown.
    void bake(const ElementRuntime& runtime) override;
    // Queues the segments on the tiles they cross, after what those tiles already hold.
    void applyErasure(const std::vector<const EraserSegment*>& segments);
    void paint(BoardFrame& frame, const Rect& visible) override;
    void dispose() override;
    // Tiles are made again at `ratio` when next shown (the display changed).
    void setPixelRatio(double ratio);
    // The bytes of the images of the tiles with ink that meet `area`: what showing it costs.
    [[nodiscard]] std::size_t imageBytesToShow(const Rect& area) const;

private:
    void bakeInto(const ElementRuntime& runtime, int firstColumn, int endColumn, int firstRow, int endRow);

    double pixelRatio_;
    TileBudget* budget_;
    std::map<TileKey, BoardTile> tiles_;
};

class EraserImmuneLayer final : public BoardLayer {
public:
    [[nodiscard]] LayerKind kind() const override { return LayerKind::eraserImmune; }
    [[nodiscard]] bool hasPicture(std::int64_t runtimeId) const { return pictures_.contains(runtimeId); }

    // Records the runtime's drawing under its id, replacing an older recording.
    void bake(const ElementRuntime& runtime) override;
    void paint(BoardFrame& frame, const Rect& visible) override;
    void dispose() override;

private:
    // Guides are recorded as vectors; a picture keeps its decoded pixels, which a QPicture
    // would otherwise copy into its stream and decode again at every frame.
    struct Recording {
        bool isImage = false;
        QPicture vectors;
        QImage image;
        QRectF imageRect;
    };
    std::map<std::int64_t, Recording> pictures_;
};

// The top layer if it is of `kind`, else a new one pushed on top.
BoardLayer& ensureTopLayer(std::vector<std::unique_ptr<BoardLayer>>& layers, LayerKind kind,
                           double pixelRatio, TileBudget* budget = nullptr);

}  // namespace orvela::board
