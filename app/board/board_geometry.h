#pragma once
// Plain geometry values of the board: points and rectangles in board units (logical pixels,
// y grows downwards). Exact value equality, unlike QPointF/QRectF whose == is fuzzy, because
// elements built from them are compared and written back bit for bit.

#include <QPointF>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>

namespace orvela::board {

// The board is a strip as wide as the view and this many view heights tall.
inline constexpr double kStripScreens = 8;

struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    Point operator*(double s) const { return {x * s, y * s}; }
    [[nodiscard]] double distanceTo(const Point& o) const {
        const double dx = x - o.x, dy = y - o.y;
        return std::sqrt(dx * dx + dy * dy);
    }
    [[nodiscard]] QPointF toQPointF() const { return {x, y}; }
    // "Offset(1.0, 2.0)": one decimal, for log lines only.
    [[nodiscard]] QString toString() const;
};

// Left, top, right, bottom.
struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    bool operator==(const Rect&) const = default;

    // The smaller coordinates become left/top, the larger right/bottom.
    [[nodiscard]] static Rect fromPoints(const Point& a, const Point& b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    [[nodiscard]] static Rect fromCenter(const Point& c, double halfSide) {
        return {c.x - halfSide, c.y - halfSide, c.x + halfSide, c.y + halfSide};
    }
    [[nodiscard]] double width() const { return right - left; }
    [[nodiscard]] double height() const { return bottom - top; }
    [[nodiscard]] Rect inflated(double d) const { return {left - d, top - d, right + d, bottom + d}; }
    // Touching edges do not overlap.
    [[nodiscard]] bool overlaps(const Rect& o) const {
        return !(right <= o.left || o.right <= left || bottom <= o.top || o.bottom <= top);
    }
    [[nodiscard]] Rect united(const Rect& o) const {
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    [[nodiscard]] QRectF toQRectF() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }
    // "Rect.fromLTRB(1.0, 2.0, 3.0, 4.0)", for log lines only.
    [[nodiscard]] QString toString() const;
};

}  // namespace orvela::board
