/*
 * Checks plain element values: their bounds, when they count as degenerate, their text form, exact
 * equality, and the numeric codes of fill styles. Each test runs a table of cases through one
 * accessor and names the failing case.
 */
#include "app/board/sketch_element.h"

#include <gtest/gtest.h>

namespace orvela::board {
namespace {

TEST(SketchElementTest, Bounds) {
    struct Case {
        const char* name;
        SketchElement element;
        Rect bounds;
    };
    // The stroke points span x 100–200 and y 50–60, and a margin of 10 gives (90, 40, 210, 70).
    // The eraser of size 30 grows by 15, and the line of width 4 grows by 2. The circle's radius
    // is the length of (3, 4), which is 5; half its width brings it to 6 around the centre. The
    // picture's rectangle is left, top, width, height.
    const Case cases[] = {
        {"stroke has a fixed margin of 10",
         StrokeElement{.points = {{100, 50, 0.5}, {200, 60, 1.0}, {150, 55, {}}}},
         {90, 40, 210, 70}},
        {"empty stroke", StrokeElement{}, {0, 0, 0, 0}},
        {"eraser grows by half its size",
         EraserElement{.size = 30, .points = {{10, 20}, {40, 10}}},
         {-5, -5, 55, 35}},
        {"empty eraser", EraserElement{}, {0, 0, 0, 0}},
        {"line grows by half its width",
         LineElement{.strokeWidth = 4, .start = {300, 40}, .end = {40, 80}},
         {38, 38, 302, 82}},
        {"circle square includes the ring",
         CircleElement{.strokeWidth = 2, .center = {100, 100}, .end = {103, 104}},
         {94, 94, 106, 106}},
        {"guide from its two corners",
         RectBoundsShapeElement{.leftTop = {200, 300}, .rightBottom = {72, 172}},
         {72, 172, 200, 300}},
        {"picture is its rectangle", ImageElement{.dstRect = QRectF(10, 20, 300, 200)}, {10, 20, 310, 220}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.element.bounds(), c.bounds) << c.name;
}

TEST(SketchElementTest, Degenerate) {
    struct Case {
        SketchElement element;
        bool degenerate;
    };
    const Case cases[] = {
        {StrokeElement{}, true},
        {StrokeElement{.points = {{1, 1, 1.0}}}, false},
        {EraserElement{}, true},
        {EraserElement{.points = {{1, 1}}}, false},
        {LineElement{.start = {5, 5}, .end = {5, 5}}, true},
        {LineElement{.start = {5, 5}, .end = {5, 5 + 1e-8}}, false},
        {CircleElement{.center = {5, 5}, .end = {5 + 1e-10, 5}}, true},
        {CircleElement{.center = {5, 5}, .end = {6, 5}}, false},
        {RectBoundsShapeElement{.leftTop = {3, 3}, .rightBottom = {3, 3}}, true},
        {RectBoundsShapeElement{.leftTop = {3, 3}, .rightBottom = {3, 4}}, false},
        {ImageElement{.dstRect = QRectF(0, 0, 0, 10)}, true},
        {ImageElement{.dstRect = QRectF(0, 0, 10, -1)}, true},
        {ImageElement{.dstRect = QRectF(0, 0, 10, 10)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.element.isDegenerate(), c.degenerate) << c.element.toString().toStdString();
}

TEST(SketchElementTest, TextForms) {
    // The text forms print every double with a fractional part and a missing pressure as null.
    // They print defaults such as width 2.0 and eraser size 30.0, and give a picture rectangle by
    // its right and bottom edges.
    EXPECT_EQ(
        SketchElement(
            StrokeElement{.closed = true, .simulatePressure = true, .points = {{1, 2.5, 0.5}, {3, 4, {}}}})
            .toString(),
        QStringLiteral(
            "SketchElement.stroke(closed: true, simulatePressure: true, points: [InkPoint(x: 1.0, y: "
            "2.5, pressure: 0.5), InkPoint(x: 3.0, y: 4.0, pressure: null)])"));
    EXPECT_EQ(
        SketchElement(LineElement{.dashed = true, .start = {0, 0}, .end = {10, 20}}).toString(),
        QStringLiteral("SketchElement.line(closed: false, dashed: true, strokeWidth: 2.0, start: Offset(0.0, "
                       "0.0), end: Offset(10.0, 20.0))"));
    EXPECT_EQ(SketchElement(RectBoundsShapeElement{
                                .fillStyle = FillStyle::fourlines, .leftTop = {1, 2}, .rightBottom = {3, 4}})
                  .toString(),
              QStringLiteral(
                  "SketchElement.rectBoundsShape(closed: false, fillStyle: FillStyle.fourlines, leftTop: "
                  "Offset(1.0, 2.0), rightBottom: Offset(3.0, 4.0))"));
    EXPECT_EQ(
        SketchElement(ImageElement{.closed = true, .dstRect = QRectF(10, 20, 300, 200), .fileName = "a.png"})
            .toString(),
        QStringLiteral("SketchElement.image(closed: true, dstRect: Rect.fromLTRB(10.0, 20.0, 310.0, 220.0), "
                       "fileName: a.png)"));
    EXPECT_EQ(SketchElement(EraserElement{.points = {{1, 2}}}).toString(),
              QStringLiteral("SketchElement.eraser(closed: false, size: 30.0, points: [Offset(1.0, 2.0)])"));
    EXPECT_EQ(
        SketchElement(CircleElement{.center = {1, 2}, .end = {3, 4}}).toString(),
        QStringLiteral("SketchElement.circle(closed: false, strokeWidth: 2.0, center: Offset(1.0, 2.0), end: "
                       "Offset(3.0, 4.0))"));
}

// Equality compares every double exactly and tells an unknown pressure from 0.5. It separates a
// default line from a default circle. withClosed returns a changed copy, so toggling twice gives
// back an equal value.
TEST(SketchElementTest, ValueEqualityIsExact) {
    const SketchElement a = ImageElement{.dstRect = QRectF(10, 20, 300, 200), .fileName = "a.png"};
    EXPECT_EQ(a, SketchElement(ImageElement{.dstRect = QRectF(10, 20, 300, 200), .fileName = "a.png"}));
    // QRectF's own == would call these equal.
    EXPECT_NE(a,
              SketchElement(ImageElement{.dstRect = QRectF(10, 20, 300 + 1e-12, 200), .fileName = "a.png"}));
    EXPECT_NE(SketchElement(StrokeElement{.points = {{1, 1, {}}}}),
              SketchElement(StrokeElement{.points = {{1, 1, 0.5}}}));
    EXPECT_NE(SketchElement(LineElement{}), SketchElement(CircleElement{}));
    EXPECT_EQ(a.withClosed(true).closed(), true);
    EXPECT_EQ(a.withClosed(true).withClosed(false), a);
}

// These are the codes written to files for a fill style, as the snapshot tests show, so they must
// not change; code 0 maps to no style.
TEST(SketchElementTest, FillStyleCodesAreStable) {
    EXPECT_EQ(fillStyleCode(FillStyle::hanziGrid), 1);
    EXPECT_EQ(fillStyleCode(FillStyle::fourlines), 2);
    EXPECT_EQ(fillStyleFromCode(2), FillStyle::fourlines);
    EXPECT_EQ(fillStyleFromCode(0), std::nullopt);
    EXPECT_EQ(toString(FillStyle::hanziGrid), QStringLiteral("FillStyle.hanziGrid"));
}

}  // namespace
}  // namespace orvela::board
