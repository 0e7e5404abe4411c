// Tiles, layers, erasure and the painter, through the controller that drives them.
#include "app/board/board_controller.h"
#include "app/board/board_painter.h"
#include "app/board/board_style.h"
#include "app/shell/logger.h"
#include "tests/board/board_test_fixtures.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orvela::board {
namespace {

using fixtures::at;
using fixtures::drag;

// The exact colour the eraser test expects on the guide's vertical line, compared with QColor
// equality.
const QColor kGuideRed(231, 69, 60);

// Paints straight from the layers rather than the composite. The RGB32 image is not filled first,
// so every pixel checked must come from the painter, paper included. This paint is also what
// rasterises tiles and settles their pending erasures, which several tests rely on.
QImage shot(BoardController& board, QSize size = {1024, 768}) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    board.painter(PaintSource::layers).paint(painter, QSizeF(size));
    return image;
}

// As the view paints: finished content from the controller's composite.
QImage viewShot(BoardController& board, QSize size = {1024, 768}) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // The default painter reads the controller's composite; tests compare it with shot() to prove
    // both sources give identical pixels.
    board.painter().paint(painter, QSizeF(size));
    return image;
}

// Paper is an exact colour match, while ink is anything darker than grey 60, so anti-aliased
// stroke edges may count as neither.
bool isPaper(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y)) == style::kPaper;
}
bool isInk(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 60;
}

// Each test gets its own controller over its own picture files, with a 1024 × 768 view, enabled
// before any pointer input.
struct BoardFixture : ::testing::Test {
    fixtures::FolderPictureFiles files;
    BoardController board{files};
    void SetUp() override {
        board.setViewportSize({1024, 768});
        board.setEnabled(true);
    }
    void line(QPointF a, QPointF b, BoardTool tool = BoardTool::solidLine) {
        board.setTool(tool);
        drag(board, {a, b});
    }
    // A reference dynamic_cast throws std::bad_cast when the layer at that index is not a
    // TiledLayer, so a change in layer order fails loudly.
    const TiledLayer& tiled(std::size_t index) {
        return dynamic_cast<const TiledLayer&>(fixtures::layerAt(board, index));
    }
};

// ---- tile pixel maths ----

struct TileCase {
    // contentPixels is 256 × ratio, with 0.9 giving 230 from 230.4; imageSize adds the margin on
    // both sides, e.g. 384 + 2 × 2 = 388 at ratio 1.5.
    double ratio;
    int contentPixels, margin, imageSize;
};
class TileMaths : public ::testing::TestWithParam<TileCase> {};

TEST_P(TileMaths, PixelsMarginAndRectangles) {
    const TileCase c = GetParam();
    // Tile (1, 2) of 256-unit squares covers board x 256..512 and y 512..768. The margin rectangle
    // grows by margin / scale units, so at ratio 1.5 it grows by 2 / 1.5 ≈ 1.33.
    const BoardTile tile({.column = 1, .row = 2}, c.ratio);
    EXPECT_EQ(tile.contentPixels(), c.contentPixels);
    EXPECT_EQ(tile.margin(), c.margin);
    EXPECT_EQ(tile.imageSize(), c.imageSize);
    EXPECT_DOUBLE_EQ(tile.scale(), c.contentPixels / 256.0);
    EXPECT_EQ(tile.tileRect(), (Rect{256, 512, 512, 768}));
    const double grow = c.margin / tile.scale();
    EXPECT_EQ(tile.marginRect(), (Rect{256 - grow, 512 - grow, 512 + grow, 768 + grow}));
    EXPECT_EQ(tile.sourceRect(), QRect(c.margin, c.margin, c.contentPixels, c.contentPixels));
}

INSTANTIATE_TEST_SUITE_P(Ratios, TileMaths,
                         ::testing::Values(TileCase{1.0, 256, 1, 258}, TileCase{1.5, 384, 2, 388},
                                           TileCase{2.0, 512, 2, 516}, TileCase{1.25, 320, 2, 324},
                                           TileCase{0.9, 230, 1, 232}));

TEST_F(BoardFixture, BakedTileHasTheImageSizeOfItsLayersRatio) {
    board.setPixelRatio(1.5);
    line({10, 10}, {100, 10});
    shot(board);  // a tile is rasterised when it is shown
    const auto& tiles = tiled(0).tiles();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles.begin()->second.image().size(), QSize(388, 388));
    // Ink at board (50, 10) lands on pixel margin + 50 × q of the tile.
    EXPECT_GT(qAlpha(tiles.begin()->second.image().pixel(2 + 75, 2 + 15)), 200);
}

TEST_F(BoardFixture, TilesSpannedButNotTouchedGetNoImage) {
    // Bounds span four tiles; the segment never enters column 0, row 1.
    line({10, 10}, {500, 300});
    shot(board);
    const auto& tiles = tiled(0).tiles();
    // The segment crosses x = 256 at y ≈ 155.6 and y = 256 at x ≈ 425.7, so it passes through
    // tiles (0,0), (1,0) and (1,1) only.
    ASSERT_EQ(tiles.size(), 3u) << "a tile the ink never reaches holds nothing";
    EXPECT_FALSE(tiles.contains({.column = 0, .row = 1}));
    EXPECT_TRUE(tiles.at({.column = 0, .row = 0}).hasImage());
    EXPECT_TRUE(tiles.at({.column = 1, .row = 0}).hasImage());
    EXPECT_TRUE(tiles.at({.column = 1, .row = 1}).hasImage());
}

// Built without a controller. Erasure reaches tiles through their pending queue, so bake rejects
// an EraserRuntime with a std::logic_error whose message is checked word for word.
TEST(TiledLayers, BakingAnEraserIntoTilesIsAProgrammingError) {
    TiledLayer layer(1.0);
    EraserRuntime eraser(EraserElement{.closed = true, .points = {{1, 1}}});
    try {
        layer.bake(eraser);
        FAIL() << "expected a logic error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "EraserRuntime should not be baked to tiles directly.");
    }
}

// ---- erasure ----

TEST_F(BoardFixture, EraserLeavesGuidesAndPicturesButErasesStrokesAboveAndBelow) {
    files.put(QStringLiteral("p.png"), fixtures::solidImage(100, 100, Qt::blue));
    orvela::testing::run(board.load(
        {LineElement{.closed = true, .start = {100, 300}, .end = {900, 300}},
         RectBoundsShapeElement{.closed = true, .leftTop = {100, 100}, .rightBottom = {484, 228}},
         ImageElement{
             .closed = true, .dstRect = QRectF(600, 100, 100, 100), .fileName = QStringLiteral("p.png")},
         LineElement{.closed = true, .start = {100, 400}, .end = {900, 400}}}));
    ASSERT_EQ(board.layers().size(), 3u);
    const QImage before = shot(board);
    // Both lines must show ink before erasing, or the later paper checks would pass trivially.
    ASSERT_TRUE(isInk(before, 500, 300));
    ASSERT_TRUE(isInk(before, 500, 400));

    // One vertical pass through both lines, the guide (its line at x = 164) and the picture.
    board.setTool(BoardTool::eraser);
    drag(board, {{164, 80}, {164, 250}, {164, 450}});
    // The second pass runs down through the picture at x = 650, turns left along y = 250, then
    // goes down x = 500 through both lines.
    drag(board, {{650, 80}, {650, 250}, {500, 250}, {500, 450}});
    const QImage after = shot(board);
    EXPECT_TRUE(isPaper(after, 500, 300));
    EXPECT_TRUE(isPaper(after, 500, 400));
    EXPECT_TRUE(isPaper(after, 164, 300));
    EXPECT_EQ(QColor(after.pixel(164, 150)), kGuideRed);  // the guide's vertical line
    EXPECT_EQ(QColor(after.pixel(650, 150)), QColor(Qt::blue));
    EXPECT_TRUE(isInk(after, 300, 300));  // outside the eraser's path
}

// Erasing a baked line only queues the erasure on its tile; the next paint bakes the tile once
// more, which empties the queue and raises bakeCount by one.
TEST_F(BoardFixture, ErasureQueuesOnTilesUntilTheyArePainted) {
    line({10, 100}, {200, 100});
    board.setTool(BoardTool::eraser);
    drag(board, {{100, 60}, {100, 140}});
    const BoardTile& tile = tiled(0).tiles().begin()->second;
    EXPECT_FALSE(tile.pendingErasures().empty());
    const int bakes = tile.bakeCount();
    EXPECT_TRUE(isPaper(shot(board), 100, 100));
    EXPECT_TRUE(tile.pendingErasures().empty());
    EXPECT_EQ(tile.bakeCount(), bakes + 1);
}

// An erasure queued on a tile applies only to ink that existed when it was made, even though the
// tile is rasterised later, at the shot.
TEST_F(BoardFixture, AnErasureNeverReachesInkDrawnAfterIt) {
    // Erase before the tile is painted, then draw through the erased spot.
    line({10, 100}, {200, 100});
    board.setTool(BoardTool::eraser);
    drag(board, {{100, 60}, {100, 140}});
    line({100, 20}, {100, 200});
    // A tile that had no ink when the eraser passed has nothing to erase either.
    board.setTool(BoardTool::eraser);
    drag(board, {{600, 60}, {600, 140}});
    line({600, 20}, {600, 200});

    const QImage image = shot(board);
    EXPECT_TRUE(isInk(image, 100, 100));   // the new line crosses the erased spot
    EXPECT_TRUE(isPaper(image, 90, 100));  // the old line stays erased beside it
    EXPECT_TRUE(isInk(image, 600, 100));
}

// The pixel checks read tile.image() directly, with the 1-pixel margin added: transparent where
// the eraser crossed at x 100 and opaque on the untouched line at x 20.
TEST_F(BoardFixture, LoadBakesErasuresAtOnce) {
    orvela::testing::run(board.load({LineElement{.closed = true, .start = {10, 100}, .end = {200, 100}},
                                     EraserElement{.closed = true, .points = {{100, 60}, {100, 140}}}}));
    const BoardTile& tile = tiled(0).tiles().begin()->second;
    EXPECT_TRUE(isPaper(shot(board), 100, 100)) << "erased at its first showing";
    EXPECT_TRUE(tile.pendingErasures().empty());
    // The tile image itself is clear under the eraser (ratio 1, margin 1).
    EXPECT_EQ(qAlpha(tile.image().pixel(1 + 100, 1 + 100)), 0);
    EXPECT_GT(qAlpha(tile.image().pixel(1 + 20, 1 + 100)), 200);
}

// ---- memory follows what is drawn and shown ----

struct LengthCase {
    // name labels the generated test; boundsTiles appears only in the failure message, for
    // contrast with maxTiles.
    const char* name;
    SketchElement element;
    std::size_t maxTiles;  // in proportion to its length
    std::size_t boundsTiles;
};

class TilesAlongThePath : public BoardFixture, public ::testing::WithParamInterface<LengthCase> {};

// Tiles are made along the path at load, but images only when shown. The budget stays zero until
// viewShot; after it, each rasterised tile must overlap the 1024 × 768 view, and used bytes must
// equal rasterised × 258 × 258 × 4.
TEST_P(TilesAlongThePath, LongElementsMakeTilesAlongTheirLengthAndImagesOnlyWhereShown) {
    const LengthCase c = GetParam();
    ASSERT_TRUE(orvela::testing::run(board.load({c.element})));
    const auto& tiles = tiled(0).tiles();
    EXPECT_LE(tiles.size(), c.maxTiles) << "not the " << c.boundsTiles << " tiles of its bounds";
    EXPECT_GT(tiles.size(), 0u);
    EXPECT_EQ(board.tileBudget().used(), 0u) << "nothing is rasterised before it is shown";

    const QImage first = viewShot(board);
    std::size_t rasterised = 0;
    for (const auto& [key, tile] : tiles) {
        if (tile.hasImage()) {
            ++rasterised;
            EXPECT_TRUE(tile.tileRect().overlaps(Rect{0, 0, 1024, 768})) << key.column << ", " << key.row;
        }
    }
    EXPECT_GT(rasterised, 0u);
    EXPECT_EQ(board.tileBudget().used(), rasterised * 258 * 258 * 4);
    EXPECT_TRUE(first == shot(board));
}

// With 256-unit tiles, 16000 × 65000 spans 62.5 × 253.9, so 63 × 254 = 16002 bounding tiles, while
// the bound allowed is 2 × (63 + 254) = 634. The ring of radius 8000 has 64 × 64 = 4096 bounding
// tiles but is allowed 520.
INSTANTIATE_TEST_SUITE_P(
    Elements, TilesAlongThePath,
    ::testing::Values(
        // The largest stroke a snapshot may hold: 63 × 254 tiles of bounds.
        LengthCase{
            "craftedStroke",
            StrokeElement{.closed = true, .simulatePressure = true, .points = {{0, 0, 1}, {16000, 65000, 1}}},
            2 * (63 + 254), 63 * 254},
        LengthCase{"diagonalLine", LineElement{.closed = true, .start = {0, 0}, .end = {16000, 65000}},
                   2 * (63 + 254), 63 * 254},
        LengthCase{"wideRing", CircleElement{.closed = true, .center = {8000, 0}, .end = {16000, 0}},
                   4 * 2 * 64 + 8, 64 * 64}),
    [](const auto& info) { return std::string(info.param.name); });

// Records the level and message of every log call while the object lives, dropping the third
// argument; count matches by prefix, so only the fixed opening wording must match.
struct LogCapture {
    std::vector<std::pair<LogLevel, QString>> lines;
    testing::ScopedLogSink sink{[this](LogLevel level, const QString& message, const QString&) {
        lines.emplace_back(level, message);
    }};
    [[nodiscard]] int count(LogLevel level, const QString& start) const {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.first == level && l.second.startsWith(start);
        }));
    }
};

// 256 content pixels plus a 1-pixel margin on each side gives 258, and at 4 bytes per pixel that
// is 266,256 bytes.
constexpr std::size_t kTileBytes = 258 * 258 * 4;  // one tile at pixel ratio 1

// With room for only eight tiles the load fails whole: no layers, nothing to collect and one error
// line. Loading the same list under the default limit must give it back unchanged.
TEST_F(BoardFixture, ABoardTooLargeToShowOpensEmpty) {
    board.setTileByteLimit(8 * kTileBytes);
    LogCapture log;
    // Within the strip, the line's ink crosses more than 8 tiles.
    const QList<SketchElement> saved{LineElement{.closed = true, .start = {10, 10}, .end = {900, 3000}}};
    EXPECT_FALSE(orvela::testing::run(board.load(saved)));
    EXPECT_TRUE(board.layers().empty());
    EXPECT_TRUE(board.collectElements().isEmpty());
    EXPECT_EQ(log.count(LogLevel::error, QStringLiteral("Failed to show whiteboard: its tiles would take ")),
              1);

    board.setTileByteLimit(TileBudget::kDefaultLimit);
    EXPECT_TRUE(orvela::testing::run(board.load(saved)));
    EXPECT_EQ(board.collectElements(), saved);
}

TEST_F(BoardFixture, TileImagesStopAtTheLimitWithOneWarning) {
    // Room for two tiles while the line crosses columns 0..3; two shots must stop at exactly two
    // tile images and log the warning once, not once per paint.
    board.setTileByteLimit(2 * kTileBytes);
    LogCapture log;
    line({10, 100}, {1000, 100});  // four tiles across the view
    shot(board);
    shot(board);
    EXPECT_EQ(board.tileBudget().used(), 2 * kTileBytes);
    EXPECT_EQ(log.count(LogLevel::warning, QStringLiteral("Whiteboard tile images reached their limit of ")),
              1);
    board.clear();
    EXPECT_EQ(board.tileBudget().used(), 0u) << "cleared tiles give their bytes back";
}

// After a change of display scale the ink is drawn again at the new ratio, not stretched.
TEST_F(BoardFixture, AChangeOfDisplayScaleDrawsTheInkAgainAtTheNewRatio) {
    // Mixes a line, a freehand stroke and an erasure, so the redrawn tiles must reproduce erased
    // ink too.
    const auto drawSome = [&](BoardController& b) {
        b.setTool(BoardTool::solidLine);
        drag(b, {{10, 100}, {700, 400}});
        b.setTool(BoardTool::freehand);
        drag(b, {{40, 40}, {300, 120}, {520, 90}});
        b.setTool(BoardTool::eraser);
        drag(b, {{300, 60}, {300, 300}});
    };
    // A 2048 × 1536 device image at ratio 2, painted with the 1024 × 768 logical size.
    const auto shotAt2 = [](BoardController& b) {
        QImage image(QSize(2048, 1536), QImage::Format_RGB32);
        image.setDevicePixelRatio(2);
        QPainter painter(&image);
        b.painter().paint(painter, QSizeF(1024, 768));
        return image;
    };
    drawSome(board);
    viewShot(board);  // shown at ratio 1 first
    board.setPixelRatio(2);
    const QImage changed = shotAt2(board);
    // At ratio 2 a tile is 512 pixels plus a 2-pixel margin on each side, 516, so the 258-pixel
    // images were replaced rather than scaled.
    EXPECT_EQ(tiled(0).tiles().begin()->second.image().size(), QSize(516, 516));

    // A second controller set to ratio 2 before drawing never had ratio-1 tiles, so pixel equality
    // with it shows the first board was redrawn, not stretched.
    fixtures::FolderPictureFiles otherFiles;
    BoardController fresh{otherFiles};
    fresh.setViewportSize({1024, 768});
    fresh.setEnabled(true);
    fresh.setPixelRatio(2);
    drawSome(fresh);
    EXPECT_TRUE(changed == shotAt2(fresh));
}

// ---- the painter ----

TEST_F(BoardFixture, LayersOutsideTheViewAreSkipped) {
    line({10, 100}, {200, 100});  // layer 0, in view
    board.setTool(BoardTool::hanziGrid);
    drag(board, {{10, 3000}, {200, 3200}});  // layer 1, far below the first screen
    line({10, 3300}, {200, 3300});           // layer 2, far below
    ASSERT_EQ(board.layers().size(), 3u);

    // record lists what one frame draws, so its size counts the items that were not skipped.
    const BoardPainter painter = board.painter(PaintSource::layers);
    EXPECT_EQ(painter.record({1024, 768}, FrameUse::now).size(), 1u);  // the one tile of layer 0

    // Scroll positions are fractions of 7 × 768 = 5376 units, so this puts board y 3000 at the top
    // of the view; layer 0 leaves the view, and the guide and layer 2's tile come into it.
    board.setScrollPosition(3000.0 / (7 * 768));
    const BoardPainter scrolled = board.painter(PaintSource::layers);
    EXPECT_EQ(scrolled.record({1024, 768}, FrameUse::now).size(), 2u);  // the guide and one tile
}

// Between pointer down and pointer up, layer 0's bounds are empty, yet the line already shows as
// ink, drawn live.
TEST_F(BoardFixture, TheOpenElementIsDrawnLiveOverTheTiles) {
    board.setTool(BoardTool::solidLine);
    board.onPointerDown(at(10, 50));
    board.onPointerMove(at(300, 50));
    EXPECT_TRUE(isInk(shot(board), 150, 50));
    EXPECT_TRUE(fixtures::layerAt(board, 0).bounds() == Rect{});  // nothing baked yet
    board.onPointerUp(at(300, 50));
    EXPECT_TRUE(isInk(shot(board), 150, 50));
}

// The line at y 800 lies below the 768-unit view; one screen of scroll brings it to view y 800 −
// 768 = 32.
TEST_F(BoardFixture, PaintingFollowsTheScrollPosition) {
    line({10, 800}, {200, 800});
    EXPECT_TRUE(isPaper(shot(board), 100, 32));
    board.setScrollPosition(768.0 / (7 * 768));  // one screen down
    EXPECT_TRUE(isInk(shot(board), 100, 32));
}

// ---- the composite the view paints from ----

TEST_F(BoardFixture, CompositeShowsEveryChangeExactlyAsTheLayersDo) {
    // The steps run in order on one board, each building on the state the previous one left; after
    // every step the composite must match the layers pixel for pixel.
    files.put(QStringLiteral("p.png"), fixtures::solidImage(100, 100, Qt::blue));
    fixtures::FakePicker picker;
    picker.next =
        PickedImage{QStringLiteral("/x/q.png"), fixtures::pngBytes(fixtures::solidImage(120, 90, Qt::green))};
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a stroke",
         [&] {
             drag(board, {{50, 50}, {300, 120}, {520, 300}});
         }},
        {"a guide over it",
         [&] {
             board.setTool(BoardTool::hanziGrid);
             drag(board, {{100, 100}, {484, 228}});
         }},
        {"a line above the guide",
         [&] {
             line({80, 200}, {900, 200});
         }},
        {"an erasure still pending",
         [&] {
             board.setTool(BoardTool::eraser);
             drag(board, {{164, 80}, {164, 450}, {600, 450}});
         }},
        {"ink through the erased spot",
         [&] {
             line({100, 400}, {700, 400});
         }},
        {"a line being drawn",
         [&] {
             board.setTool(BoardTool::solidLine);
             board.onPointerDown(at(10, 600));
             board.onPointerMove(at(500, 650));
         }},
        {"the line finished",
         [&] {
             board.onPointerUp(at(500, 650));
         }},
        {"a picture inserted, open",
         [&] {
             ASSERT_TRUE(orvela::testing::run(board.insertImage(picker)));
         }},
        {"the picture dragged",
         [&] {
             board.onPointerDown(at(150, 150));
             // The move carries its delta of (100, 20) explicitly, equal to the step from (150,
             // 150) to (250, 170).
             board.onPointerMove(BoardPointerEvent{.pointer = 1, .position = {250, 170}, .delta = {100, 20}});
             board.onPointerUp(at(250, 170));
         }},
        {"the picture closed by the next tool",
         [&] {
             line({20, 700}, {300, 700});
         }},
        {"ink a quarter of the strip down",
         [&] {
             line({20, 1400}, {900, 1500});
         }},
        {"scrolled there",
         [&] {
             board.setScrollPosition(0.25);
         }},  // 1344 units down
        {"a saved board loaded",
         [&] {
             orvela::testing::run(board.load(
                 {StrokeElement{.closed = true, .points = {{40, 40, 1}, {400, 300, 1}, {800, 100, 1}}},
                  ImageElement{.closed = true,
                               .dstRect = QRectF(600, 100, 100, 100),
                               .fileName = QStringLiteral("p.png")},
                  EraserElement{.closed = true, .points = {{300, 50}, {300, 400}}}}));
         }},
        {"another paper colour",
         [&] {
             board.setBackgroundColor(QColor(210, 230, 250));
         }},
        {"cleared",
         [&] {
             board.clear();
         }},
    };
    for (const auto& [name, step] : steps) {
        step();
        // The view first: a stale square must not be hidden by the direct shot settling erasures.
        const QImage fromComposite = viewShot(board);
        EXPECT_TRUE(fromComposite == shot(board)) << "after " << name;
    }
}

// Ten lines and ten four-line guides give twenty layers, yet the view records one image per
// 256-unit square: 4 columns by 3 rows, 12 in all.
TEST_F(BoardFixture, ViewFrameDrawsOneImagePerVisibleSquareWhateverTheLayers) {
    for (int i = 0; i < 10; ++i) {
        line({10.0, 20.0 + 60 * i}, {1000.0, 40.0 + 60 * i});
        board.setTool(BoardTool::fourlines);
        drag(board, {{20.0 + 90 * i, 30}, {100.0 + 90 * i, 700}});
    }
    ASSERT_EQ(board.layers().size(), 20u);
    const BoardPainter painter = board.painter();
    EXPECT_EQ(painter.record({1024, 768}, FrameUse::now).size(), 12u);  // 4 × 3 squares of 256
    EXPECT_EQ(board.composite().squareCount(), 12u);

    // Squares far from the view are let go once it moves on.
    board.setScrollPosition(1);
    const BoardPainter bottom = board.painter();
    EXPECT_EQ(bottom.record({1024, 768}, FrameUse::now).size(), 12u);  // rows 21..23
    // Position 1 puts board y 5376 at the top, which gives rows 21..23; the composite holds only
    // these 12 squares, the first screen's having been let go.
    EXPECT_EQ(board.composite().squareCount(), 12u);
}

}  // namespace
}  // namespace orvela::board
