#include "app/board/writing_guide.h"

#include "app/board/board_style.h"

#include <cmath>

namespace orvela::board {

WritingGuide WritingGuide::over(const Rect& rect) {
    WritingGuide g{.rect = rect};
    g.cellRows = static_cast<int>(std::trunc(rect.height() / style::kHanziCell));
    g.cellCols = static_cast<int>(std::trunc(rect.width() / style::kHanziCell));
    g.lineRows =
        static_cast<int>(std::trunc((rect.height() + style::kFourLinesGap) / style::kFourLinesPitch));
    return g;
}

RectBoundsShapeElement closedWritingGuide(const RectBoundsShapeElement& element, const WritingGuide& guide) {
    RectBoundsShapeElement closed = element;
    closed.closed = true;
    const Rect& g = guide.rect;
    if (element.fillStyle == FillStyle::fourlines && guide.lineRows > 0) {
        closed.leftTop = {g.left, g.top};
        closed.rightBottom = {g.right,
                              g.top + style::kFourLinesPitch * guide.lineRows - style::kFourLinesGap};
    } else if (element.fillStyle == FillStyle::hanziGrid && guide.cellRows * guide.cellCols > 0) {
        closed.leftTop = {g.left, g.top};
        closed.rightBottom = {g.left + style::kHanziCell * guide.cellCols,
                              g.top + style::kHanziCell * guide.cellRows};
    } else {
        closed.rightBottom = closed.leftTop;
    }
    return closed;
}

}  // namespace orvela::board
