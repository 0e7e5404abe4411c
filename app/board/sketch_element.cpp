/*
 * Implements the element model's text forms, fill style codes, bounds and tests. SketchElement
 * holds one element kind in a variant: closed(), runtimeType(), withClosed() and bounds() reach it
 * through std::visit, while isDegenerate() and toString() switch on kind() and read it through
 * as<T>(). Point and Rect print with one decimal, while other numbers use the shortest round-trip
 * text from number_text.
 */
#include "app/board/sketch_element.h"

#include "app/board/number_text.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace orvela::board {
namespace {

// Fixed margin around a stroke's point box, whatever the stroke's width.
constexpr double kStrokeBoundsMargin = 10;
// Shorter lines, radii or guide diagonals than this count as degenerate.
constexpr double kDegenerateLength = 1e-9;

QString fixed1(double v) {
    return QString::number(v, 'f', 1);
}
QString num(double v) {
    return shortestDoubleText(v);
}
QString boolText(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

template <class T>
QString listText(const QList<T>& items) {
    QStringList parts;
    parts.reserve(items.size());
    for (const auto& item : items) parts << item.toString();
    // Items as "[a, b, c]"; an empty list gives "[]".
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Bounding box of points, or none for an empty list.
template <class P>
std::optional<Rect> boxOf(const QList<P>& points) {
    if (points.isEmpty())
        return std::nullopt;
    // Starts inverted at ±infinity, so the first point sets all four sides.
    Rect r{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const auto& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

struct BoundsOf {
    Rect operator()(const StrokeElement& e) const {
        const auto box = boxOf(e.points);
        // No points: an empty default Rect instead of a box.
        return box ? box->inflated(kStrokeBoundsMargin) : Rect{};
    }
    Rect operator()(const EraserElement& e) const {
        const auto box = boxOf(e.points);
        // Half the eraser size, so the box holds the discs drawn at each point.
        return box ? box->inflated(e.size / 2) : Rect{};
    }
    Rect operator()(const LineElement& e) const {
        return Rect::fromPoints(e.start, e.end).inflated(e.strokeWidth / 2);
    }
    Rect operator()(const CircleElement& e) const {
        // Outer radius plus half the ring's width on every side of the center.
        return Rect::fromCenter(e.center, e.radius() + e.strokeWidth / 2);
    }
    Rect operator()(const RectBoundsShapeElement& e) const {
        // The guide's corners as they are, with no growth; its runtime adds the 1.
        return Rect::fromPoints(e.leftTop, e.rightBottom);
    }
    Rect operator()(const ImageElement& e) const { return e.rect(); }
};

}  // namespace

QString Point::toString() const {
    // Point{1, 2} → "Offset(1.0, 2.0)".
    return QStringLiteral("Offset(") + fixed1(x) + QStringLiteral(", ") + fixed1(y) + QLatin1Char(')');
}

QString Rect::toString() const {
    return QStringLiteral("Rect.fromLTRB(%1, %2, %3, %4)")
        .arg(fixed1(left), fixed1(top), fixed1(right), fixed1(bottom));
}

QString InkPoint::toString() const {
    // Absent pressure prints as "null"; present values use the shortest round-trip text.
    return QStringLiteral("InkPoint(x: ") + num(x) + QStringLiteral(", y: ") + num(y) +
           QStringLiteral(", pressure: ") + (pressure ? num(*pressure) : QStringLiteral("null")) +
           QLatin1Char(')');
}

int fillStyleCode(FillStyle style) {
    // hanziGrid is 1 and fourlines 2; a value outside the enum gives 0, which no style maps back
    // to.
    switch (style) {
        case FillStyle::hanziGrid:
            return 1;
        case FillStyle::fourlines:
            return 2;
    }
    return 0;
}

std::optional<FillStyle> fillStyleFromCode(long long code) {
    // Inverse of fillStyleCode by trying each style; 0 or an unknown code gives nullopt.
    for (const FillStyle s : {FillStyle::hanziGrid, FillStyle::fourlines})
        if (fillStyleCode(s) == code)
            return s;
    return std::nullopt;
}

QString toString(FillStyle style) {
    switch (style) {
        case FillStyle::hanziGrid:
            return QStringLiteral("FillStyle.hanziGrid");
        case FillStyle::fourlines:
            return QStringLiteral("FillStyle.fourlines");
    }
    return QStringLiteral("FillStyle.unknown");
}

bool ImageElement::operator==(const ImageElement& o) const {
    // Compares closed, the rectangle's x, y, width and height one by one, fileName and
    // runtimeType.
    return closed == o.closed && dstRect.x() == o.dstRect.x() && dstRect.y() == o.dstRect.y() &&
           dstRect.width() == o.dstRect.width() && dstRect.height() == o.dstRect.height() &&
           fileName == o.fileName && runtimeType == o.runtimeType;
}

QString kindName(SketchElement::Kind kind) {
    // Lower-case kind names, used in toString; a value outside the enum gives an empty string.
    switch (kind) {
        case SketchElement::Kind::stroke:
            return QStringLiteral("stroke");
        case SketchElement::Kind::eraser:
            return QStringLiteral("eraser");
        case SketchElement::Kind::line:
            return QStringLiteral("line");
        case SketchElement::Kind::circle:
            return QStringLiteral("circle");
        case SketchElement::Kind::rectBoundsShape:
            return QStringLiteral("rectBoundsShape");
        case SketchElement::Kind::image:
            return QStringLiteral("image");
    }
    return {};
}

bool SketchElement::closed() const {
    return std::visit([](const auto& e) { return e.closed; }, v_);
}

const QString& SketchElement::runtimeType() const {
    return std::visit([](const auto& e) -> const QString& { return e.runtimeType; }, v_);
}

SketchElement SketchElement::withClosed(bool closed) const {
    // The lambda takes the element by value, so a changed copy is returned and this element stays
    // as it was.
    return std::visit(
        [closed](auto e) {
            e.closed = closed;
            return SketchElement(std::move(e));
        },
        v_);
}

Rect SketchElement::bounds() const {
    return std::visit(BoundsOf{}, v_);
}

bool SketchElement::isDegenerate() const {
    // Each kind has its own test for an element that draws nothing.
    switch (kind()) {
        case Kind::stroke:
            return as<StrokeElement>()->points.isEmpty();
        case Kind::eraser:
            return as<EraserElement>()->points.isEmpty();
        case Kind::line: {
            const auto* e = as<LineElement>();
            return e->start.distanceTo(e->end) < kDegenerateLength;
        }
        case Kind::circle:
            return as<CircleElement>()->radius() < kDegenerateLength;
        case Kind::rectBoundsShape: {
            const auto* e = as<RectBoundsShapeElement>();
            return e->leftTop.distanceTo(e->rightBottom) < kDegenerateLength;
        }
        case Kind::image: {
            const Rect r = as<ImageElement>()->rect();
            // An image whose rectangle has no area or is inverted counts as degenerate.
            return r.left >= r.right || r.top >= r.bottom;
        }
    }
    // A kind outside the enum counts as degenerate.
    return true;
}

QString SketchElement::toString() const {
    // A closed line prints as "SketchElement.line(closed: true, dashed: false, strokeWidth: 2.0,
    // start: Offset(0.0, 0.0), end: Offset(5.0, 0.0))".
    const QString head = QStringLiteral("SketchElement.") + kindName(kind()) + QStringLiteral("(closed: ") +
                         boolText(closed()) + QStringLiteral(", ");
    QString body;
    switch (kind()) {
        case Kind::stroke: {
            const auto* e = as<StrokeElement>();
            body = QStringLiteral("simulatePressure: ") + boolText(e->simulatePressure) +
                   QStringLiteral(", points: ") + listText(e->points);
            break;
        }
        case Kind::eraser: {
            const auto* e = as<EraserElement>();
            body =
                QStringLiteral("size: ") + num(e->size) + QStringLiteral(", points: ") + listText(e->points);
            break;
        }
        case Kind::line: {
            const auto* e = as<LineElement>();
            body = QStringLiteral("dashed: ") + boolText(e->dashed) + QStringLiteral(", strokeWidth: ") +
                   num(e->strokeWidth) + QStringLiteral(", start: ") + e->start.toString() +
                   QStringLiteral(", end: ") + e->end.toString();
            break;
        }
        case Kind::circle: {
            const auto* e = as<CircleElement>();
            body = QStringLiteral("strokeWidth: ") + num(e->strokeWidth) + QStringLiteral(", center: ") +
                   e->center.toString() + QStringLiteral(", end: ") + e->end.toString();
            break;
        }
        case Kind::rectBoundsShape: {
            const auto* e = as<RectBoundsShapeElement>();
            body = QStringLiteral("fillStyle: ") + board::toString(e->fillStyle) +
                   QStringLiteral(", leftTop: ") + e->leftTop.toString() + QStringLiteral(", rightBottom: ") +
                   e->rightBottom.toString();
            break;
        }
        case Kind::image: {
            const auto* e = as<ImageElement>();
            // The image's rect() is printed, not dstRect, and fileName is printed without quotes.
            body = QStringLiteral("dstRect: ") + e->rect().toString() + QStringLiteral(", fileName: ") +
                   e->fileName;
            break;
        }
    }
    return head + body + QLatin1Char(')');
}

}  // namespace orvela::board
