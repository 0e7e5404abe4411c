// The PNG capture of the board: cropping, scale, paper and ink.
#include "app/board/board_controller.h"
#include "app/board/board_style.h"
#include "tests/board/board_test_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace orvela::board {
namespace {

using fixtures::drag;

struct ExportFixture : ::testing::Test {
    fixtures::FolderPictureFiles files;
    BoardController board{files};
    void SetUp() override {
        board.setViewportSize({1280, 720});
        board.setEnabled(true);
    }
    QImage capture() {
        const std::optional<QByteArray> png = orvela::testing::run(board.captureImage());
        if (!png)
            return {};
        EXPECT_TRUE(png->startsWith("\x89PNG"));
        return QImage::fromData(*png, "PNG");
    }
};

TEST_F(ExportFixture, CropsToTheContentGrownBy50AtScaleOne) {
    board.setTool(BoardTool::freehand);
    drag(board, {{100, 100}, {150, 125}, {200, 150}, {250, 175}, {300, 200}});
    const QImage image = capture();
    ASSERT_EQ(image.size(), QSize(320, 220));
    EXPECT_EQ(QColor(image.pixel(0, 0)), style::kPaper);
    EXPECT_EQ(QColor(image.pixel(319, 219)), style::kPaper);
    EXPECT_LT(qGray(image.pixel(200 - 40, 150 - 40)), 60);  // ink on the stroke
}

TEST_F(ExportFixture, ErasedPixelsShowPaper) {
    board.setTool(BoardTool::solidLine);
    drag(board, {{100, 100}, {300, 100}});
    board.setTool(BoardTool::eraser);
    drag(board, {{200, 60}, {200, 140}});  // still pending on the tile when captured
    const QImage image = capture();
    // C = 49..351 × 49..151 (line bounds grown by 1, then by 50).
    ASSERT_EQ(image.size(), QSize(302, 102));
    EXPECT_EQ(QColor(image.pixel(200 - 49, 100 - 49)), style::kPaper);
    EXPECT_LT(qGray(image.pixel(120 - 49, 100 - 49)), 60);
}

TEST_F(ExportFixture, WideContentIsShrunkTo1080Pixels) {
    board.setViewportSize({2400, 720});
    board.setTool(BoardTool::solidLine);
    // Bounds 49..2109 (width 2 grows them by 1); with the margin C spans 2160 × 103 units.
    drag(board, {{50, 100}, {2108, 100}});
    board.setTool(BoardTool::solidLine);
    drag(board, {{50, 101}, {50, 102}});
    const QImage image = capture();
    EXPECT_EQ(image.width(), 1080);
    EXPECT_EQ(image.height(), 52);  // ceil(103 / 2)
}

TEST_F(ExportFixture, ClearedBoardGivesNone) {
    board.setTool(BoardTool::solidLine);
    drag(board, {{100, 100}, {300, 100}});
    board.clear();
    EXPECT_EQ(orvela::testing::run(board.captureImage()), std::nullopt);
}

TEST_F(ExportFixture, PaperCoversContentBeyondTheStrip) {
    // A line along the top edge: C reaches 51 units above the strip.
    board.setTool(BoardTool::solidLine);
    drag(board, {{100, 0}, {300, 0}});
    const QImage image = capture();
    ASSERT_EQ(image.height(), 102);
    EXPECT_EQ(QColor(image.pixel(10, 5)), style::kPaper);
}

// When C × k ends with a fraction below one half, the clip to C leaves the last column and row
// out; they must still be paper, not whatever the image's memory held.
TEST_F(ExportFixture, LastColumnAndRowArePaperWhateverTheFraction) {
    struct Case {
        QPointF from, to;
        double viewportWidth;
    };
    const Case cases[] = {
        {{100.7, 100.7}, {300, 120}, 1280},    // C = 301.3 × 121.3 at scale 1
        {{100.2, 100.45}, {400, 300}, 1280},   // 301.8 wide: rounds the other way, 201.55 tall
        {{50.6, 100.6}, {2108.3, 300}, 2400},  // shrunk below 1080 pixels
    };
    for (const Case& c : cases) {
        board.clear();
        board.setViewportSize({c.viewportWidth, 720});
        board.setTool(BoardTool::solidLine);
        drag(board, {c.from, c.to});
        const QImage image = capture();
        ASSERT_FALSE(image.isNull());
        for (int y = 0; y < image.height(); ++y)
            ASSERT_EQ(QColor(image.pixel(image.width() - 1, y)), style::kPaper) << c.from.x() << " row " << y;
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(QColor(image.pixel(x, image.height() - 1)), style::kPaper)
                << c.from.x() << " column " << x;
    }
}

}  // namespace
}  // namespace orvela::board
