/*
 * Builds Qt painter paths for strokes, lines and circles, draws those along with writing guides
 * and pictures in the board's style, and answers whether an element comes within reach of a
 * rectangle. The draw calls for strokes, lines and circles take an already built path, and
 * strokeOverlaps can take the same outline path for its exact test. Every draw call saves the
 * painter through SavedState and sets its own hints, so pen, brush and hints do not carry from one
 * element to the next. The overlap tests grow the rectangle by one unit, or two for guides, before
 * comparing.
 */
#include "app/board/element_drawing.h"

#include "app/board/board_style.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace orvela::board {
namespace {

// Restores the painter's pen, brush and hints on leaving a draw call.
class SavedState {
public:
    explicit SavedState(QPainter& painter) : painter_(painter) { painter_.save(); }
    ~SavedState() { painter_.restore(); }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    QPainter& painter_;
};

QPointF q(const Point& p) {
    return {p.x, p.y};
}

// Odd number of pieces of about `unit` length: floor(L / unit), made odd by adding one.
// Counted in double and capped before the cast: a huge or NaN length must not overflow.
int oddPieces(double length, double unit) {
    // The cap 2^20 − 1 is itself odd, so a capped count is returned as it is.
    constexpr double kMaxPieces = (1 << 20) - 1;
    // Length 100 with unit 12 gives floor 8 and then 9 pieces. Length 10 gives 0 and then 1 piece,
    // as does a NaN length, because the comparison with it fails.
    const double pieces = std::floor(length / unit);
    if (!(pieces >= 1))
        return 1;
    const auto e = static_cast<int>(std::min(pieces, kMaxPieces));
    return e % 2 == 1 ? e : e + 1;
}

QPen guidePen(double width, Qt::PenCapStyle cap) {
    QPen pen(style::kGuideLine, width);
    pen.setCapStyle(cap);
    return pen;
}

// The dashed centre line of a hanzi cell: independent segments, first with second, third with
// fourth, …, so the dashes begin and end at the end points.
void drawGuideDashes(QPainter& painter, const Point& a, const Point& b) {
    // With m = 5 the loop draws the pieces from 0 to 1, 2 to 3 and 4 to 5: three dashes and two
    // gaps.
    const int m = oddPieces(a.distanceTo(b), style::kGuideDashUnit);
    const Point step = (b - a) * (1.0 / m);
    for (int k = 0; k + 1 <= m; k += 2) {
        const Point from = a + step * k;
        // The last dash ends exactly at b, so rounding in the step cannot leave a gap at the end.
        const Point to = k + 1 == m ? b : a + step * (k + 1);
        painter.drawLine(q(from), q(to));
    }
}

}  // namespace

// Each outline point serves as a control point and the curve runs through the midpoints between
// neighbours. Winding fill keeps overlapping parts filled instead of cutting holes. A single point
// yields only a moveTo, which Qt counts as an empty path, so drawStroke draws nothing for it.
QPainterPath strokeOutlinePath(std::span<const Point> outline) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (outline.empty())
        return path;
    path.reserve(static_cast<int>(outline.size()) * 3 +
                 1);  // a quadratic is stored as a cubic: three elements
    path.moveTo(q(outline[0]));
    for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
        const Point& a = outline[i];
        const Point& b = outline[i + 1];
        path.quadTo(q(a), QPointF((a.x + b.x) / 2, (a.y + b.y) / 2));
    }
    return path;
}

QPainterPath linePath(const LineElement& line) {
    QPainterPath path;
    path.moveTo(q(line.start));
    if (!line.dashed) {
        path.lineTo(q(line.end));
        return path;
    }
    // A line too short for three pieces is drawn solid.
    const int m = oddPieces(line.start.distanceTo(line.end), style::kLineDashUnit);
    if (m == 1) {
        path.lineTo(q(line.end));
        return path;
    }
    const Point step = (line.end - line.start) * (1.0 / m);
    // With m = 3: k = 1 draws to one third (a dash), k = 2 jumps to two thirds (a gap), k = 3
    // draws to the end, so dashes lie at both ends.
    for (int k = 1; k <= m; ++k) {
        const QPointF at = q(line.start + step * k);
        if (k % 2 == 1)
            path.lineTo(at);
        else
            path.moveTo(at);
    }
    return path;
}

QPainterPath circlePath(const CircleElement& circle) {
    QPainterPath path;
    // Odd-even fill makes the inner ellipse a hole. Radius 10 with stroke width 4 gives a ring
    // between 8 and 12.
    path.setFillRule(Qt::OddEvenFill);
    const double r = circle.radius();
    const double half = circle.strokeWidth / 2;
    path.addEllipse(q(circle.center), r + half, r + half);
    // A ring wider than its circle has no hole.
    if (r - half > 0)
        path.addEllipse(q(circle.center), r - half, r - half);
    return path;
}

void drawStroke(QPainter& painter, const QPainterPath& outlinePath) {
    if (outlinePath.isEmpty())
        return;
    SavedState saved(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outlinePath, style::kInk);
}

void drawLine(QPainter& painter, const LineElement& line, const QPainterPath& path) {
    if (SketchElement(line).isDegenerate())
        return;
    SavedState saved(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    // Round caps give each dash of a dashed line rounded ends.
    QPen pen(style::kInk, line.strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.strokePath(path, pen);
}

void drawCircle(QPainter& painter, const CircleElement& circle, const QPainterPath& path) {
    if (SketchElement(circle).isDegenerate())
        return;
    SavedState saved(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    // The path is already the ring, so it is filled rather than stroked.
    painter.fillPath(path, style::kInk);
}

void drawWritingGuide(QPainter& painter, const WritingGuide& guide, FillStyle fillStyle,
                      Selection selection) {
    SavedState saved(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const Rect& g = guide.rect;
    if (selection == Selection::shown)
        painter.fillRect(g.toQRectF(), style::kOpenGuideShade);

    if (fillStyle == FillStyle::fourlines) {
        const double h = style::kFourLinesHeight;
        // Each row has four lines at 0, h/3, 2h/3 and h, and only the third is bold; rows are
        // kFourLinesPitch apart.
        const double offsets[] = {0, h / 3, h * 2 / 3, h};
        for (int j = 0; j < guide.lineRows; ++j) {
            const double y0 = g.top + style::kFourLinesPitch * j;
            for (int k = 0; k < 4; ++k) {
                painter.setPen(
                    guidePen(k == 2 ? style::kGuideBoldWidth : style::kGuideThinWidth, Qt::FlatCap));
                painter.drawLine(QPointF(g.left, y0 + offsets[k]), QPointF(g.right, y0 + offsets[k]));
            }
        }
        return;
    }

    // A guide with zero rows or zero columns draws only the shade.
    if (guide.cellRows * guide.cellCols == 0)
        return;
    const double c = style::kHanziCell;
    painter.setPen(guidePen(style::kGuideBoldWidth, Qt::RoundCap));
    // The bold grid has rows + 1 horizontal lines and columns + 1 vertical lines, each spanning
    // the whole grid.
    for (int j = 0; j <= guide.cellRows; ++j)
        painter.drawLine(QPointF(g.left, g.top + c * j), QPointF(g.left + c * guide.cellCols, g.top + c * j));
    for (int j = 0; j <= guide.cellCols; ++j)
        painter.drawLine(QPointF(g.left + c * j, g.top), QPointF(g.left + c * j, g.top + c * guide.cellRows));

    painter.setPen(guidePen(style::kGuideThinWidth, Qt::RoundCap));
    // Each cell gets a dashed horizontal and a dashed vertical line through its centre.
    for (int j = 0; j < guide.cellRows; ++j) {
        for (int l = 0; l < guide.cellCols; ++l) {
            const double x = g.left + c * l, y = g.top + c * j;
            drawGuideDashes(painter, {x, y + c / 2}, {x + c, y + c / 2});
            drawGuideDashes(painter, {x + c / 2, y}, {x + c / 2, y + c});
        }
    }
}

// The midpoints of the top, right, bottom and left edges, in that order.
std::array<Point, 4> pictureHandles(const Rect& r) {
    const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    return {Point{cx, r.top}, Point{r.right, cy}, Point{cx, r.bottom}, Point{r.left, cy}};
}

void drawPicture(QPainter& painter, const QImage& picture, const QRectF& dstRect, Selection selection) {
    SavedState saved(painter);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A null image still gets its frame and handles when selected.
    if (!picture.isNull())
        painter.drawImage(dstRect, picture, QRectF(0, 0, picture.width(), picture.height()));
    if (selection != Selection::shown)
        return;

    painter.setRenderHint(QPainter::Antialiasing);
    const QPen frame(style::kPictureFrame, style::kPictureFrameWidth);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(dstRect);
    const Rect r{dstRect.left(), dstRect.top(), dstRect.right(), dstRect.bottom()};
    const double half = style::kHandleSide / 2;
    for (const Point& h : pictureHandles(r)) {
        // Each handle square is centred on its edge midpoint, so half of it lies outside the
        // frame.
        const QRectF square(h.x - half, h.y - half, style::kHandleSide, style::kHandleSide);
        painter.fillRect(square, style::kHandleFill);
        painter.drawRect(square);
    }
}

bool strokeOverlaps(const Rect& strokeBounds, const Rect& r) {
    return strokeBounds.inflated(1).overlaps(r);
}

bool strokeOverlaps(const Rect& strokeBounds, const QPainterPath& outline, const Rect& r) {
    // The cheap bounds test runs first; the exact outline test runs only when it passes.
    return strokeOverlaps(strokeBounds, r) && outline.intersects(r.inflated(1).toQRectF());
}

bool lineOverlaps(const LineElement& line, const Rect& rect) {
    // Liang–Barsky: clip the segment's parameter range against each edge of the grown rectangle.
    const Rect r = rect.inflated(1);
    const double dx = line.end.x - line.start.x, dy = line.end.y - line.start.y;
    // Entries 0 to 3 stand for the left, right, top and bottom edges of r.
    const double p[] = {-dx, dx, -dy, dy};
    const double qv[] = {line.start.x - r.left, r.right - line.start.x, line.start.y - r.top,
                         r.bottom - line.start.y};
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to an edge misses when it lies outside that edge.
        if (p[i] == 0) {
            if (qv[i] < 0)
                return false;
            continue;
        }
        const double t = qv[i] / p[i];
        // Where the segment enters through an edge, t0 rises; where it leaves, t1 falls. For
        // (−10,2)→(10,2) against a rectangle from 0 to 4, grown to −1..5: left gives t0 = 0.45 and
        // right gives t1 = 0.75, so it overlaps.
        if (p[i] < 0) {
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
    }
    return t0 <= t1;
}

bool circleOverlaps(const CircleElement& circle, const Rect& r) {
    const Point& c = circle.center;
    const double radius = circle.radius(), half = circle.strokeWidth / 2;
    // nearest is the point of r closest to the centre; fx and fy give the offsets of r's farthest
    // corner.
    const Point nearest{std::clamp(c.x, r.left, r.right), std::clamp(c.y, r.top, r.bottom)};
    const double fx = std::max(std::abs(c.x - r.left), std::abs(c.x - r.right));
    const double fy = std::max(std::abs(c.y - r.top), std::abs(c.y - r.bottom));
    const double outer = radius + half + 1;
    const double inner = radius - half - 1;
    const double nd = (nearest.x - c.x) * (nearest.x - c.x) + (nearest.y - c.y) * (nearest.y - c.y);
    // The rectangle lies wholly outside the ring's outer edge.
    if (nd > outer * outer)
        return false;
    // Without a hole (inner ≤ 0) the ink covers the centre, so any rectangle within reach touches it.
    return inner <= 0 || fx * fx + fy * fy >= inner * inner;
}

bool writingGuideOverlaps(const RectBoundsShapeElement& guide, const Rect& r) {
    // The guide is built from its two corners and grown by 2.
    return Rect::fromPoints(guide.leftTop, guide.rightBottom).inflated(2).overlaps(r);
}

bool pictureOverlaps(const ImageElement& picture, const Rect& r) {
    return picture.rect().inflated(1).overlaps(r);
}

}  // namespace orvela::board
