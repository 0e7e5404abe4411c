#include "app/board/element_runtime.h"

#include "app/board/board_style.h"

#include <QPainter>

#include <atomic>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace orvela::board {
namespace {

std::atomic<std::int64_t> nextRuntimeId{0};

}  // namespace

ElementRuntime::ElementRuntime(SketchElement element)
    : element_(std::move(element)), runtimeId_(++nextRuntimeId) {}

// ---- stroke ----

StrokeRuntime::StrokeRuntime(StrokeElement element)
    : ElementRuntime(element),
      points_(element.points),
      options_(StrokeOutlineOptions::forStroke(element.simulatePressure, element.closed)) {
    rebuild();
}

void StrokeRuntime::addPoint(const InkPoint& point) {
    if (!isOpen())
        return;
    points_.append(point);
    rebuild();
}

void StrokeRuntime::rebuild() {
    path_ = strokeOutlinePath(outliner_.compute(points_, options_));
}

Rect StrokeRuntime::bounds() const {
    StrokeElement e = *element_.as<StrokeElement>();
    e.points = points_;
    return SketchElement(std::move(e)).bounds();
}

bool StrokeRuntime::overlaps(const Rect& r) const {
    return strokeOverlaps(bounds(), path_, r);
}

void StrokeRuntime::close() {
    if (!isOpen())
        return;
    StrokeElement e = *element_.as<StrokeElement>();
    e.closed = true;
    e.points = points_;
    element_ = std::move(e);
    options_.isComplete = true;
    rebuild();
}

void StrokeRuntime::draw(QPainter& painter) const {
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
    element_ = e;
    path_ = linePath(e);
}

bool LineRuntime::overlaps(const Rect& r) const {
    return lineOverlaps(line(), r);
}

void LineRuntime::close() {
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
    drawWritingGuide(painter, guide_, shape().fillStyle, isOpen() ? Selection::shown : Selection::none);
}

// ---- picture ----

QString toString(ImageControlType type) {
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
    element_ = std::move(e);
}

bool ImageRuntime::overlaps(const Rect& r) const {
    return pictureOverlaps(image(), r);
}

void ImageRuntime::close() {
    element_ = element_.withClosed(true);
}

void ImageRuntime::draw(QPainter& painter) const {
    drawPicture(painter, picture_, image().dstRect, isOpen() ? Selection::shown : Selection::none);
}

// ---- eraser ----

EraserSegment::EraserSegment(Point start, Point end, double width)
    : start_(start), end_(end), width_(width), bounds_(Rect::fromPoints(start, end).inflated(width / 2)) {
    const double half = width / 2;
    path_.setFillRule(Qt::WindingFill);
    path_.addEllipse(start.toQPointF(), half, half);
    if (end == start)
        return;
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
    if (e.points.size() == 1) {
        segments_.emplace_back(e.points[0], e.points[0], e.size);
    } else {
        for (qsizetype i = 0; i + 1 < e.points.size(); ++i)
            segments_.emplace_back(e.points[i], e.points[i + 1], e.size);
    }
}

const EraserSegment* EraserRuntime::addSegmentTo(const Point& point) {
    if (!isOpen() || segments_.empty())
        return nullptr;
    segments_.emplace_back(segments_.back().end(), point, eraser().size);
    return &segments_.back();
}

bool EraserRuntime::overlaps(const Rect&) const {
    throw std::logic_error(
        "EraserRuntime does not support overlaps directly. Use EraserSegment.overlaps instead.");
}

void EraserRuntime::close() {
    if (!isOpen() || segments_.empty())
        return;
    EraserElement e = eraser();
    e.closed = true;
    e.points.clear();
    e.points.reserve(static_cast<qsizetype>(segments_.size()) + 1);
    e.points.append(segments_.front().start());
    for (const auto& s : segments_) e.points.append(s.end());
    element_ = std::move(e);
}

void EraserRuntime::draw(QPainter& painter) const {
    if (segments_.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::kEraserCursor);
    const double r = eraser().size / 2;
    painter.drawEllipse(segments_.back().end().toQPointF(), r, r);
    painter.restore();
}

}  // namespace orvela::board
