#pragma once
// How each kind of element is drawn, and whether it touches a rectangle. Stateless painters
// over const model data: the same calls serve the live element, tile baking, recorded pictures
// and export. Paths are built by the caller once per geometry change and passed in.
//
//   const QPainterPath path = linePath(line);   // rebuild when `end` moves
//   drawLine(painter, line, path);
//
// Thread contract: pure functions; QPainter on a QImage or QPicture may run on any thread.

#include "app/board/board_geometry.h"
#include "app/board/sketch_element.h"
#include "app/board/writing_guide.h"

#include <QImage>
#include <QPainterPath>

#include <array>
#include <span>
#include <vector>

class QPainter;

namespace orvela::board {

// ---- paths ----

// The outline polygon smoothed with quadratic curves through the midpoints; filled non-zero.
[[nodiscard]] QPainterPath strokeOutlinePath(std::span<const Point> outline);
// A straight line, or for a dashed one an odd number of equal pieces of which every other is
// drawn, so that it begins and ends with a dash.
[[nodiscard]] QPainterPath linePath(const LineElement& line);
// The ring between two circles, filled even-odd; a full disc when the width exceeds the diameter.
[[nodiscard]] QPainterPath circlePath(const CircleElement& circle);

// ---- drawing ----

enum class Selection { none, shown };

void drawStroke(QPainter& painter, const QPainterPath& outlinePath);
void drawLine(QPainter& painter, const LineElement& line, const QPainterPath& path);
void drawCircle(QPainter& painter, const CircleElement& circle, const QPainterPath& path);
// An open guide (still being dragged) is shaded.
void drawWritingGuide(QPainter& painter, const WritingGuide& guide, FillStyle style, Selection selection);
// The whole picture stretched into the rectangle; a selected one with its frame and four handles.
void drawPicture(QPainter& painter, const QImage& picture, const QRectF& dstRect, Selection selection);

// The four edge handles of a picture, in the order top, right, bottom, left.
[[nodiscard]] std::array<Point, 4> pictureHandles(const Rect& rect);

// ---- overlap tests (used to pick the tiles an element is baked into) ----

[[nodiscard]] bool strokeOverlaps(const Rect& strokeBounds, const Rect& r);
// As above, and the filled outline itself reaches r grown by 1: a long diagonal stroke then
// meets the tiles along it, not every tile of its bounds.
[[nodiscard]] bool strokeOverlaps(const Rect& strokeBounds, const QPainterPath& outline, const Rect& r);
// Some point of the segment lies in r grown by 1, edges included; the width is not counted.
[[nodiscard]] bool lineOverlaps(const LineElement& line, const Rect& r);
// False for a rectangle lying wholly inside the ring's hole.
[[nodiscard]] bool circleOverlaps(const CircleElement& circle, const Rect& r);
[[nodiscard]] bool writingGuideOverlaps(const RectBoundsShapeElement& guide, const Rect& r);
[[nodiscard]] bool pictureOverlaps(const ImageElement& picture, const Rect& r);

}  // namespace orvela::board
