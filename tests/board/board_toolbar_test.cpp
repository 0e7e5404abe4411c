// The tool bar, its buttons, the tool selection handler and the scroll control, in a window
// over a board with ink; screenshots of the bar go to build/artifacts/<preset>/.
#include "app/board/board_toolbar.h"
#include "app/board/board_scroll_bar.h"
#include "app/board/board_view.h"
#include "app/shell/logger.h"
#include "app/ui/alert_overlay.h"
#include "tests/board/board_test_fixtures.h"
#include "tests/support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace orvela::board {
namespace {

using fixtures::drag;

// Builds a 700×520 window holding the board view, a toolbar at (16,24) floating over it, a scroll
// bar at (650,100) and the tool selection handler. Each button tap is first appended to chosen, so
// tests can see which taps actually reached the handler.
struct ToolbarFixture : ::testing::Test {
    fixtures::FolderPictureFiles files;
    fixtures::FakePicker picker;
    // files and picker are declared before board, so they exist when board is built and are
    // destroyed after it. window comes after board, so its child widgets are destroyed before the
    // board they hold.
    BoardController board{files};
    QWidget window;
    BoardView* view = nullptr;
    BoardToolbar* bar = nullptr;
    BoardScrollBar* scroll = nullptr;
    BoardToolSelection* selection = nullptr;
    std::vector<BoardTool> chosen;

    void SetUp() override {
        window.resize(700, 520);
        view = new BoardView(board, &window);
        view->setGeometry(0, 0, 700, 520);
        bar = new BoardToolbar(&window);
        bar->setBackdrop(view);
        bar->move(16, 24);
        scroll = new BoardScrollBar(&window);
        scroll->move(650, 100);
        selection = new BoardToolSelection(board, picker, &window);
        // Taps go through the selection handler rather than straight to the board, so image and
        // trash run their picker and confirmation flows.
        bar->setOnSelect([this](BoardTool tool) {
            chosen.push_back(tool);
            selection->select(tool);
        });
        scroll->setOnChange([this](double v) { board.setScrollPosition(v); });
        // Each board change re-syncs the toolbar and moves the scroll bar to the board's position,
        // so widgets follow changes that tests make directly on the board.
        QObject::connect(&board, &BoardController::changed, bar, [this] {
            bar->sync(board);
            scroll->setValue(board.scrollPosition());
        });
        // This first sync is needed because no change signal has fired yet.
        bar->sync(board);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        board.setEnabled(true);
    }
    // Returns null when the current features show no button for the tool, as for image before
    // setFeatures({true}).
    BoardToolButton* button(BoardTool tool) {
        for (BoardToolButton* b : bar->buttons())
            if (b->tool() == tool)
                return b;
        return nullptr;
    }
    // Returns the most recently opened alert over the window, or null when none is open.
    ui::AlertOverlay* alert() {
        const auto open = ui::AlertOverlay::openAlerts(&window);
        return open.isEmpty() ? nullptr : open.last();
    }
    // Draws twelve freehand drags spread down the view, leaving ink under the toolbar for the
    // screenshots. i=0 draws (10,40)→(200,60)→(640,80), and i=11 draws
    // (98,370)→(420,335)→(640,410).
    void ink() {
        board.setTool(BoardTool::freehand);
        for (int i = 0; i < 12; ++i)
            drag(board,
                 {{10.0 + 8 * i, 40.0 + 30 * i}, {200.0 + 20 * i, 60.0 + 25 * i}, {640.0, 80.0 + 30 * i}});
    }
    QString artifact(const QString& name) {
        // ORVELA_ARTIFACTS_DIR is fixed at build time, and the folder is created before each file
        // is saved into it.
        const QString dir = QStringLiteral(ORVELA_ARTIFACTS_DIR);
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }
};

TEST_F(ToolbarFixture, ButtonsInTheirOrderWithAndWithoutPictures) {
    struct Case {
        bool imageSupported;
        std::vector<BoardTool> tools;
    };
    const std::vector<BoardTool> common{BoardTool::hanziGrid,  BoardTool::fourlines, BoardTool::circle,
                                        BoardTool::dashedLine, BoardTool::solidLine, BoardTool::freehand,
                                        BoardTool::eraser,     BoardTool::trash};
    // The picture button, when shown, comes before all the common tools.
    std::vector<BoardTool> withPicture{BoardTool::image};
    withPicture.insert(withPicture.end(), common.begin(), common.end());
    // Both cases run in turn on the same bar, so the second also checks that the buttons follow a
    // change of features.
    for (const Case& c : {Case{false, common}, Case{true, withPicture}}) {
        board.setFeatures({c.imageSupported});
        std::vector<BoardTool> shown;
        // -1000 marks that there is no previous button. bottom()+1 is the first row below a
        // button, so a top 4 rows further down means a 4-pixel gap.
        int lastBottom = -1000;
        for (BoardToolButton* b : bar->buttons()) {
            shown.push_back(b->tool());
            EXPECT_EQ(b->size(), QSize(42, 42));
            if (lastBottom > -1000) {
                EXPECT_EQ(b->y() - lastBottom, 4) << "4 apart";
            }
            lastBottom = b->geometry().bottom() + 1;
            EXPECT_FALSE(b->accessibleName().isEmpty());
        }
        EXPECT_EQ(shown, c.tools) << c.imageSupported;
        EXPECT_EQ(bar->width(), 50);
        // The bar is 42 plus 4 padding on each side wide. Its height for 8 tools is 8+336+28=372,
        // and for 9 tools it is 8+378+32=418.
        EXPECT_EQ(bar->height(), 8 + 42 * int(c.tools.size()) + 4 * (int(c.tools.size()) - 1));
    }
}

TEST_F(ToolbarFixture, SelectedFollowsTheToolTrashNeverAndADisabledBoardIgnoresTaps) {
    ink();
    board.setTool(BoardTool::circle);
    // The selected state follows board.setTool directly, not only taps.
    for (BoardToolButton* b : bar->buttons()) EXPECT_EQ(b->isSelected(), b->tool() == BoardTool::circle);
    QTest::mouseClick(button(BoardTool::eraser), Qt::LeftButton);
    EXPECT_EQ(board.tool(), BoardTool::eraser);
    EXPECT_TRUE(button(BoardTool::eraser)->isSelected());
    QTest::mouseClick(button(BoardTool::freehand), Qt::LeftButton);
    EXPECT_TRUE(bar->grab().save(artifact(QStringLiteral("board_toolbar_selected.png"))));
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("board_toolbar_over_ink_selected.png"))));

    // Once the board is disabled, every button is disabled, so the taps below reach neither chosen
    // nor the board. The tool stays freehand, and trash opens no alert.
    board.setEnabled(false);
    for (BoardToolButton* b : bar->buttons()) EXPECT_FALSE(b->isEnabled());
    chosen.clear();
    QTest::mouseClick(button(BoardTool::circle), Qt::LeftButton);
    QTest::mouseClick(button(BoardTool::trash), Qt::LeftButton);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(board.tool(), BoardTool::freehand);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("board_toolbar_over_ink_disabled.png"))));
}

TEST_F(ToolbarFixture, TrashAsksBeforeClearing) {
    // Cancel runs first, then confirm. Each pass inks again and scrolls to 0.5, so confirm is seen
    // emptying the board and resetting the scroll to 0, while cancel leaves both untouched.
    for (const bool confirm : {false, true}) {
        ink();
        board.setScrollPosition(0.5);
        board.setTool(BoardTool::solidLine);
        QTest::mouseClick(button(BoardTool::trash), Qt::LeftButton);
        ui::AlertOverlay* open = alert();
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->card()->confirmAction()->text(), QStringLiteral("清空"));
        EXPECT_EQ(open->card()->confirmAction()->kind(), ui::AlertAction::Kind::destructiveConfirm);
        ASSERT_NE(open->card()->cancelAction(), nullptr);
        EXPECT_EQ(open->card()->cancelAction()->text(), QStringLiteral("取消"));
        QTest::mouseClick(confirm ? open->card()->confirmAction() : open->card()->cancelAction(),
                          Qt::LeftButton);
        // The overlay goes away asynchronously, so the board is checked only after it has gone.
        ASSERT_TRUE(
            orvela::testing::waitUntil([&] { return window.findChildren<ui::AlertOverlay*>().isEmpty(); }));
        EXPECT_EQ(board.isEmpty(), confirm);
        EXPECT_EQ(board.scrollPosition(), confirm ? 0.0 : 0.5);
        EXPECT_EQ(board.tool(), BoardTool::solidLine) << "the tool does not change";
    }
}

TEST_F(ToolbarFixture, APictureThatCannotBeDecodedIsReportedAndTheToolStaysPicture) {
    board.setFeatures({true});
    board.setTool(BoardTool::circle);
    // The bytes are not an image, so decoding fails. The tool has already switched to image and
    // remembers circle as the previous tool.
    picker.next = PickedImage{QStringLiteral("/home/u/broken.png"), QByteArray("not a picture")};
    QTest::mouseClick(button(BoardTool::image), Qt::LeftButton);
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(board.tool(), BoardTool::image);
    EXPECT_EQ(board.previousTool(), BoardTool::circle);
    const auto labels = alert()->card()->findChildren<QLabel*>();
    QStringList texts;
    for (const QLabel* l : labels) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("图片插入失败"))) << texts.join('|').toStdString();
    // Dismissing the failure alert does not restore the previous tool.
    QTest::mouseClick(alert()->card()->confirmAction(), Qt::LeftButton);
    ASSERT_TRUE(
        orvela::testing::waitUntil([&] { return window.findChildren<ui::AlertOverlay*>().isEmpty(); }));
    EXPECT_EQ(board.tool(), BoardTool::image);
}

TEST_F(ToolbarFixture, ScrollThumbDragClampsAndReturnsToTheValue) {
    // (18,18) lies on the thumb at the top of the track. Moving 300 pixels down overshoots the
    // track, so the thumb clamps at its maximum top of 224 and the position clamps at 1.0.
    const QPoint thumb(18, 18);
    QTest::mousePress(scroll, Qt::LeftButton, {}, thumb);
    // A move with the left button held, 300 pixels below the press, sent straight to the scroll
    // bar.
    QMouseEvent move(QEvent::MouseMove, QPointF(18, 18 + 300), scroll->mapToGlobal(QPointF(18, 318)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(scroll, &move);
    EXPECT_TRUE(scroll->isDragging());
    EXPECT_EQ(scroll->thumbTop(), 224);
    EXPECT_EQ(board.scrollPosition(), 1.0);
    QTest::mouseRelease(scroll, Qt::LeftButton, {}, QPoint(18, 318));
    EXPECT_FALSE(scroll->isDragging());
    board.setScrollPosition(0.25);
    // The thumb top scales linearly with the position: 0.25 × 224 = 56.
    EXPECT_EQ(scroll->thumbTop(), 0.25 * 224);
}

TEST_F(ToolbarFixture, WheelAndTouchpadMoveTheScrollPosition) {
    // The full scroll range spans 7 view heights, 7 × 520 = 3640 pixels, so the position equals
    // the pixels scrolled divided by 3640.
    const double travel = 7 * 520.0;
    auto wheel = [&](QPoint pixels, QPoint angle) {
        QWheelEvent e(QPointF(300, 300), view->mapToGlobal(QPointF(300, 300)), pixels, angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
    };
    wheel({}, {0, -120});  // one notch down
    // One notch of 120 angle units scrolls 60 pixels, so the position is 60/3640 ≈ 0.0165.
    EXPECT_DOUBLE_EQ(board.scrollPosition(), 60 / travel);
    wheel({0, -364}, {0, -120});  // a touchpad's pixels win
    // When a pixel delta is present it is used instead of the angle: 60 + 364 = 424 pixels.
    EXPECT_DOUBLE_EQ(board.scrollPosition(), 424 / travel);
    // One hundred notches upward would go far below the top, so the position clamps at 0.
    wheel({}, {0, 120 * 100});
    EXPECT_EQ(board.scrollPosition(), 0.0);
}

}  // namespace
}  // namespace orvela::board
