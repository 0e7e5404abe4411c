#pragma once
// The geometry of a writing guide (hanzi grid or four-line rows) over its working rectangle:
// how many whole cells and rows fit, and the snapped element once the guide is finished.
// Qt::Core only.

#include "app/board/board_geometry.h"
#include "app/board/sketch_element.h"

namespace orvela::board {

struct WritingGuide {
    // More cells or rows than any screen holds; a guide never counts beyond it.
    static constexpr int kMaxUnits = 1000;

    Rect rect;         // the working rectangle
    int cellRows = 0;  // whole hanzi cells down
    int cellCols = 0;  // whole hanzi cells across
    int lineRows = 0;  // whole four-line groups (the last one needs no gap below it)

    [[nodiscard]] static WritingGuide over(const Rect& rect);
    bool operator==(const WritingGuide&) const = default;
};

// The finished element: snapped to whole cells or rows from the rectangle's top-left corner,
// or, when none fits, collapsed onto its start point so that it is degenerate and dropped.
[[nodiscard]] RectBoundsShapeElement closedWritingGuide(const RectBoundsShapeElement& element,
                                                        const WritingGuide& guide);

}  // namespace orvela::board
