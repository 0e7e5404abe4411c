/*
 * Keeps each element live while it is drawn: every runtime wraps a SketchElement, takes pointer
 * updates only while it is open, and on close() writes its finished state back into element_. A
 * stroke keeps its growing points apart from the element, extends its outline at the end while
 * open, then rebuilds the whole outline once closed, along with boxes over pieces of it that
 * overlaps() uses to turn tiles away cheaply. Lines and circles rebuild their path on every end
 * move. The writing guide moves only guide_ until it closes. The eraser keeps one segment per step
 * and writes them back as points when closed.
 */
#include "app/board/element_runtime.h"

#include "app/board/board_style.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace orvela::board {
namespace {

// Pre-incremented by each constructor, so the first runtime gets id 1.
std::atomic<std::int64_t> nextRuntimeId{0};

// Outline points covered by each entry of pieceBoxes_.
constexpr std::size_t kOutlinePiece = 16;
// Far wider than any stroke (a tile is 256): smaller rectangles are tested on the path alone.
constexpr double kPieceTestSide = 32;

}  // namespace

ElementRuntime::ElementRuntime(SketchElement element)
    : element_(std::move(element)), runtimeId_(++nextRuntimeId) {}

// ---- stroke ----

StrokeRuntime::StrokeRuntime(StrokeElement element)
    : ElementRuntime(element),
      points_(element.points),
      options_(StrokeOutlineOptions::forStroke(element.simulatePressure, element.closed)) {
    // The element's closed flag picks the branch: an open stroke starts its outliner, a closed one
    // gets its full outline and piece boxes at once.
    rebuild();
}

void StrokeRuntime::addPoint(const InkPoint& point) {
    if (!isOpen())
        return;
    points_.append(point);
    // Dropped so that bounds() computes them again on its next call, now taking in the new point.
    bounds_.reset();
    rebuild();
}

void StrokeRuntime::rebuild() {
    if (isOpen()) {
        path_ = strokeOutlinePath(outliner_.extend(points_, options_));
        return;
    }
    // A fresh outliner replaces the one used while drawing.
    outliner_ = StrokeOutliner();
    outline_ = strokeOutline(points_, options_);
    path_ = strokeOutlinePath(outline_);
    pieceBoxes_.clear();
    // A NaN or infinite point would give boxes that test nothing reliably, so then no boxes are
    // made.
    const bool finite = std::all_of(outline_.begin(), outline_.end(),
                                    [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    // Empty pieceBoxes_ sends overlaps() straight to the whole-path test.
    if (!finite || outline_.size() < 2)
        return;  // the path's own test decides
    const std::size_t last = outline_.size() - 1;
    // For 40 outline points, last is 39: pieces start at 0, 16 and 32 and end at 16, 32 and 39.
    // Each box also takes the point before the piece, and the last one takes point 0 for the
    // closing line.
    for (std::size_t first = 0; first < last; first += kOutlinePiece) {
        // The piece's curves, from the midpoint before each of its points to the midpoint after,
        // lie within those points and their neighbours; the last piece holds the closing line.
        const std::size_t end = std::min(first + kOutlinePiece, last);
        Rect box = Rect::fromPoints(outline_[first == 0 ? 0 : first - 1], outline_[end == last ? 0 : end]);
        for (std::size_t i = first; i <= end; ++i)
            box = box.united(Rect::fromPoints(outline_[i], outline_[i]));
        pieceBoxes_.push_back(box);
    }
}

Rect StrokeRuntime::bounds() const {
    if (!bounds_) {
        // element_ still holds the points it was built with, so a copy gets the live points_
        // before the bounds are computed.
        StrokeElement e = *element_.as<StrokeElement>();
        e.points = points_;
        bounds_ = SketchElement(std::move(e)).bounds();
    }
    return *bounds_;
}

bool StrokeRuntime::overlaps(const Rect& r) const {
    // The cheap bounds test comes first and rejects most far tiles.
    if (!strokeOverlaps(bounds(), r))
        return false;
    // No boxes: the stroke is open, has fewer than 2 outline points, or has a non-finite point.
    if (pieceBoxes_.empty())
        return strokeOverlaps(bounds(), path_, r);
    // The path's edge runs through the pieces' boxes. Where none meets the grown rectangle the
    // edge stays outside it, and so does the fill, for a rectangle wider than a stroke: an
    // outline keeps within a stroke width of the stroke's line and winds around nothing
    // farther away. Where a point on a curve lies inside, the edge enters the rectangle. Only
    // in between, and for small rectangles, does the path decide.
    const Rect grown = r.inflated(1);
    // A 256 tile grown by 1 is 258 wide and takes the box path; a rectangle under 32 on either
    // side goes to the path test.
    if (grown.width() < kPieceTestSide || grown.height() < kPieceTestSide)
        return strokeOverlaps(bounds(), path_, r);
    const auto inside = [&](double x, double y) {
        // Strict, so a midpoint lying exactly on the grown edge does not count here and is left to
        // the path test.
        return grown.left < x && x < grown.right && grown.top < y && y < grown.bottom;
    };
    const auto meets = [&](const Rect& box) {
        // Inclusive, so a box that only touches the grown rectangle still counts as near.
        return box.left <= grown.right && grown.left <= box.right && box.top <= grown.bottom &&
               grown.top <= box.bottom;
    };
    bool near = false;
    for (std::size_t k = 0; k < pieceBoxes_.size(); ++k) {
        if (!meets(pieceBoxes_[k]))
            continue;
        near = true;
        // Same split as in rebuild(): piece k covers outline points k*16 up to the piece's end
        // index.
        const std::size_t first = k * kOutlinePiece;
        const std::size_t end = std::min(first + kOutlinePiece, outline_.size() - 1);
        for (std::size_t i = first; i < end; ++i) {
            // The curves run from midpoint to midpoint of neighbouring outline points.
            const Point& a = outline_[i];
            const Point& b = outline_[i + 1];
            // The smoothed path passes through each midpoint of neighbouring outline points, so a
            // midpoint inside means the edge enters the rectangle.
            if (inside((a.x + b.x) / 2, (a.y + b.y) / 2))
                return true;
        }
    }
    // If no box met the rectangle, false with no path test; otherwise the path decides.
    return near && path_.intersects(grown.toQRectF());
}

void StrokeRuntime::close() {
    if (!isOpen())
        return;
    // The live points go into the element, so the closed element holds the whole stroke.
    StrokeElement e = *element_.as<StrokeElement>();
    e.closed = true;
    e.points = points_;
    element_ = std::move(e);
    // Both the closed flag and isComplete are set before rebuild(), so it takes the finished
    // branch with completed options.
    options_.isComplete = true;
    bounds_.reset();
    rebuild();
}

void StrokeRuntime::draw(QPainter& painter) const {
    // An element with no points draws nothing.
    if (points_.isEmpty())
        return;
    drawStroke(painter, path_);
}

// ---- line ----

LineRuntime::LineRuntime(LineElement element) : ElementRuntime(std::move(element)), path_(linePath(line())) {}

void LineRuntime::setEnd(const Point& end) {
    if (!isOpen())
        return;
    LineElement e = line();
    e.end = end;
    // Each move replaces the element and rebuilds the dashed or plain path, so the two never
    // disagree.
    element_ = e;
    path_ = linePath(e);
}

bool LineRuntime::overlaps(const Rect& r) const {
    return lineOverlaps(line(), r);
}

void LineRuntime::close() {
    // No open check: closing a closed line again leaves it closed.
    element_ = element_.withClosed(true);
}

void LineRuntime::draw(QPainter& painter) const {
    drawLine(painter, line(), path_);
}

// ---- circle ----

CircleRuntime::CircleRuntime(CircleElement element)
    : ElementRuntime(std::move(element)), path_(circlePath(circle())) {}

void CircleRuntime::setEnd(const Point& end) {
    if (!isOpen())
        return;
    CircleElement e = circle();
    e.end = end;
    element_ = e;
    // The ring path is rebuilt with each move of the end point, which sets the radius.
    path_ = circlePath(e);
}

bool CircleRuntime::overlaps(const Rect& r) const {
    return circleOverlaps(circle(), r);
}

void CircleRuntime::close() {
    element_ = element_.withClosed(true);
}

void CircleRuntime::draw(QPainter& painter) const {
    drawCircle(painter, circle(), path_);
}

// ---- writing guide ----

RectBoundsShapeRuntime::RectBoundsShapeRuntime(RectBoundsShapeElement element)
    : ElementRuntime(std::move(element)),
      guide_(WritingGuide::over(Rect::fromPoints(shape().leftTop, shape().rightBottom))) {}

void RectBoundsShapeRuntime::dragTo(const Point& corner) {
    if (!isOpen())
        return;
    // The anchor stays the element's leftTop; only guide_ follows, and the element itself is left
    // as it was until close().
    guide_ = WritingGuide::over(Rect::fromPoints(shape().leftTop, corner));
}

Rect RectBoundsShapeRuntime::bounds() const {
    return element_.bounds().inflated(1);
}

bool RectBoundsShapeRuntime::overlaps(const Rect& r) const {
    return writingGuideOverlaps(shape(), r);
}

void RectBoundsShapeRuntime::close() {
    if (!isOpen())
        return;
    element_ = closedWritingGuide(shape(), guide_);
}

void RectBoundsShapeRuntime::draw(QPainter& painter) const {
    // An open guide is drawn selected, a closed one plain.
    drawWritingGuide(painter, guide_, shape().fillStyle, isOpen() ? Selection::shown : Selection::none);
}

// ---- picture ----

QString toString(ImageControlType type) {
    // Each value gets the enum's name with an "ImageControlType." prefix; a value outside the enum
    // gives an empty string.
    switch (type) {
        case ImageControlType::none:
            return QStringLiteral("ImageControlType.none");
        case ImageControlType::drag:
            return QStringLiteral("ImageControlType.drag");
        case ImageControlType::topResize:
            return QStringLiteral("ImageControlType.topResize");
        case ImageControlType::rightResize:
            return QStringLiteral("ImageControlType.rightResize");
        case ImageControlType::bottomResize:
            return QStringLiteral("ImageControlType.bottomResize");
        case ImageControlType::leftResize:
            return QStringLiteral("ImageControlType.leftResize");
    }
    return {};
}

ImageRuntime::ImageRuntime(ImageElement element, QImage picture)
    : ElementRuntime(std::move(element)), picture_(std::move(picture)) {}

void ImageRuntime::setRect(const QRectF& dstRect) {
    if (!isOpen())
        return;
    ImageElement e = image();
    e.dstRect = dstRect;
    // Only the destination rectangle changes; picture_ keeps the same decoded pixels.
    element_ = std::move(e);
}

bool ImageRuntime::overlaps(const Rect& r) const {
    return pictureOverlaps(image(), r);
}

void ImageRuntime::close() {
    element_ = element_.withClosed(true);
}

void ImageRuntime::draw(QPainter& painter) const {
    // The picture is stretched into dstRect; while open, the frame and handles come with it.
    drawPicture(painter, picture_, image().dstRect, isOpen() ? Selection::shown : Selection::none);
}

// ---- eraser ----

EraserSegment::EraserSegment(Point start, Point end, double width)
    : start_(start), end_(end), width_(width), bounds_(Rect::fromPoints(start, end).inflated(width / 2)) {
    const double half = width / 2;
    // With winding fill the two discs and the band add up to one shape where they overlap instead
    // of cancelling out.
    path_.setFillRule(Qt::WindingFill);
    path_.addEllipse(start.toQPointF(), half, half);
    // A zero-length segment is just the start disc; atan2 would give no direction.
    if (end == start)
        return;
    // Start (0,0), end (10,0), width 4: a is π/2, v is (0,2), and the band's corners are (0,2),
    // (0,-2), (10,-2), (10,2).
    const double a = std::atan2(end.y - start.y, end.x - start.x) + std::numbers::pi / 2;
    const Point v{std::cos(a) * half, std::sin(a) * half};
    path_.moveTo((start + v).toQPointF());
    path_.lineTo((start - v).toQPointF());
    path_.lineTo((end - v).toQPointF());
    path_.lineTo((end + v).toQPointF());
    path_.closeSubpath();
    path_.addEllipse(end.toQPointF(), half, half);
}

EraserRuntime::EraserRuntime(EraserElement element) : ElementRuntime(std::move(element)) {
    const auto& e = eraser();
    // A single point gives one zero-length segment; an empty point list gives none, and then
    // addSegmentTo() and close() do nothing.
    if (e.points.size() == 1) {
        segments_.emplace_back(e.points[0], e.points[0], e.size);
    } else {
        // n points give n-1 segments, each from one point to the next.
        for (qsizetype i = 0; i + 1 < e.points.size(); ++i)
            segments_.emplace_back(e.points[i], e.points[i + 1], e.size);
    }
}

const EraserSegment* EraserRuntime::addSegmentTo(const Point& point) {
    if (!isOpen() || segments_.empty())
        return nullptr;
    // Each new segment starts where the last one ended, so the track stays connected; its width
    // comes from the element's size.
    segments_.emplace_back(segments_.back().end(), point, eraser().size);
    // The pointer points into segments_, so the next emplace_back may reallocate and leave it
    // dangling.
    return &segments_.back();
}

bool EraserRuntime::overlaps(const Rect&) const {
    // Each segment is tested instead, through its own bounds.
    throw std::logic_error(
        "EraserRuntime does not support overlaps directly. Use EraserSegment.overlaps instead.");
}

void EraserRuntime::close() {
    if (!isOpen() || segments_.empty())
        return;
    EraserElement e = eraser();
    e.closed = true;
    e.points.clear();
    // Rebuilt as the first start plus every end: a single-point eraser, whose only segment runs
    // from p to p, closes with points [p, p].
    e.points.reserve(static_cast<qsizetype>(segments_.size()) + 1);
    e.points.append(segments_.front().start());
    for (const auto& s : segments_) e.points.append(s.end());
    element_ = std::move(e);
}

void EraserRuntime::draw(QPainter& painter) const {
    if (segments_.empty())
        return;
    // save/restore gives the caller's painter back with its pen, brush and hints unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::kEraserCursor);
    const double r = eraser().size / 2;
    // Only the cursor disc at the track's head is drawn, with radius size/2; the erasing itself is
    // not painted here.
    painter.drawEllipse(segments_.back().end().toQPointF(), r, r);
    painter.restore();
}

}  // namespace orvela::board
