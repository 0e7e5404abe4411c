// The board widget in an offscreen window, driven with synthetic mouse events.
#include "app/board/board_view.h"
#include "tests/board/board_test_fixtures.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace orvela::board {
namespace {

struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

struct ViewFixture : ::testing::Test {
    PaintCounter paints;
    fixtures::FolderPictureFiles files;
    BoardController board{files};
    BoardView view{board};

    void SetUp() override {
        view.installEventFilter(&paints);
        view.resize(800, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        board.setEnabled(true);
    }
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, view.mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    }
    void stroke(std::initializer_list<QPointF> points) {
        mouse(QEvent::MouseButtonPress, *points.begin(), Qt::LeftButton, Qt::LeftButton);
        for (const QPointF& p : points) mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, *(points.end() - 1), Qt::LeftButton, Qt::NoButton);
    }
};

TEST_F(ViewFixture, MouseDrawingProducesTheElementsAndTheirInk) {
    EXPECT_EQ(board.viewportSize(), QSizeF(800, 600));

    stroke({{100, 100}, {140, 120}, {180, 150}, {220, 190}});
    board.setTool(BoardTool::solidLine);
    stroke({{100, 400}, {500, 400}});
    // Hovering and the right button draw nothing.
    mouse(QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, {300, 300}, Qt::RightButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {300, 300}, Qt::RightButton, Qt::NoButton);

    const QList<SketchElement> expected{
        StrokeElement{.closed = true,
                      .simulatePressure = true,
                      .points = {{100, 100, 1.0}, {140, 120, 1.0}, {180, 150, 1.0}, {220, 190, 1.0}}},
        LineElement{.closed = true, .start = {100, 400}, .end = {500, 400}},
    };
    EXPECT_EQ(board.collectElements(), expected);

    const QImage shown = view.grab().toImage();
    EXPECT_LT(qGray(shown.pixel(300, 400)), 60);
    EXPECT_EQ(QColor(shown.pixel(300, 300)), BoardController::kPaper);
}

TEST_F(ViewFixture, ScrollingRepaintsTheNewWindow) {
    board.setTool(BoardTool::solidLine);
    stroke({{100, 300}, {500, 300}});
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return paints.count > 0; }));
    const int before = paints.count;
    board.setScrollPosition(200.0 / (7 * 600));  // notifies, the version stays
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return paints.count > before; }));
    EXPECT_LT(qGray(view.grab().toImage().pixel(300, 100)), 60);
    // Input lands in strip coordinates under the scrolled window.
    stroke({{100, 500}, {500, 500}});
    EXPECT_EQ(board.collectElements().last().as<LineElement>()->start, (Point{100, 700}));
}

}  // namespace
}  // namespace orvela::board
