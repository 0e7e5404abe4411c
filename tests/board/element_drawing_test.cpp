/*
 * Checks how board elements are shaped, hit-tested and painted, and how their runtimes behave
 * while being drawn and once closed. Writing guides snap to whole units on close. The overlap
 * predicates for circles, lines, strokes, guides and pictures accept a small band past the ink.
 * Dashed lines split into an odd count of equal pieces. Painting into a white 200 × 200 canvas is
 * checked pixel by pixel. Each runtime is built from an element, fed drag, point or segment calls,
 * then closed; after that it ignores updates and element() returns the stored form.
 */
#include "app/board/element_drawing.h"
#include "app/board/element_runtime.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace orvela::board {
namespace {

// Starts a guide runtime with both corners on from, drags the second corner to to, then closes it.
// The returned element is the snapped form that close() stores, not the raw drag rectangle.
RectBoundsShapeElement guideAfterDrag(FillStyle style, Point from, Point to) {
    RectBoundsShapeRuntime runtime(
        RectBoundsShapeElement{.fillStyle = style, .leftTop = from, .rightBottom = from});
    runtime.dragTo(to);
    runtime.close();
    return *runtime.element().as<RectBoundsShapeElement>();
}

TEST(WritingGuideTest, SnapsToWholeCellsOnClose) {
    struct Case {
        const char* name;
        FillStyle style;
        Point from, to;
        Point leftTop, rightBottom;
        bool degenerate;
    };
    // The expected corners imply a hanzi cell of 64 and a four-line row of 84. A 150 × 140 drag
    // holds 2 × 2 cells, giving 128 × 128. A 300-high drag holds 3 rows, giving 252, and keeps its
    // width of 400. A drag 60 wide or 63 high holds no whole unit, so both corners fall back to
    // from. A drag from (300, 300) to (150, 160) is first ordered to start at (150, 160).
    const Case cases[] = {
        {"hanzi 150 × 140 → 128 × 128",
         FillStyle::hanziGrid,
         {100, 100},
         {250, 240},
         {100, 100},
         {228, 228},
         false},
        {"hanzi without a whole column is dropped",
         FillStyle::hanziGrid,
         {100, 100},
         {160, 300},
         {100, 100},
         {100, 100},
         true},
        {"four lines 300 tall → 3 rows, 252 tall",
         FillStyle::fourlines,
         {10, 20},
         {410, 320},
         {10, 20},
         {410, 272},
         false},
        {"four lines too low is dropped",
         FillStyle::fourlines,
         {10, 20},
         {410, 83},
         {10, 20},
         {10, 20},
         true},
        {"dragged from bottom-right snaps from top-left",
         FillStyle::hanziGrid,
         {300, 300},
         {150, 160},
         {150, 160},
         {278, 288},
         false},
    };
    for (const Case& c : cases) {
        const auto e = guideAfterDrag(c.style, c.from, c.to);
        EXPECT_TRUE(e.closed) << c.name;
        EXPECT_EQ(e.leftTop, c.leftTop) << c.name;
        EXPECT_EQ(e.rightBottom, c.rightBottom) << c.name;
        // A guide dropped for lack of a whole unit ends with equal corners, which the element
        // reports as degenerate.
        EXPECT_EQ(SketchElement(e).isDegenerate(), c.degenerate) << c.name;
    }
    // over() counts units in a rectangle without snapping it: 150 / 64 and 140 / 64 both give 2
    // cells, and 300 / 84 gives 3 rows.
    const auto g = WritingGuide::over({0, 0, 150, 140});
    EXPECT_EQ(g.cellCols, 2);
    EXPECT_EQ(g.cellRows, 2);
    EXPECT_EQ(WritingGuide::over({0, 0, 10, 300}).lineRows, 3);
}

// The circle has radius 200 and a ring 2 wide, so its ink lies 199 to 201 from the centre. A box
// from 450 to 550 reaches at most about 71 from the centre, so it sits in the hole. The last two
// boxes start 1.5 and 0.5 past the outer edge at 201, so the accepted band beyond the ink is at
// least 0.5 and under 1.5.
TEST(OverlapTest, CircleRingAndItsHole) {
    const CircleElement circle{.strokeWidth = 2, .center = {500, 500}, .end = {700, 500}};
    EXPECT_FALSE(circleOverlaps(circle, {450, 450, 550, 550})) << "inside the hole";
    EXPECT_TRUE(circleOverlaps(circle, {650, 450, 750, 550})) << "across the ring";
    EXPECT_TRUE(circleOverlaps(circle, {0, 0, 1000, 1000})) << "around it all";
    EXPECT_FALSE(circleOverlaps(circle, {702.5, 500, 800, 600})) << "outside, beyond the margin";
    EXPECT_TRUE(circleOverlaps(circle, {701.5, 500, 800, 600})) << "outside, within the margin";
    // A ring wider than its circle has no hole: the centre is ink.
    const CircleElement blob{.strokeWidth = 10, .center = {0, 0}, .end = {2, 0}};
    // Half the width, 5, exceeds the radius of 2, so the inner edge would be negative and a tiny
    // box on the centre meets ink.
    EXPECT_TRUE(circleOverlaps(blob, {-0.5, -0.5, 0.5, 0.5}));
}

// The segment runs from (0, 0) to (100, 100). The box at (101, 101) has its corner about 1.41 from
// the end point and counts; at (102, 102) the distance is about 2.83 and it does not. The box (60,
// 0)–(100, 30) stays about 21 from the diagonal.
TEST(OverlapTest, LineSegmentAgainstGrownRectangle) {
    const LineElement line{.start = {0, 0}, .end = {100, 100}};
    EXPECT_TRUE(lineOverlaps(line, {40, 40, 60, 60}));
    EXPECT_TRUE(lineOverlaps(line, {101, 101, 200, 200})) << "corner within the grown edge";
    EXPECT_FALSE(lineOverlaps(line, {60, 0, 100, 30}));
    EXPECT_FALSE(lineOverlaps(line, {102, 102, 200, 200}));
    // A zero-length line still counts as ink at its single point.
    EXPECT_TRUE(lineOverlaps(LineElement{.start = {5, 5}, .end = {5, 5}}, {0, 0, 10, 10}));
    // The two-rectangle strokeOverlaps meets a box 0.5 away but not one 1 away. A guide meets a
    // box 1.5 away. A picture misses a box 1 away.
    EXPECT_TRUE(strokeOverlaps({0, 0, 10, 10}, {10.5, 0, 20, 10}));
    EXPECT_FALSE(strokeOverlaps({0, 0, 10, 10}, {11, 0, 20, 10}));
    EXPECT_TRUE(writingGuideOverlaps(RectBoundsShapeElement{.leftTop = {0, 0}, .rightBottom = {64, 64}},
                                     {65.5, 0, 70, 5}));
    EXPECT_FALSE(pictureOverlaps(ImageElement{.dstRect = QRectF(0, 0, 10, 10)}, {11, 0, 20, 10}));
}

// The line is 50 long and splits into 6 dashes and 5 gaps, 11 equal pieces of 50 / 11 ≈ 4.545. So
// the first dash ends at 10 + 50 / 11 and the last at exactly 60. Each dash adds one move and one
// line element, hence 12 elements.
TEST(LinePathTest, DashedLineHasAnOddNumberOfPiecesStartingAndEndingWithADash) {
    const LineElement line{.dashed = true, .start = {10, 20}, .end = {60, 20}};
    const QPainterPath path = linePath(line);
    int dashes = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).isMoveTo())
            ++dashes;
    EXPECT_EQ(dashes, 6);
    EXPECT_EQ(path.elementCount(), 12);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(10, 20));
    EXPECT_NEAR(path.elementAt(1).x, 10 + 50.0 / 11, 1e-9);
    EXPECT_NEAR(path.elementAt(11).x, 60, 1e-9);

    EXPECT_EQ(linePath(LineElement{.dashed = true, .start = {0, 0}, .end = {9, 0}}).elementCount(), 2)
        << "drawn solid";
    EXPECT_EQ(linePath(LineElement{.start = {0, 0}, .end = {500, 0}}).elementCount(), 2);
}

// Premultiplied ARGB filled white, so any untouched pixel reads back as (255, 255, 255).
QImage canvas() {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

TEST(ElementDrawingTest, OpenPictureShowsFrameAndHandlesClosedShowsNeither) {
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(QColor(0, 0, 255));
    // The 10 × 10 blue picture is stretched over x 50–150 and y 50–130.
    ImageRuntime runtime(ImageElement{.dstRect = QRectF(50, 50, 100, 80), .fileName = "p.png"}, picture);

    QImage open = canvas();
    {
        // The painter lives in its own block so that it ends, finishing its painting, before
        // pixels are read.
        QPainter painter(&open);
        runtime.draw(painter);
    }
    // While open, the runtime draws a red frame on the rectangle and a handle centred on the top
    // edge at x 100. The handle reaches above the frame: its outline is at y 44 and its white fill
    // at y 46.
    EXPECT_EQ(open.pixelColor(70, 50), QColor(255, 0, 0)) << "frame on the top edge";
    EXPECT_EQ(open.pixelColor(100, 44), QColor(255, 0, 0)) << "top handle outline";
    EXPECT_EQ(open.pixelColor(100, 46), QColor(255, 255, 255)) << "top handle fill";
    EXPECT_EQ(open.pixelColor(100, 90), QColor(0, 0, 255)) << "picture";

    runtime.close();
    QImage closed = canvas();
    {
        QPainter painter(&closed);
        runtime.draw(painter);
    }
    // Once closed, neither frame nor handle is drawn, and the row at y 51, just inside the top
    // edge, is picture.
    EXPECT_EQ(closed.pixelColor(100, 46), QColor(255, 255, 255)) << "no handle: background";
    EXPECT_EQ(closed.pixelColor(100, 44), QColor(255, 255, 255));
    EXPECT_EQ(closed.pixelColor(100, 51), QColor(0, 0, 255));
}

TEST(ElementDrawingTest, RingIsFilledEvenOdd) {
    // The ring has radius 60 and width 6, so (160, 100) lies on the ink and the centre (100, 100)
    // lies in the hole. The hole stays white because the shape is filled with the even-odd rule.
    CircleRuntime circle(CircleElement{.strokeWidth = 6, .center = {100, 100}, .end = {100, 100}});
    circle.setEnd({160, 100});
    circle.close();
    QImage image = canvas();
    {
        QPainter painter(&image);
        circle.draw(painter);
    }
    EXPECT_EQ(image.pixelColor(160, 100), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(100, 100), QColor(255, 255, 255)) << "the hole";
    // After close() the end stays (160, 100).
    circle.setEnd({300, 300});
    EXPECT_EQ(circle.element().as<CircleElement>()->end, (Point{160, 100}))
        << "a closed runtime ignores updates";
}

TEST(ElementDrawingTest, StrokeIsFilledInk) {
    // One starting point plus 20 added gives 21 points from (50, 50) to (150, 90), all on y = 50 +
    // 0.4 (x − 50). So (100, 70) is point 10 on the ink, and (100, 80) lies 10 below it.
    StrokeRuntime stroke(StrokeElement{.simulatePressure = true, .points = {{50, 50, 1.0}}});
    for (int i = 1; i <= 20; ++i) stroke.addPoint({50.0 + i * 5, 50.0 + i * 2, 1.0});
    stroke.close();
    EXPECT_EQ(stroke.element().as<StrokeElement>()->points.size(), 21);
    EXPECT_TRUE(stroke.options().isComplete);
    QImage image = canvas();
    {
        QPainter painter(&image);
        stroke.draw(painter);
    }
    EXPECT_EQ(image.pixelColor(100, 70), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(100, 80), QColor(255, 255, 255));
    // The points span x 50–150 and y 50–90; the fixed margin of 10 gives (40, 40, 160, 100).
    EXPECT_EQ(stroke.bounds(), (Rect{40, 40, 160, 100}));
}

// Compares two paths element by element with exact equality on type and coordinates, so any change
// in how an outline is computed shows up.
bool samePath(const QPainterPath& a, const QPainterPath& b) {
    if (a.elementCount() != b.elementCount())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const auto e = a.elementAt(i), f = b.elementAt(i);
        if (e.type != f.type || e.x != f.x || e.y != f.y)
            return false;
    }
    return true;
}

// Runs for both pressure settings. After every added point, the live path must equal the outline
// of all points so far built with forStroke(simulate, false); after close() it must use
// forStroke(simulate, true). The points wind outwards with radius 40 + i, and pressure rises from
// 0.305 to 0.895. The bounds must match those of a plain element holding the same points.
TEST(ElementRuntimeTest, AStrokeBeingDrawnHasTheOutlineOfItsPointsSoFar) {
    for (const bool simulate : {true, false}) {
        QList<InkPoint> points = {{300, 200, 0.4}};
        StrokeRuntime stroke(StrokeElement{.simulatePressure = simulate, .points = points});
        for (int i = 1; i < 120; ++i) {
            const InkPoint p{300 + std::cos(i * 0.2) * (40 + i), 200 + std::sin(i * 0.2) * (40 + i),
                             0.3 + 0.005 * i};
            points.append(p);
            stroke.addPoint(p);
            ASSERT_TRUE(samePath(
                stroke.path(),
                strokeOutlinePath(strokeOutline(points, StrokeOutlineOptions::forStroke(simulate, false)))))
                << simulate << " " << i;
            ASSERT_EQ(stroke.bounds(), SketchElement(StrokeElement{.points = points}).bounds()) << i;
        }
        stroke.close();
        EXPECT_TRUE(samePath(stroke.path(), strokeOutlinePath(strokeOutline(
                                                points, StrokeOutlineOptions::forStroke(simulate, true)))));
        EXPECT_EQ(stroke.bounds(), SketchElement(StrokeElement{.points = points}).bounds());
    }
}

// Whether a finished stroke meets a rectangle is the filled outline's answer, found faster:
// long and looping strokes against blocks of tiles of several sizes, and small rectangles
// near the ink.
TEST(OverlapTest, AFinishedStrokeMeetsWhatItsFilledOutlineMeets) {
    // Builds a closed, pressure-simulated stroke from count points taken from a generator.
    const auto stroke = [](auto&& at, int count) {
        StrokeElement e{.closed = true, .simulatePressure = true};
        for (int i = 0; i < count; ++i) e.points.append(at(i));
        return e;
    };
    const std::pair<const char*, StrokeElement> strokes[] = {
        {"diagonal", stroke(
                         [](int i) {
                             return InkPoint{i * 7.0, i * 5.0, 1.0};
                         },
                         400)},
        {"loop", stroke(
                     [](int i) {
                         return InkPoint{600 + 400 * std::cos(i * 0.02), 600 + 400 * std::sin(i * 0.02), 1.0};
                     },
                     330)},
        {"spiral", stroke(
                       [](int i) {
                           return InkPoint{700 + i * std::cos(i * 0.05), 700 + i * std::sin(i * 0.05), 0.5};
                       },
                       700)},
        {"zigzag", stroke(
                       [](int i) {
                           // In runs of 20 points, y climbs from 100 to 670, then the next run
                           // falls from 700 to 130, alternating, while x advances by 4 each point.
                           return InkPoint{100 + i * 4.0,
                                           (i / 20) % 2 == 0 ? 100 + i % 20 * 30.0 : 700 - i % 20 * 30.0,
                                           1.0};
                       },
                       300)},
        {"dot", stroke(
                    [](int) {
                        // Three identical points make a stroke with no length.
                        return InkPoint{513, 257, 1.0};
                    },
                    3)},
    };
    for (const auto& [name, element] : strokes) {
        StrokeRuntime runtime(element);
        std::vector<Rect> rects;
        // Tiles 256, 512 or 1024 wide and 256 or 512 high, stepped by 256 from −512 for x below
        // 3200 and y below 2400. That is 15 × 12 origins for each of the 6 sizes, 1080 tiles in
        // all.
        for (const double w : {256.0, 512.0, 1024.0}) {
            for (const double h : {256.0, 512.0}) {
                for (double x = -512; x < 3200; x += 256)
                    for (double y = -512; y < 2400; y += 256) rects.push_back({x, y, x + w, y + h});
            }
        }
        // Around each point, squares of side 0.5, 3 and 40 are centred on the point and on the
        // point offset by (2.5, −1.5), probing the edge of the ink.
        for (const InkPoint& p : element.points) {
            for (const double side : {0.5, 3.0, 40.0}) {
                rects.push_back(Rect::fromCenter(p.point(), side));
                rects.push_back(Rect::fromCenter(p.point() + Point{2.5, -1.5}, side));
            }
        }
        int meeting = 0;
        for (const Rect& r : rects) {
            // The reference tests the rectangle against the bounds and the filled outline path;
            // overlaps() must give the same answer for every rectangle.
            const bool expected = strokeOverlaps(runtime.bounds(), runtime.path(), r);
            ASSERT_EQ(runtime.overlaps(r), expected) << name << " " << r.toString().toStdString();
            meeting += expected;
        }
        // At least one rectangle must meet the stroke, so the agreement cannot come from both
        // sides always answering false.
        EXPECT_GT(meeting, 0) << name;
    }
}

TEST(ElementRuntimeTest, EraserSegmentsAndClose) {
    // An eraser of size 30 at (10, 10) starts with one segment, its square grown by 15 to (−5, −5,
    // 25, 25).
    EraserRuntime eraser(EraserElement{.size = 30, .points = {{10, 10}}});
    ASSERT_EQ(eraser.segments().size(), 1u);
    EXPECT_EQ(eraser.segments()[0].bounds(), (Rect{-5, -5, 25, 25}));
    ASSERT_NE(eraser.addSegmentTo({50, 10}), nullptr);
    eraser.close();
    const auto* e = eraser.element().as<EraserElement>();
    EXPECT_TRUE(e->closed);
    // The stored points begin with (10, 10) twice, followed by the added point.
    EXPECT_EQ(e->points, (QList<Point>{{10, 10}, {10, 10}, {50, 10}}));
    // A closed eraser takes no new segment and refuses overlap queries with std::logic_error.
    EXPECT_EQ(eraser.addSegmentTo({90, 10}), nullptr);
    EXPECT_THROW((void)eraser.overlaps({0, 0, 1, 1}), std::logic_error);

    // Loaded closed, three points give two segments, one per consecutive pair. The second runs
    // from (10, 0) to (20, 0) with the default size 30, so it reaches 15 to either side: y 14 is
    // inside and y 16 outside.
    const EraserRuntime loaded(EraserElement{.closed = true, .points = {{0, 0}, {10, 0}, {20, 0}}});
    EXPECT_EQ(loaded.segments().size(), 2u);
    EXPECT_TRUE(loaded.segments()[1].path().contains(QPointF(15, 14)));
    EXPECT_FALSE(loaded.segments()[1].path().contains(QPointF(15, 16)));
    // The runtime constructed later gets the larger id.
    EXPECT_LT(eraser.runtimeId(), loaded.runtimeId());
}

// A guide snapped on close and read back from its two corners (a reload) keeps every cell and
// row, whatever its top; absurd rectangles count nothing or a bounded number.
TEST(WritingGuideTest, ReloadedGuideKeepsItsCellsWithAFractionalTop) {
    struct Case {
        FillStyle style;
        Point from, to;
    };
    const Case cases[] = {
        {FillStyle::hanziGrid, {10, 0.13}, {80, 70}},     {FillStyle::hanziGrid, {10, 0.26}, {140, 140}},
        {FillStyle::hanziGrid, {0.52, 0.65}, {300, 270}}, {FillStyle::fourlines, {10, 34.45}, {300, 100}},
        {FillStyle::fourlines, {10, 36.01}, {300, 140}},  {FillStyle::fourlines, {3.3, 7.7}, {300, 400}},
    };
    // For example, the first drag, 70 × 69.87, holds 1 × 1 cells and snaps to 64 × 64 from y 0.13.
    // The reloaded guide recounts from the corners 0.13 and 64.13 and must still find one cell.
    for (const Case& c : cases) {
        RectBoundsShapeRuntime drawn(
            RectBoundsShapeElement{.fillStyle = c.style, .leftTop = c.from, .rightBottom = c.from});
        drawn.dragTo(c.to);
        const WritingGuide before = drawn.guide();
        drawn.close();
        RectBoundsShapeRuntime reloaded(*drawn.element().as<RectBoundsShapeElement>());
        const WritingGuide after = reloaded.guide();
        if (c.style == FillStyle::hanziGrid) {
            EXPECT_EQ(after.cellRows, before.cellRows) << c.from.y;
            EXPECT_EQ(after.cellCols, before.cellCols) << c.from.y;
        } else {
            EXPECT_EQ(after.lineRows, before.lineRows) << c.from.y;
        }
    }
    // A NaN rectangle counts no units, and a rectangle 2e300 across is capped at kMaxUnits.
    const double nan = std::nan("");
    const WritingGuide none = WritingGuide::over({0, 0, nan, nan});
    EXPECT_EQ(std::tuple(none.cellRows, none.cellCols, none.lineRows), std::tuple(0, 0, 0));
    const WritingGuide huge = WritingGuide::over({-1e300, -1e300, 1e300, 1e300});
    EXPECT_EQ(huge.cellRows, WritingGuide::kMaxUnits);
    EXPECT_EQ(huge.lineRows, WritingGuide::kMaxUnits);
}

// A NaN or 1e300 length must still give a bounded path of at most 2^20 + 1 elements.
TEST(LinePathTest, AbsurdLengthsNeitherOverflowNorExplode) {
    for (const double far : {std::nan(""), 1e300}) {
        const QPainterPath path = linePath(LineElement{.dashed = true, .start = {0, 0}, .end = {far, 0}});
        EXPECT_LE(path.elementCount(), (1 << 20) + 1) << far;
    }
}

}  // namespace
}  // namespace orvela::board
