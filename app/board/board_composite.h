#pragma once
// The board's finished content flattened onto the paper: one opaque image per 256-unit square of
// the strip, at the display's pixel ratio, kept for the squares in and next to the view. A frame
// then copies one image per visible square, however many strokes, guides, pictures and layers
// lie under it. The controller marks the area each change touches; a marked square is composed
// again from the layers at its next paint (which also settles the pending erasures there).
//
//   composite.invalidate(runtime.bounds());            // the controller, after a change
//   composite.paint(frame, layers, paper, visible, 2); // the painter, for the view
//
// Thread contract: UI thread. Owned by the controller, next to the layers it flattens.

#include "app/board/board_frame.h"
#include "app/board/board_layer.h"
#include "app/board/board_tile.h"

#include <QColor>
#include <QImage>

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace orvela::board {

class BoardComposite {
public:
    // Squares overlapping `area` (board units) are composed again when next shown.
    void invalidate(const Rect& area);
    void invalidateAll() { squares_.clear(); }

    // Adds the squares that cover `visible` to the frame, composing the missing ones, and drops
    // the squares more than one square away from it.
    void paint(BoardFrame& frame, std::vector<std::unique_ptr<BoardLayer>>& layers, QColor background,
               const Rect& visible, double pixelRatio);

    [[nodiscard]] std::size_t squareCount() const { return squares_.size(); }
    [[nodiscard]] std::size_t bytes() const;

private:
    [[nodiscard]] QImage compose(TileKey key, std::vector<std::unique_ptr<BoardLayer>>& layers) const;

    std::map<TileKey, QImage> squares_;
    QColor background_;
    double pixelRatio_ = 0;
};

}  // namespace orvela::board
