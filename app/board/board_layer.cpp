/*
 * Holds the board's layers. Each layer keeps its element runtimes in order along with their united
 * bounds, and bakes an element once it closes. A tiled layer rasterises ink into tiles keyed by
 * column and row, and hands erasures to every tile. An eraser-immune layer keeps one recording per
 * runtime id: either a decoded image or a vector picture. paint adds to a frame only what overlaps
 * the visible rectangle. ensureTopLayer starts a new layer whenever the next element needs a
 * different kind than the top one.
 */
#include "app/board/board_layer.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orvela::board {
namespace {

// Pre-incremented in the constructor, so the first layer gets id 1; atomic, so ids stay distinct
// on any thread.
std::atomic<std::int64_t> nextLayerId{0};

// Rows and columns of the tiles that a rectangle spans: [first, last).
struct TileRange {
    int firstColumn, lastColumn, firstRow, lastRow;
    // Left and top round down, right and bottom round up, so a rect from 0.5 to 1.5 tile widths
    // spans columns [0, 2).
    static TileRange of(const Rect& r) {
        return {tileIndex(std::floor(r.left / kTileSize)), tileIndex(std::ceil(r.right / kTileSize)),
                tileIndex(std::floor(r.top / kTileSize)), tileIndex(std::ceil(r.bottom / kTileSize))};
    }
};

}  // namespace

std::optional<LayerKind> layerKindFor(const ElementRuntime& runtime) {
    switch (runtime.element().kind()) {
        case SketchElement::Kind::stroke:
        case SketchElement::Kind::line:
        case SketchElement::Kind::circle:
            return LayerKind::tiled;
        case SketchElement::Kind::rectBoundsShape:
        case SketchElement::Kind::image:
            return LayerKind::eraserImmune;
        // Erasers choose no layer kind of their own.
        case SketchElement::Kind::eraser:
            return std::nullopt;
    }
    return std::nullopt;
}

BoardLayer::BoardLayer() : layerId_(++nextLayerId) {}

ElementRuntime& BoardLayer::addRuntime(std::unique_ptr<ElementRuntime> runtime) {
    runtimes_.push_back(std::move(runtime));
    return *runtimes_.back();
}

void BoardLayer::updateBounds(const ElementRuntime& runtime) {
    // When this is the layer's only runtime, its bounds replace the default zero rect instead of
    // being united with it.
    bounds_ = runtimes_.size() == 1 ? runtime.bounds() : bounds_.united(runtime.bounds());
}

ElementRuntime* BoardLayer::closeLast() {
    ElementRuntime* last = lastRuntime();
    if (!last || !last->isOpen())
        return nullptr;
    last->close();
    // A degenerate element is removed rather than kept, and nullptr tells the caller that nothing
    // was finished.
    if (last->element().isDegenerate()) {
        runtimes_.pop_back();
        return nullptr;
    }
    // Erasers add no ink and leave the bounds alone.
    if (last->element().kind() != SketchElement::Kind::eraser) {
        updateBounds(*last);
        bake(*last);
    }
    return last;
}

void BoardLayer::dispose() {
    for (auto& runtime : runtimes_) {
        // The base class only releases decoded pictures; each subclass frees its own recordings or
        // tiles.
        if (auto* image = dynamic_cast<ImageRuntime*>(runtime.get()))
            image->releasePicture();
    }
}

// ---- tiled ----

void TiledLayer::bake(const ElementRuntime& runtime) {
    if (runtime.element().kind() == SketchElement::Kind::eraser) {
        throw std::logic_error("EraserRuntime should not be baked to tiles directly.");
    }
    const TileRange range = TileRange::of(runtime.bounds());
    bakeInto(runtime, range.firstColumn, range.lastColumn, range.firstRow, range.lastRow);
}

void TiledLayer::bakeInto(const ElementRuntime& runtime, int firstColumn, int endColumn, int firstRow,
                          int endRow) {
    // Halving the block the ink may reach: blocks it misses are dropped whole, so the work and
    // the tiles follow the length of a path, not the area of its bounds.
    if (firstColumn >= endColumn || firstRow >= endRow)
        return;
    const Rect block{firstColumn * kTileSize, firstRow * kTileSize, endColumn * kTileSize,
                     endRow * kTileSize};
    if (!runtime.overlaps(block))
        return;
    if (endColumn - firstColumn == 1 && endRow - firstRow == 1) {
        const TileKey key{firstColumn, firstRow};
        // try_emplace creates the tile only the first time its key is reached; later elements add
        // ink to the same tile.
        tiles_.try_emplace(key, key, pixelRatio_, budget_).first->second.addInk(runtime);
        return;
    }
    // Splits the longer side, choosing rows on a tie: 4 columns by 2 rows splits into columns [0,
    // 2) and [2, 4).
    if (endRow - firstRow >= endColumn - firstColumn) {
        const int middle = firstRow + (endRow - firstRow) / 2;
        bakeInto(runtime, firstColumn, endColumn, firstRow, middle);
        bakeInto(runtime, firstColumn, endColumn, middle, endRow);
    } else {
        const int middle = firstColumn + (endColumn - firstColumn) / 2;
        bakeInto(runtime, firstColumn, middle, firstRow, endRow);
        bakeInto(runtime, middle, endColumn, firstRow, endRow);
    }
}

void TiledLayer::applyErasure(const std::vector<const EraserSegment*>& segments) {
    if (segments.empty())
        return;
    // A single hit list is reused for every tile; each tile is given its list, which is empty when
    // no segment touches it.
    std::vector<const EraserSegment*> hits;
    for (auto& [key, tile] : tiles_) {
        hits.clear();
        const Rect tileRect = tile.tileRect();
        for (const EraserSegment* s : segments) {
            if (s->overlaps(tileRect))
                hits.push_back(s);
        }
        tile.addErasure(hits);
    }
}

void TiledLayer::paint(BoardFrame& frame, const Rect& visible) {
    // Tiles are ordered by row: only the rows in view are visited.
    const int firstRow = tileIndex(std::floor(visible.top / kTileSize));
    const int lastRow = tileIndex(std::ceil(visible.bottom / kTileSize));
    // Starts at the lowest possible column of the first visible row, which is the first key of
    // that row.
    auto it = tiles_.lower_bound(TileKey{std::numeric_limits<int>::min(), firstRow});
    for (; it != tiles_.end() && it->first.row < lastRow; ++it) {
        BoardTile& tile = it->second;
        // A tile joins the frame only if it overlaps the view and settle() returns true.
        if (!tile.tileRect().overlaps(visible) || !tile.settle())
            continue;
        frame.addTile(tile.image(), tile.sourceRect(), tile.tileRect());
    }
}

void TiledLayer::dispose() {
    BoardLayer::dispose();
    for (auto& [key, tile] : tiles_) tile.dispose();
}

void TiledLayer::setPixelRatio(double ratio) {
    pixelRatio_ = ratio;
    for (auto& [key, tile] : tiles_) tile.setPixelRatio(ratio);
}

std::size_t TiledLayer::imageBytesToShow(const Rect& area) const {
    std::size_t bytes = 0;
    for (const auto& [key, tile] : tiles_) {
        // Tiles without ink add no bytes, even inside the area.
        if (tile.hasInk() && tile.tileRect().overlaps(area))
            bytes += tile.imageBytes();
    }
    return bytes;
}

// ---- eraser-immune ----

void EraserImmuneLayer::bake(const ElementRuntime& runtime) {
    Recording recording;
    // Images keep their decoded QImage and target rect; any other element is drawn once into a
    // QPicture.
    if (const auto* image = dynamic_cast<const ImageRuntime*>(&runtime)) {
        recording.isImage = true;
        recording.image = image->picture();
        recording.imageRect = image->element().as<ImageElement>()->dstRect;
    } else {
        QPainter painter(&recording.vectors);
        runtime.draw(painter);
    }
    // Baking the same runtime again replaces its recording instead of adding a second one.
    pictures_.insert_or_assign(runtime.runtimeId(), std::move(recording));
}

void EraserImmuneLayer::paint(BoardFrame& frame, const Rect& visible) {
    for (const auto& runtime : runtimes()) {
        // Open runtimes are skipped here, as are runtimes that have no recording.
        if (runtime->isOpen() || !runtime->bounds().overlaps(visible))
            continue;
        const auto it = pictures_.find(runtime->runtimeId());
        if (it == pictures_.end())
            continue;
        const Recording& r = it->second;
        if (r.isImage) {
            frame.addImage(r.image, r.imageRect);
        } else {
            frame.addPicture(r.vectors);
        }
    }
}

void EraserImmuneLayer::dispose() {
    BoardLayer::dispose();
    pictures_.clear();
}

BoardLayer& ensureTopLayer(std::vector<std::unique_ptr<BoardLayer>>& layers, LayerKind kind,
                           double pixelRatio, TileBudget* budget) {
    // A new layer is pushed only when the board is empty or the top layer is of another kind;
    // consecutive elements of one kind share the top layer.
    if (layers.empty() || layers.back()->kind() != kind) {
        // Only tiled layers take the pixel ratio and the tile budget.
        if (kind == LayerKind::tiled) {
            layers.push_back(std::make_unique<TiledLayer>(pixelRatio, budget));
        } else {
            layers.push_back(std::make_unique<EraserImmuneLayer>());
        }
    }
    return *layers.back();
}

}  // namespace orvela::board
