#pragma once
// The whiteboard's document: everything a child puts on the board is a SketchElement, kept in
// the order it was finished. Elements are immutable values; an edit replaces an element by a
// changed copy (the variant structs are aggregates, so copy one and set the fields).
//
//   SketchElement line = LineElement{.closed = true, .start = {40, 40}, .end = {300, 40}};
//   if (const auto* l = line.as<LineElement>()) use(l->end);
//
// Qt::Core only: no drawing here (see element_drawing.h). Thread contract: plain values,
// safe to copy to and read on any thread.

#include "app/board/board_geometry.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>
#include <variant>

namespace orvela::board {

// A point of a freehand stroke. A missing pressure means "unknown"; algorithms use 0.5 then.
struct InkPoint {
    double x = 0;
    double y = 0;
    std::optional<double> pressure;

    bool operator==(const InkPoint&) const = default;
    [[nodiscard]] Point point() const { return {x, y}; }
    [[nodiscard]] double pressureOr(double fallback) const { return pressure.value_or(fallback); }
    // "InkPoint(x: 1.0, y: 2.0, pressure: 0.5)"
    [[nodiscard]] QString toString() const;
};

// The writing guide of a rectBoundsShape. The codes are stored in snapshot files: never change them.
enum class FillStyle { hanziGrid, fourlines };

[[nodiscard]] int fillStyleCode(FillStyle style);
[[nodiscard]] std::optional<FillStyle> fillStyleFromCode(long long code);
// "FillStyle.hanziGrid"
[[nodiscard]] QString toString(FillStyle style);

inline constexpr double kDefaultEraserSize = 30;
inline constexpr double kDefaultStrokeWidth = 2;

struct StrokeElement {
    bool closed = false;
    bool simulatePressure = false;
    QList<InkPoint> points{};
    QString runtimeType = QStringLiteral("stroke");
    bool operator==(const StrokeElement&) const = default;
};

struct EraserElement {
    bool closed = false;
    double size = kDefaultEraserSize;
    QList<Point> points{};
    QString runtimeType = QStringLiteral("eraser");
    bool operator==(const EraserElement&) const = default;
};

struct LineElement {
    bool closed = false;
    bool dashed = false;
    double strokeWidth = kDefaultStrokeWidth;
    Point start{};
    Point end{};
    QString runtimeType = QStringLiteral("line");
    bool operator==(const LineElement&) const = default;
};

struct CircleElement {
    bool closed = false;
    double strokeWidth = kDefaultStrokeWidth;
    Point center{};
    Point end{};
    QString runtimeType = QStringLiteral("circle");
    [[nodiscard]] double radius() const { return center.distanceTo(end); }
    bool operator==(const CircleElement&) const = default;
};

struct RectBoundsShapeElement {
    bool closed = false;
    FillStyle fillStyle = FillStyle::hanziGrid;
    Point leftTop{};
    Point rightBottom{};
    QString runtimeType = QStringLiteral("rectBoundsShape");
    bool operator==(const RectBoundsShapeElement&) const = default;
};

struct ImageElement {
    bool closed = false;
    // Kept as left, top, width, height, the form the file stores, so that reading and writing
    // a snapshot gives back the same numbers (right − left would not always give the width back).
    QRectF dstRect{};
    QString fileName{};
    QString runtimeType = QStringLiteral("image");
    [[nodiscard]] Rect rect() const {
        return {dstRect.left(), dstRect.top(), dstRect.right(), dstRect.bottom()};
    }
    // Exact, unlike QRectF's fuzzy ==.
    bool operator==(const ImageElement& o) const;
};

class SketchElement {
public:
    enum class Kind { stroke, eraser, line, circle, rectBoundsShape, image };
    using Variant = std::variant<StrokeElement, EraserElement, LineElement, CircleElement,
                                 RectBoundsShapeElement, ImageElement>;

    SketchElement(StrokeElement e) : v_(std::move(e)) {}
    SketchElement(EraserElement e) : v_(std::move(e)) {}
    SketchElement(LineElement e) : v_(std::move(e)) {}
    SketchElement(CircleElement e) : v_(std::move(e)) {}
    SketchElement(RectBoundsShapeElement e) : v_(std::move(e)) {}
    SketchElement(ImageElement e) : v_(std::move(e)) {}

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }
    [[nodiscard]] const Variant& variant() const { return v_; }
    template <class T>
    [[nodiscard]] const T* as() const {
        return std::get_if<T>(&v_);
    }

    [[nodiscard]] bool closed() const;
    [[nodiscard]] const QString& runtimeType() const;
    [[nodiscard]] SketchElement withClosed(bool closed) const;

    // The bounding rectangle in board coordinates (strokes with a fixed margin of 10).
    [[nodiscard]] Rect bounds() const;
    // No visible extent: such an element is dropped when it is finished and never written.
    [[nodiscard]] bool isDegenerate() const;

    // "SketchElement.line(closed: true, dashed: false, …)", for log lines only.
    [[nodiscard]] QString toString() const;
    [[nodiscard]] static QString typeName() { return QStringLiteral("SketchElement"); }

    bool operator==(const SketchElement&) const = default;

private:
    Variant v_;
};

// The variant's name as the file writes it: "stroke", "eraser", …
[[nodiscard]] QString kindName(SketchElement::Kind kind);

}  // namespace orvela::board
