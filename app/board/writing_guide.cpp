#include "app/board/writing_guide.h"

#include "app/board/board_style.h"

#include <algorithm>
#include <cmath>

namespace orvela::board {
namespace {

// Whole units in a length. A guide snapped to n units and read back from its corners measures
// n units give or take rounding (top + 64 − top can be 63.99999999999999), so a hair short still
// counts; a NaN or absurd length counts nothing or is capped rather than overflowing an int.
int wholeUnits(double length, double unit) {
    const double units = length / unit + 1e-9;
    if (!(units >= 1))
        return 0;
    return static_cast<int>(std::min(std::floor(units), static_cast<double>(WritingGuide::kMaxUnits)));
}

}  // namespace

WritingGuide WritingGuide::over(const Rect& rect) {
    WritingGuide g{.rect = rect};
    g.cellRows = wholeUnits(rect.height(), style::kHanziCell);
    g.cellCols = wholeUnits(rect.width(), style::kHanziCell);
    g.lineRows = wholeUnits(rect.height() + style::kFourLinesGap, style::kFourLinesPitch);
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
