// The controller's tools, gestures and life cycle, driven with pointer events.
#include "app/board/board_controller.h"
#include "app/board/store_picture_files.h"
#include "tests/board/board_test_fixtures.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvela::board {
namespace {

using fixtures::at;
using fixtures::drag;
using fixtures::layerAt;

// Each test gets a fresh controller over a folder of picture files and a fake picker, sized to a
// 1000 × 700 viewport and enabled; commits counts every onCommit callback, and most tests check it
// to see exactly which actions the controller saves.
struct ControllerFixture : ::testing::Test {
    fixtures::FolderPictureFiles files;
    fixtures::FakePicker picker;
    // Members are built in declaration order, so files must stay declared above board, which is
    // constructed from it.
    BoardController board{files};
    int commits = 0;

    void SetUp() override {
        // The 700-unit viewport height drives the scroll arithmetic below: the strip offset is
        // scroll × 7 × 700, so a scroll of 0.5 gives 2450.
        board.setViewportSize({1000, 700});
        board.setOnCommit([this] { ++commits; });
        board.setEnabled(true);
        // Gives the picker the board so it can record whether the board was enabled while picking;
        // the insertion test expects that it was not.
        picker.board = &board;
    }
    // Looks up the runtime at index in layer layer and views its element as T; at() throws on a
    // bad index, so a missing element fails the test instead of reading past the end.
    template <class T>
    const T* element(std::size_t layer = 0, std::size_t index = 0) {
        return layerAt(board, layer).runtimes().at(index)->element().as<T>();
    }
    // Queues one picked image, encoded as PNG bytes under the given source path, and runs
    // insertImage to completion; the stored file name is generated, not taken from this path, as
    // the insertion test checks.
    Result<void> insert(QImage image, QString path = QStringLiteral("/home/u/photos.v2/cat.png")) {
        picker.next = PickedImage{path, fixtures::pngBytes(image)};
        return orvela::testing::run(board.insertImage(picker));
    }
    // dynamic_cast gives null when the current runtime is not a picture; callers use it only after
    // a successful insert.
    ImageRuntime* picture() { return dynamic_cast<ImageRuntime*>(board.currentRuntime()); }
};

TEST_F(ControllerFixture, SubUnitMovesAreIgnored) {
    board.setTool(BoardTool::solidLine);
    board.onPointerDown(at(100, 100));
    board.onPointerMove(at(110, 100));
    // Taken after the first accepted move, so the next move must leave it alone: going from (110,
    // 100) to (110.6, 100.6) is √0.72 ≈ 0.85 units.
    const int version = board.version();
    board.onPointerMove(at(110.6, 100.6));  // 0.85 units away
    EXPECT_EQ(board.version(), version);
    EXPECT_EQ(element<LineElement>()->end, (Point{110, 100}));
    board.onPointerMove(at(111, 100.5));  // 1.1 units from the last accepted point
    // Only this move bumps the version, so the smallest accepted step lies somewhere between 0.85
    // and 1.1 units.
    EXPECT_EQ(board.version(), version + 1);
}

// A press and release on the same spot leaves no element and removes the layer it created, yet the
// owner is still told to save once.
TEST_F(ControllerFixture, ZeroLengthLineIsDroppedWithItsLayerAndStillCommitted) {
    board.setTool(BoardTool::solidLine);
    board.onPointerDown(at(100, 100));
    board.onPointerUp(at(100, 100));
    EXPECT_TRUE(board.layers().empty());
    EXPECT_TRUE(board.isEmpty());
    EXPECT_EQ(commits, 1);
}

// Erasing needs ink to act on: no layer is created and nothing is committed.
TEST_F(ControllerFixture, EraserOnAnEmptyBoardCreatesNothing) {
    board.setTool(BoardTool::eraser);
    drag(board, {{10, 10}, {50, 50}});
    EXPECT_TRUE(board.layers().empty());
    EXPECT_EQ(commits, 0);
}

// Five tools, one drag each; the five elements end up in three layers, and collectElements still
// returns them in the order they were drawn.
TEST_F(ControllerFixture, ElementsGoToLayersOfTheirKindAndCollectInOrder) {
    board.setTool(BoardTool::solidLine);
    drag(board, {{10, 10}, {100, 10}});
    board.setTool(BoardTool::circle);
    drag(board, {{200, 200}, {230, 200}});
    board.setTool(BoardTool::hanziGrid);
    drag(board, {{10, 300}, {160, 440}});
    board.setTool(BoardTool::freehand);
    drag(board, {{10, 500}, {40, 520}, {80, 530}});
    board.setTool(BoardTool::eraser);
    drag(board, {{10, 500}, {30, 500}});

    ASSERT_EQ(board.layers().size(), 3u);
    EXPECT_EQ(board.layers()[0].kind(), LayerKind::tiled);
    EXPECT_EQ(board.layers()[1].kind(), LayerKind::eraserImmune);
    EXPECT_EQ(board.layers()[2].runtimes().size(), 2u);  // the stroke and the eraser
    const QList<SketchElement> elements = board.collectElements();
    ASSERT_EQ(elements.size(), 5);
    EXPECT_EQ(elements[0].kind(), SketchElement::Kind::line);
    // The grid drag spans 150 × 140 from (10, 300); 2 × 2 cells ending at (138, 428) means cells
    // of 64, with each side rounded down to 128.
    EXPECT_EQ(elements[2].as<RectBoundsShapeElement>()->rightBottom,
              (Point{138, 428}));  // snapped to 2 × 2 cells
    EXPECT_EQ(elements[3].as<StrokeElement>()->points.size(), 3);
    // The eraser's press point is recorded twice before the point of the move is added.
    EXPECT_EQ(elements[4].as<EraserElement>()->points, (QList<Point>{{10, 500}, {10, 500}, {30, 500}}));
    // One commit per finished element.
    EXPECT_EQ(commits, 5);
}

// Pointer 1 owns the gesture from its press; events from pointer 2 change nothing until pointer 1
// is released.
TEST_F(ControllerFixture, OnePointerAtATime) {
    board.setTool(BoardTool::solidLine);
    board.onPointerDown(at(10, 10, 1));
    board.onPointerDown(at(500, 500, 2));  // ignored
    board.onPointerMove(at(600, 600, 2));  // ignored
    board.onPointerMove(at(100, 10, 1));
    board.onPointerUp(at(600, 600, 2));  // ignored: the line stays open
    EXPECT_TRUE(board.currentRuntime()->isOpen());
    board.onPointerUp(at(100, 10, 1));
    ASSERT_EQ(board.collectElements().size(), 1);
    EXPECT_EQ(element<LineElement>()->end, (Point{100, 10}));
}

// Scrolling is clamped to 0..1 and signals changed on each call, but it is not a board change, so
// version stays 0.
TEST_F(ControllerFixture, ScrollIsClampedAndMovesTheStripOffset) {
    QSignalSpy spy(&board, &BoardController::changed);
    // Each pair is the value set and the value stored.
    for (auto [given, stored] : {std::pair{1.7, 1.0}, {-0.2, 0.0}, {0.5, 0.5}}) {
        board.setScrollPosition(given);
        EXPECT_EQ(board.scrollPosition(), stored);
    }
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(board.version(), 0);
    // The strip offset is −scroll × 7 × viewport height: −0.5 × 7 × 700 = −2450.
    EXPECT_EQ(board.boardOffset(), (Point{0, -0.5 * 7 * 700}));
    board.setTool(BoardTool::solidLine);
    drag(board, {{10, 10}, {100, 10}});
    // A line drawn at screen y 10 is stored at board y 2460, shifted by that offset.
    EXPECT_EQ(element<LineElement>()->start, (Point{10, 10 + 2450}));
}

// One device and setting per case; pressureMin equal to pressureMax marks a device that reports no
// real pressure.
struct PressureCase {
    bool pressureEnabled;
    double min, max;
    bool simulatePressure;
    double firstPressure, laterPressure;
};
class PressureRules : public ControllerFixture, public ::testing::WithParamInterface<PressureCase> {};

// No tool is set, so the controller's default tool must draw freehand strokes for
// element<StrokeElement> to find one.
TEST_P(PressureRules, PressureOnlyFromDevicesThatSenseIt) {
    const PressureCase c = GetParam();
    board.setPressureEnabled(c.pressureEnabled);
    board.onPointerDown(
        {.pointer = 1, .position = {10, 10}, .pressure = 0.3, .pressureMin = c.min, .pressureMax = c.max});
    board.onPointerMove(
        {.pointer = 1, .position = {20, 10}, .pressure = 0.7, .pressureMin = c.min, .pressureMax = c.max});
    board.onPointerUp({.pointer = 1, .position = {20, 10}});
    const auto* stroke = element<StrokeElement>();
    EXPECT_EQ(stroke->simulatePressure, c.simulatePressure);
    // Real pressure is kept only when the setting is on and the range is not degenerate; otherwise
    // the first point gets 1.0 and pressure is simulated.
    EXPECT_EQ(stroke->points[0].pressure, c.firstPressure);
    // With the setting off, the pen case still keeps the move's 0.7, while a mouse gets 1.0 on
    // every point whatever the setting.
    EXPECT_EQ(stroke->points[1].pressure, c.laterPressure);
}

INSTANTIATE_TEST_SUITE_P(Devices, PressureRules,
                         ::testing::Values(PressureCase{false, 0, 1, true, 1.0, 0.7},  // pen, pressure off
                                           PressureCase{true, 0, 1, false, 0.3, 0.7},  // pen, pressure on
                                           PressureCase{true, 1, 1, true, 1.0, 1.0},   // mouse
                                           PressureCase{false, 1, 1, true, 1.0, 1.0}));

// Turning the board off mid-line closes and commits the line but keeps the tool; input is ignored
// while it is off, and the press is forgotten, so the release after re-enabling commits nothing
// more.
TEST_F(ControllerFixture, DisablingClosesAndCommitsTheOpenElement) {
    board.setTool(BoardTool::solidLine);
    board.onPointerDown(at(10, 10));
    board.onPointerMove(at(100, 10));
    board.setEnabled(false);
    EXPECT_FALSE(board.currentRuntime()->isOpen());
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(board.tool(), BoardTool::solidLine);
    board.onPointerMove(at(200, 10));  // ignored while disabled
    EXPECT_EQ(element<LineElement>()->end, (Point{100, 10}));
    board.setEnabled(true);
    board.onPointerUp(at(200, 10));  // the pointer was forgotten
    EXPECT_EQ(commits, 1);
}

// ---- pictures ----

TEST_F(ControllerFixture, InsertedPictureIsCopiedNamedAndPlacedOpen) {
    // Half-way down the strip the offset is 2450, so the picture lands at (100, 2550).
    board.setScrollPosition(0.5);
    board.setTool(BoardTool::image);
    // The 1360 × 500 picture is placed at 680 × 250, half size with its shape kept; the smaller
    // pictures in other tests keep their pixel size.
    ASSERT_TRUE(insert(fixtures::solidImage(1360, 500, Qt::green)));
    // The picker saw a disabled board, and insertion re-enables it afterwards.
    EXPECT_FALSE(picker.boardEnabledWhilePicking);
    EXPECT_TRUE(board.enabled());
    const auto* image = element<ImageElement>();
    // The stored name is 13 digits, an underscore, 6 digits and .png, whatever the source file was
    // called.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{13}_\\d{6}\\.png$")).match(image->fileName).hasMatch())
        << image->fileName.toStdString();
    // Takes the six digits between the underscore and the dot, which must lie in 100000 .. 999998.
    const int n = image->fileName.section(QLatin1Char('_'), 1).section(QLatin1Char('.'), 0, 0).toInt();
    EXPECT_GE(n, 100000);
    EXPECT_LT(n, 999999);
    // The bytes were copied into the picture folder under the new name.
    EXPECT_TRUE(QFileInfo::exists(files.imagePath(image->fileName)));
    EXPECT_EQ(image->dstRect, QRectF(100, 100 + 0.5 * 7 * 700, 680, 250));
    // A new picture stays open for moving and resizing in an eraser-immune layer, and open
    // elements are not collected.
    EXPECT_FALSE(image->closed);
    EXPECT_EQ(board.layers().back().kind(), LayerKind::eraserImmune);
    EXPECT_TRUE(board.collectElements().isEmpty());  // open elements are not saved
}

// A picker that returns nothing is a cancel: the call still succeeds, and the tool goes back to
// the one chosen before image.
TEST_F(ControllerFixture, InsertionFailuresAndCancel) {
    board.setTool(BoardTool::circle);
    board.setTool(BoardTool::image);
    picker.next.reset();
    EXPECT_TRUE(orvela::testing::run(board.insertImage(picker)));
    EXPECT_EQ(board.tool(), BoardTool::circle);  // cancelled: back to the previous tool
    EXPECT_TRUE(board.enabled());

    // Bytes that do not decode make insertImage fail without leaving a layer behind, and the board
    // is enabled again.
    const Result<void> broken = insert(QImage(), QStringLiteral("/tmp/not-a-picture"));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(board.layers().empty());
    EXPECT_TRUE(board.enabled());  // the board stays usable
}

// Inserting again closes the first picture, which is the only commit; both sit in the first layer,
// and the second is still open.
TEST_F(ControllerFixture, InsertingASecondPictureClosesTheFirst) {
    board.setTool(BoardTool::image);
    ASSERT_TRUE(insert(fixtures::solidImage(200, 100, Qt::green)));
    ASSERT_TRUE(insert(fixtures::solidImage(200, 100, Qt::red)));
    EXPECT_EQ(commits, 1);
    ASSERT_EQ(layerAt(board, 0).runtimes().size(), 2u);
    EXPECT_FALSE(board.layers()[0].runtimes()[0]->isOpen());
    EXPECT_TRUE(board.layers()[0].runtimes()[1]->isOpen());
}

// The handle under the press decides the gesture; the picture's edges are at x 100 and 300 and at
// y 100 and 200.
struct GestureCase {
    const char* name;
    QPointF down;
    QPointF to;
    ImageControlType control;
    QRectF expected;  // the picture starts at (100, 100, 200, 100)
};
class PictureGestures : public ControllerFixture, public ::testing::WithParamInterface<GestureCase> {};

// Resizing keeps the 2:1 shape and holds the opposite edge: dragging the right edge from 300 to
// 400 gives 300 × 150, and dragging the left edge to 0 gives (0, 100, 300, 150). Results that
// would be 50 or 40 wide, or 45 tall, are refused and the rect stays as it was.
TEST_P(PictureGestures, MoveAndResizeWithinLimits) {
    const GestureCase c = GetParam();
    board.setTool(BoardTool::image);
    ASSERT_TRUE(insert(fixtures::solidImage(200, 100, Qt::green)));
    board.onPointerDown(at(c.down.x(), c.down.y()));
    // A press at (500, 500), outside the picture, selects no handle, and the rect stays put.
    EXPECT_EQ(picture()->controlType(), c.control);
    // Moves carry the delta as well as the position; the drag case moves the picture by (20, −10)
    // to (120, 90).
    board.onPointerMove({.pointer = 1, .position = c.to, .delta = c.to - c.down});
    board.onPointerUp(at(c.to.x(), c.to.y()));
    // A gesture never closes the picture; it is still open after the release.
    EXPECT_TRUE(picture()->isOpen());
    EXPECT_EQ(picture()->element().as<ImageElement>()->dstRect, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Handles, PictureGestures,
    ::testing::Values(
        GestureCase{"drag", {150, 150}, {170, 140}, ImageControlType::drag, {120, 90, 200, 100}},
        GestureCase{"none", {500, 500}, {520, 520}, ImageControlType::none, {100, 100, 200, 100}},
        GestureCase{"right", {300, 150}, {400, 150}, ImageControlType::rightResize, {100, 100, 300, 150}},
        GestureCase{
            "rightTooNarrow", {300, 150}, {150, 150}, ImageControlType::rightResize, {100, 100, 200, 100}},
        GestureCase{"top", {200, 100}, {200, 50}, ImageControlType::topResize, {100, 50, 300, 150}},
        GestureCase{"bottom", {200, 200}, {200, 250}, ImageControlType::bottomResize, {100, 100, 300, 150}},
        GestureCase{
            "bottomTooLow", {200, 200}, {200, 145}, ImageControlType::bottomResize, {100, 100, 200, 100}},
        GestureCase{"left", {100, 150}, {0, 150}, ImageControlType::leftResize, {0, 100, 300, 150}},
        GestureCase{
            "leftTooNarrow", {100, 150}, {260, 150}, ImageControlType::leftResize, {100, 100, 200, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// Choosing another tool leaves the picture open; the next press with that tool closes and commits
// the picture first, so it is collected before the line.
TEST_F(ControllerFixture, AnotherToolClosesThePictureOnItsNextPointerDown) {
    board.setTool(BoardTool::image);
    ASSERT_TRUE(insert(fixtures::solidImage(200, 100, Qt::green)));
    board.setTool(BoardTool::solidLine);
    EXPECT_TRUE(picture()->isOpen());  // choosing the tool alone does not close it
    EXPECT_EQ(commits, 0);
    drag(board, {{10, 600}, {100, 600}});
    EXPECT_EQ(commits, 2);  // the picture, then the line
    ASSERT_EQ(board.collectElements().size(), 2);
    EXPECT_EQ(board.collectElements()[0].kind(), SketchElement::Kind::image);
}

// Disabling closes and commits the open picture and puts back the tool chosen before image.
TEST_F(ControllerFixture, DisablingWithAnOpenPictureRestoresThePreviousTool) {
    board.setTool(BoardTool::dashedLine);
    board.setTool(BoardTool::image);
    ASSERT_TRUE(insert(fixtures::solidImage(200, 100, Qt::green)));
    board.setEnabled(false);
    EXPECT_EQ(board.tool(), BoardTool::dashedLine);
    EXPECT_FALSE(layerAt(board, 0).runtimes().at(0)->isOpen());
    EXPECT_EQ(commits, 1);
}

// ---- clear and load ----

TEST_F(ControllerFixture, ClearReleasesEverythingAndCommits) {
    // Clearing empties the layers, resets the scroll to 0 and is itself a commit, the second after
    // the line.
    board.setTool(BoardTool::solidLine);
    drag(board, {{10, 10}, {100, 10}});
    board.setScrollPosition(0.4);
    board.clear();
    EXPECT_TRUE(board.layers().empty());
    EXPECT_EQ(board.scrollPosition(), 0);
    EXPECT_EQ(commits, 2);
}

// A picture whose file cannot be read is dropped, while the other elements are replayed in their
// saved order into three layers.
TEST_F(ControllerFixture, LoadReplaysInOrderAndDropsUnreadablePictures) {
    files.put(QStringLiteral("a.png"), fixtures::solidImage(40, 40, Qt::red));
    const QList<SketchElement> saved{
        LineElement{.closed = true, .start = {0, 0}, .end = {10, 10}},
        ImageElement{
            .closed = true, .dstRect = QRectF(0, 0, 80, 80), .fileName = QStringLiteral("missing.png")},
        ImageElement{.closed = true, .dstRect = QRectF(0, 0, 80, 80), .fileName = QStringLiteral("a.png")},
        StrokeElement{.closed = true, .simulatePressure = true, .points = {{5, 5, 1.0}, {9, 9, 1.0}}},
        EraserElement{.closed = true, .points = {{5, 5}, {8, 8}}},
        CircleElement{.closed = true, .center = {50, 50}, .end = {60, 50}},
    };
    board.setEnabled(false);  // the owner loads a disabled board: no commit
    QSignalSpy spy(&board, &BoardController::changed);
    // load runs to completion without calling onCommit on the disabled board, and it signals
    // changed at least twice while it replays.
    orvela::testing::run(board.load(saved));
    EXPECT_EQ(commits, 0);
    // The expected list is the saved one without missing.png.
    QList<SketchElement> expected = saved;
    expected.removeAt(1);
    EXPECT_EQ(board.collectElements(), expected);
    EXPECT_EQ(board.layers().size(), 3u);
    EXPECT_GE(spy.count(), 2);
}

TEST_F(ControllerFixture, LoadFinishesElementsStoredOpen) {
    // A file may leave "closed" out; such an element must still be baked and kept.
    orvela::testing::run(board.load({LineElement{.closed = false, .start = {0, 0}, .end = {10, 10}},
                                     LineElement{.closed = false, .start = {0, 0}, .end = {0, 0}},
                                     CircleElement{.closed = true, .center = {50, 50}, .end = {60, 50}}}));
    // The open line is kept and closed, the open zero-length line is dropped like an empty drawn
    // line, and the circle stays: two elements.
    const QList<SketchElement> elements = board.collectElements();
    ASSERT_EQ(elements.size(), 2);
    EXPECT_TRUE(elements[0].closed());
    // Non-empty layer bounds show that the loaded line was baked into its layer.
    EXPECT_FALSE(layerAt(board, 0).bounds() == Rect{});
}

// With a real store, inserted pictures land in the images folder under the store's root; at scroll
// 0 a 30 × 20 picture is placed at (100, 100) at its own size.
TEST(StorePictures, TheControllerInsertsIntoTheStoresPictureFolder) {
    QTemporaryDir root;
    BoardStore store(root.path());
    StorePictureFiles pictures(store);
    BoardController board(pictures);
    board.setViewportSize({1000, 700});
    board.setEnabled(true);
    fixtures::FakePicker picker;
    picker.next =
        PickedImage{QStringLiteral("/x/y.png"), fixtures::pngBytes(fixtures::solidImage(30, 20, Qt::red))};
    ASSERT_TRUE(orvela::testing::run(board.insertImage(picker)));
    const auto* image = board.currentRuntime()->element().as<ImageElement>();
    EXPECT_TRUE(QFileInfo::exists(root.path() + QStringLiteral("/images/") + image->fileName));
    EXPECT_EQ(image->dstRect, QRectF(100, 100, 30, 20));
}

// Enums print as Type.value, and fromJson rejects a number where a boolean is expected rather than
// converting it.
TEST(BoardValues, TextAndJsonForms) {
    EXPECT_EQ(toString(BoardTool::dashedLine), QStringLiteral("BoardTool.dashedLine"));
    EXPECT_EQ(toString(ImageControlType::leftResize), QStringLiteral("ImageControlType.leftResize"));
    EXPECT_EQ(BoardFeatures{true}.toString(), QStringLiteral("BoardFeatures(imageSupported: true)"));
    EXPECT_EQ(BoardFeatures{false}.toJson(), QByteArray(R"({"imageSupported":false})"));
    EXPECT_EQ(BoardFeatures::fromJson(R"({"imageSupported": true})"), BoardFeatures{true});
    EXPECT_EQ(BoardFeatures::fromJson(R"({"imageSupported": 1})"), std::nullopt);
    // pngDataUrl puts the PNG data URL header in front of the base64 of the given bytes.
    EXPECT_EQ(pngDataUrl(QByteArray("\x89PNG", 4)), QStringLiteral("data:image/png;base64,iVBORw=="));
}

// NaN is ignored and the old position kept, whereas infinity is clamped like any other value above
// 1.
TEST_F(ControllerFixture, NotANumberLeavesTheScrollPositionWhereItWas) {
    board.setScrollPosition(0.25);
    board.setScrollPosition(std::nan(""));
    EXPECT_EQ(board.scrollPosition(), 0.25);
    board.setScrollPosition(std::numeric_limits<double>::infinity());
    EXPECT_EQ(board.scrollPosition(), 1.0);
}

// Each move is about 0.56 units long, below the step that line drawing ignores, yet forty of them
// must add up to (20, 10) and move the picture from (100, 100) to about (120, 110) without
// resizing it.
TEST_F(ControllerFixture, SlowPictureDragKeepsPaceWithThePointer) {
    board.setTool(BoardTool::image);
    ASSERT_TRUE(insert(fixtures::solidImage(200, 100, Qt::green)));
    board.onPointerDown(at(150, 150));
    // Forty moves of half a unit each, as a slow hand on a fine mouse reports them.
    QPointF last(150, 150);
    for (int i = 1; i <= 40; ++i) {
        const QPointF p(150 + 0.5 * i, 150 + 0.25 * i);
        board.onPointerMove({.pointer = 1, .position = p, .delta = p - last});
        last = p;
    }
    board.onPointerUp(at(last.x(), last.y()));
    const QRectF r = picture()->element().as<ImageElement>()->dstRect;
    EXPECT_NEAR(r.left(), 120, 1.0);
    EXPECT_NEAR(r.top(), 110, 1.0);
    EXPECT_EQ(r.size(), QSizeF(200, 100));
}

// A press from a pointer that is still down closes and commits its open line and starts a new one,
// so two lines are saved and the next drag still draws.
TEST_F(ControllerFixture, APointerWhoseReleaseWasLostDoesNotBlockInput) {
    constexpr int kPen = 2;
    board.setTool(BoardTool::solidLine);
    board.onPointerDown(at(10, 10, kPen));
    board.onPointerMove(at(100, 10, kPen));
    // No release: the pen left the tablet's range. It comes down again elsewhere.
    board.onPointerDown(at(10, 300, kPen));
    board.onPointerMove(at(100, 300, kPen));
    board.onPointerUp(at(100, 300, kPen));
    ASSERT_EQ(board.collectElements().size(), 2);
    EXPECT_EQ(commits, 2);
    // And the mouse draws next.
    drag(board, {{10, 500}, {100, 500}});
    EXPECT_EQ(board.collectElements().size(), 3);
}

// ---- undo and redo ----

using Kind = SketchElement::Kind;

// Each case makes its changes, plays its steps, and lists the element kinds expected in collected
// order.
struct HistoryCase {
    const char* name;
    void (*changes)(ControllerFixture&);
    const char* steps;  // 'u' undo, 'r' redo, 'l' a new line
    std::vector<Kind> expected;
};

class History : public ControllerFixture, public ::testing::WithParamInterface<HistoryCase> {};

// Draws a horizontal solid line from x 10 to 200 at height y, which is one commit.
void line(ControllerFixture& f, double y) {
    f.board.setTool(BoardTool::solidLine);
    drag(f.board, {{10, y}, {200, y}});
}

// Reduces elements to their kinds so that history results compare compactly.
std::vector<Kind> kinds(const QList<SketchElement>& elements) {
    std::vector<Kind> out;
    for (const SketchElement& e : elements) out.push_back(e.kind());
    return out;
}

TEST_P(History, UndoAndRedoStepThroughTheChangesOfThisSession) {
    const HistoryCase c = GetParam();
    c.changes(*this);
    for (const char* step = c.steps; *step; ++step) {
        const int before = commits;
        // Whether the step can act is read just before it; only a step that can act must save
        // exactly once, and a new line always saves.
        const bool could = *step == 'u' ? board.canUndo() : *step == 'r' ? board.canRedo() : true;
        if (*step == 'u') {
            board.undo();
        } else if (*step == 'r') {
            board.redo();
        } else {
            line(*this, 600);
        }
        // Every step that changes the board is saved like any change.
        EXPECT_EQ(commits, could ? before + 1 : before) << c.name << " at " << step;
    }
    EXPECT_EQ(kinds(board.collectElements()), c.expected) << c.name;
    // What is shown is what is collected: a fresh board loaded from it looks the same.
    BoardController fresh(files);
    fresh.setViewportSize({1000, 700});
    orvela::testing::run(fresh.load(board.collectElements()));
    const auto shown = orvela::testing::run(board.captureImage());
    const auto loaded = orvela::testing::run(fresh.captureImage());
    ASSERT_EQ(shown.has_value(), loaded.has_value()) << c.name;
    if (shown) {
        EXPECT_EQ(QImage::fromData(*shown, "PNG"), QImage::fromData(*loaded, "PNG")) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, History,
    ::testing::Values(
        HistoryCase{"strokeUndoneAndRedone",
                    [](ControllerFixture& f) {
                        f.board.setTool(BoardTool::freehand);
                        drag(f.board, {{10, 10}, {50, 50}, {90, 20}});
                    },
                    "ur",
                    {Kind::stroke}},
        HistoryCase{"twoShapesUndoneOneByOne",
                    [](ControllerFixture& f) {
                        line(f, 100);
                        f.board.setTool(BoardTool::circle);
                        drag(f.board, {{300, 300}, {340, 300}});
                    },
                    "uu",
                    {}},
        HistoryCase{"undoBeyondTheStartDoesNothing", [](ControllerFixture& f) { line(f, 100); }, "uuu", {}},
        HistoryCase{
            "redoWithoutUndoDoesNothing", [](ControllerFixture& f) { line(f, 100); }, "r", {Kind::line}},
        HistoryCase{"erasingUndone",
                    [](ControllerFixture& f) {
                        line(f, 100);
                        f.board.setTool(BoardTool::eraser);
                        // The eraser crosses the line at x 100, from y 60 to 140.
                        drag(f.board, {{100, 60}, {100, 140}});
                    },
                    "u",
                    {Kind::line}},
        HistoryCase{"clearUndone",
                    [](ControllerFixture& f) {
                        line(f, 100);
                        line(f, 200);
                        // The clear is a single step, so one undo brings both lines back.
                        f.board.clear();
                    },
                    "u",
                    {Kind::line, Kind::line}},
        HistoryCase{"guideUndoneAndRedone",
                    [](ControllerFixture& f) {
                        f.board.setTool(BoardTool::hanziGrid);
                        drag(f.board, {{10, 10}, {150, 150}});
                    },
                    "urur",
                    {Kind::rectBoundsShape}},
        HistoryCase{"openPictureIsFinishedThenUndone",
                    [](ControllerFixture& f) {
                        f.board.setTool(BoardTool::image);
                        // The picture is still open when the steps begin; a single undo leaves
                        // nothing collected.
                        ASSERT_TRUE(f.insert(fixtures::solidImage(200, 100, Qt::green)));
                    },
                    "u",
                    {}},
        HistoryCase{"pictureComesBackOnRedo",
                    [](ControllerFixture& f) {
                        f.board.setTool(BoardTool::image);
                        ASSERT_TRUE(f.insert(fixtures::solidImage(200, 100, Qt::green)));
                    },
                    "ur",
                    {Kind::image}},
        HistoryCase{
            "aNewChangeDropsWhatWasUndone", [](ControllerFixture& f) { line(f, 100); }, "ulr", {Kind::line}}),
    [](const auto& info) { return std::string(info.param.name); });

// After two undos and two redos, the picture is shown from its decoded pixels at 200 × 100, ahead
// of the line.
TEST_F(ControllerFixture, UndoneInkAndPicturesDrawAgainOnRedo) {
    board.setTool(BoardTool::image);
    ASSERT_TRUE(insert(fixtures::solidImage(200, 100, Qt::green)));
    line(*this, 400);
    board.undo();
    board.undo();
    EXPECT_TRUE(board.collectElements().isEmpty());
    board.redo();
    board.redo();
    const auto* image = dynamic_cast<ImageRuntime*>(board.layers().front().runtimes().front().get());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->picture().size(), QSize(200, 100)) << "drawn from its pixels, not dropped";
    EXPECT_EQ(kinds(board.collectElements()), (std::vector<Kind>{Kind::image, Kind::line}));
}

// undo is refused while the board is disabled and while a pointer is down, so the press, move and
// release still finish their line; load makes the loaded board the start of the history.
TEST_F(ControllerFixture, HistoryIsOffWhileDisabledOrDrawingAndStartsAnewOnLoad) {
    line(*this, 100);
    board.setEnabled(false);
    EXPECT_FALSE(board.canUndo());
    board.undo();
    EXPECT_EQ(board.collectElements().size(), 1);
    board.setEnabled(true);

    board.onPointerDown(at(10, 300));
    EXPECT_FALSE(board.canUndo());
    board.undo();
    board.onPointerMove(at(100, 300));
    board.onPointerUp(at(100, 300));
    EXPECT_EQ(board.collectElements().size(), 2);

    orvela::testing::run(board.load(board.collectElements()));
    EXPECT_FALSE(board.canUndo()) << "a loaded board is where this session starts";
    EXPECT_FALSE(board.canRedo());
}

// startHistoryAnew keeps the drawing but forgets undo and redo, so the next undo can only take
// back the line drawn after it.
TEST_F(ControllerFixture, HistoryStartsAnewWhenTheBoardChangesOwnerWithoutALoad) {
    line(*this, 100);
    line(*this, 200);
    board.undo();
    ASSERT_TRUE(board.canRedo());
    board.startHistoryAnew();
    EXPECT_EQ(board.collectElements().size(), 1) << "what is drawn stays";
    EXPECT_FALSE(board.canUndo());
    EXPECT_FALSE(board.canRedo());
    line(*this, 300);
    board.undo();
    EXPECT_EQ(board.collectElements().size(), 1);
    EXPECT_FALSE(board.canUndo());
}

// With kMaxUndoSteps + 5 lines, only the newest kMaxUndoSteps can be undone, and the five oldest
// remain.
TEST_F(ControllerFixture, HistoryKeepsTheNewestSteps) {
    for (int i = 0; i < BoardController::kMaxUndoSteps + 5; ++i) line(*this, 10 + i);
    int undone = 0;
    while (board.canUndo()) {
        board.undo();
        ++undone;
    }
    EXPECT_EQ(undone, BoardController::kMaxUndoSteps);
    EXPECT_EQ(board.collectElements().size(), 5);
}

// The history at the edge of its cap: `lines` lines drawn one by one, then undone until nothing
// is left, then redone until nothing is left.
struct CapCase {
    const char* name;
    int lines;
    int undone;  // the undos that take effect
    int kept;    // the lines still shown after them: the oldest ones
};

class UndoCap : public ControllerFixture, public ::testing::WithParamInterface<CapCase> {};

// For example, cap + 1 lines give cap effective undos and one kept line. Each effective undo
// commits once, a further undo commits nothing, and redoing them all restores the drawn list
// exactly and leaves it undoable.
TEST_P(UndoCap, UndoReachesBackAtMostTheCapAndRedoReturnsEverything) {
    const CapCase c = GetParam();
    for (int i = 0; i < c.lines; ++i) line(*this, 10 + i);
    const QList<SketchElement> drawn = board.collectElements();
    ASSERT_EQ(drawn.size(), c.lines);

    const int beforeUndo = commits;
    int undone = 0;
    while (board.canUndo()) {
        board.undo();
        ++undone;
    }
    EXPECT_EQ(undone, c.undone) << c.name;
    EXPECT_EQ(commits, beforeUndo + c.undone) << c.name << ": each undo is saved";
    // mid(0, kept) is the first kept lines, which are the oldest ones.
    EXPECT_TRUE(board.collectElements() == drawn.mid(0, c.kept)) << c.name << ": the oldest lines stay";
    board.undo();
    EXPECT_EQ(commits, beforeUndo + c.undone) << c.name << ": one more undo does nothing";
    EXPECT_EQ(board.collectElements().size(), c.kept) << c.name;

    int redone = 0;
    while (board.canRedo()) {
        board.redo();
        ++redone;
    }
    EXPECT_EQ(redone, c.undone) << c.name << ": every undone step comes back";
    EXPECT_TRUE(board.collectElements() == drawn) << c.name;
    EXPECT_TRUE(board.canUndo()) << c.name << ": and can be undone again";
}

INSTANTIATE_TEST_SUITE_P(Steps, UndoCap,
                         ::testing::Values(CapCase{"oneBelowTheCap", BoardController::kMaxUndoSteps - 1,
                                                   BoardController::kMaxUndoSteps - 1, 0},
                                           CapCase{"atTheCap", BoardController::kMaxUndoSteps,
                                                   BoardController::kMaxUndoSteps, 0},
                                           CapCase{"oneBeyondTheCap", BoardController::kMaxUndoSteps + 1,
                                                   BoardController::kMaxUndoSteps, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- pictures held, and what disposal keeps ----

TEST_F(ControllerFixture, DecodedPicturesAreLetGoOnceNothingShowsThem) {
    // heldPictureCount counts the decoded pictures kept in memory; loading another board lets go
    // of the one it held.
    files.put(QStringLiteral("a.png"), fixtures::solidImage(40, 40, Qt::red));
    const QList<SketchElement> withPicture{
        ImageElement{.closed = true, .dstRect = QRectF(0, 0, 80, 80), .fileName = QStringLiteral("a.png")}};
    orvela::testing::run(board.load(withPicture));
    EXPECT_EQ(board.heldPictureCount(), 1u);
    orvela::testing::run(board.load({LineElement{.closed = true, .start = {0, 0}, .end = {10, 10}}}));
    EXPECT_EQ(board.heldPictureCount(), 0u) << "another board was loaded";

    board.setTool(BoardTool::image);
    ASSERT_TRUE(insert(fixtures::solidImage(200, 100, Qt::green)));
    line(*this, 400);  // closes the picture
    // A cleared picture stays held, because undoing the clear shows it again.
    board.clear();
    EXPECT_EQ(board.heldPictureCount(), 1u) << "undoing the clear shows it again";
    board.undo();
    // The line kept from the second load, then the picture, then the line at y 400.
    EXPECT_EQ(kinds(board.collectElements()), (std::vector<Kind>{Kind::line, Kind::image, Kind::line}));
    board.redo();
    // Redo clears again, and kMaxUndoSteps new lines then push the clear out of the history, and
    // with it the last step that showed the picture.
    for (int i = 0; i < BoardController::kMaxUndoSteps; ++i) line(*this, 10 + i);
    EXPECT_EQ(board.heldPictureCount(), 0u) << "no step of the history shows it any more";
}

// dispose closes the open picture and commits; the callback collects at that moment, so the saved
// list holds the picture already closed.
TEST_F(ControllerFixture, DisposalCommitsAnOpenPicture) {
    board.setTool(BoardTool::image);
    ASSERT_TRUE(insert(fixtures::solidImage(200, 100, Qt::green)));
    QList<SketchElement> saved;
    // Replaces the counting callback for this test only.
    board.setOnCommit([&] { saved = board.collectElements(); });
    board.dispose();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.first().closed());
    EXPECT_EQ(saved.first().kind(), SketchElement::Kind::image);
}

// With the default tool, a stroke that is still being drawn when dispose is called is closed,
// committed once and kept.
TEST_F(ControllerFixture, DisposalCommitsAStrokeBeingDrawn) {
    board.onPointerDown(at(10, 10));
    board.onPointerMove(at(60, 40));
    const int before = commits;
    board.dispose();
    EXPECT_EQ(commits, before + 1);
    EXPECT_EQ(board.collectElements().size(), 1);
}

}  // namespace
}  // namespace orvela::board
