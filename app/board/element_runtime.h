#pragma once
// The live side of an element on the board: a runtime holds the current SketchElement plus
// what drawing it needs (outline, path, guide geometry, decoded picture), takes the updates of
// pointer input while it is open, and closes into its finished element. The layers and the
// controller own runtimes; these classes know nothing of either.
//
//   LineRuntime line(LineElement{.start = p, .end = p});
//   line.setEnd(q);  line.draw(painter);  line.close();
//
// Thread contract: UI thread (the global id counter is atomic, nothing else is shared).

#include "app/board/element_drawing.h"
#include "app/board/sketch_element.h"
#include "app/board/stroke_outline.h"
#include "app/board/writing_guide.h"

#include <QImage>
#include <QPainterPath>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace orvela::board {

class ElementRuntime {
public:
    virtual ~ElementRuntime() = default;
    ElementRuntime(const ElementRuntime&) = delete;
    ElementRuntime& operator=(const ElementRuntime&) = delete;

    // From one counter for the whole program; never reused while it runs.
    [[nodiscard]] std::int64_t runtimeId() const { return runtimeId_; }
    [[nodiscard]] const SketchElement& element() const { return element_; }
    [[nodiscard]] bool isOpen() const { return !element_.closed(); }

    [[nodiscard]] virtual Rect bounds() const { return element_.bounds(); }
    // Whether the finished element may leave ink in r (picks the tiles it is baked into).
    [[nodiscard]] virtual bool overlaps(const Rect& r) const = 0;
    // Finishes the element; a closed runtime ignores it.
    virtual void close() = 0;
    virtual void draw(QPainter& painter) const = 0;

protected:
    explicit ElementRuntime(SketchElement element);
    SketchElement element_;

private:
    std::int64_t runtimeId_;
};

class StrokeRuntime final : public ElementRuntime {
public:
    explicit StrokeRuntime(StrokeElement element);

    // Appends a point and brings the outline up to date: only its end is computed again.
    void addPoint(const InkPoint& point);
    [[nodiscard]] const QList<InkPoint>& points() const { return points_; }
    [[nodiscard]] const StrokeOutlineOptions& options() const { return options_; }
    [[nodiscard]] const QPainterPath& path() const { return path_; }

    // While drawing, the element still holds its first points; the bounds follow every point.
    [[nodiscard]] Rect bounds() const override;
    [[nodiscard]] bool overlaps(const Rect& r) const override;
    void close() override;
    void draw(QPainter& painter) const override;

private:
    void rebuild();

    QList<InkPoint> points_;
    StrokeOutlineOptions options_;
    StrokeOutliner outliner_;  // while open; a finished stroke lets its buffers go
    QPainterPath path_;
    mutable std::optional<Rect> bounds_;  // found again after a new point, when asked
    // A finished stroke's outline, and the boxes of the path's curves in pieces: a block that
    // none of them meets is skipped without going over the whole path.
    std::vector<Point> outline_;
    std::vector<Rect> pieceBoxes_;
};

class LineRuntime final : public ElementRuntime {
public:
    explicit LineRuntime(LineElement element);
    void setEnd(const Point& end);
    [[nodiscard]] const QPainterPath& path() const { return path_; }
    [[nodiscard]] bool overlaps(const Rect& r) const override;
    void close() override;
    void draw(QPainter& painter) const override;

private:
    [[nodiscard]] const LineElement& line() const { return *element_.as<LineElement>(); }
    QPainterPath path_;
};

class CircleRuntime final : public ElementRuntime {
public:
    explicit CircleRuntime(CircleElement element);
    void setEnd(const Point& end);
    [[nodiscard]] const QPainterPath& path() const { return path_; }
    [[nodiscard]] bool overlaps(const Rect& r) const override;
    void close() override;
    void draw(QPainter& painter) const override;

private:
    [[nodiscard]] const CircleElement& circle() const { return *element_.as<CircleElement>(); }
    QPainterPath path_;
};

// A writing guide. While dragged, only its working rectangle follows the pointer; the element
// changes once, when it is closed and snapped to whole cells.
class RectBoundsShapeRuntime final : public ElementRuntime {
public:
    explicit RectBoundsShapeRuntime(RectBoundsShapeElement element);
    void dragTo(const Point& corner);
    [[nodiscard]] const WritingGuide& guide() const { return guide_; }
    // The element's rectangle grown by 1.
    [[nodiscard]] Rect bounds() const override;
    [[nodiscard]] bool overlaps(const Rect& r) const override;
    void close() override;
    void draw(QPainter& painter) const override;

private:
    [[nodiscard]] const RectBoundsShapeElement& shape() const {
        return *element_.as<RectBoundsShapeElement>();
    }
    WritingGuide guide_;
};

// What a pointer on an open picture moves.
enum class ImageControlType { none, drag, topResize, rightResize, bottomResize, leftResize };
[[nodiscard]] QString toString(ImageControlType type);

class ImageRuntime final : public ElementRuntime {
public:
    ImageRuntime(ImageElement element, QImage picture);
    [[nodiscard]] const QImage& picture() const { return picture_; }
    [[nodiscard]] ImageControlType controlType() const { return controlType_; }
    void setControlType(ImageControlType type) { controlType_ = type; }
    // Moves or resizes an open picture.
    void setRect(const QRectF& dstRect);
    // Frees the decoded pixels (the layer does this when it is disposed).
    void releasePicture() { picture_ = QImage(); }
    [[nodiscard]] bool overlaps(const Rect& r) const override;
    void close() override;
    // Open: with its red frame and handles.
    void draw(QPainter& painter) const override;

private:
    [[nodiscard]] const ImageElement& image() const { return *element_.as<ImageElement>(); }
    QImage picture_;
    ImageControlType controlType_ = ImageControlType::none;
};

// A piece of an eraser track: two discs of the eraser's size joined by a band.
class EraserSegment {
public:
    EraserSegment(Point start, Point end, double width);
    [[nodiscard]] const Point& start() const { return start_; }
    [[nodiscard]] const Point& end() const { return end_; }
    [[nodiscard]] double width() const { return width_; }
    [[nodiscard]] const Rect& bounds() const { return bounds_; }
    // Filled non-zero.
    [[nodiscard]] const QPainterPath& path() const { return path_; }
    [[nodiscard]] bool overlaps(const Rect& r) const { return bounds_.overlaps(r); }

private:
    Point start_;
    Point end_;
    double width_;
    Rect bounds_;
    QPainterPath path_;
};

class EraserRuntime final : public ElementRuntime {
public:
    // One segment start→start for a single point, else one per pair of neighbouring points.
    explicit EraserRuntime(EraserElement element);
    // Appends a segment from the last segment's end; returns it (none when closed or empty).
    const EraserSegment* addSegmentTo(const Point& point);
    [[nodiscard]] const std::vector<EraserSegment>& segments() const { return segments_; }
    // Erasure is tested per segment; asking the runtime is a programming error (throws).
    [[nodiscard]] bool overlaps(const Rect& r) const override;
    void close() override;
    // The eraser's cursor: a translucent disc at the last segment's end.
    void draw(QPainter& painter) const override;

private:
    [[nodiscard]] const EraserElement& eraser() const { return *element_.as<EraserElement>(); }
    std::vector<EraserSegment> segments_;
};

}  // namespace orvela::board
