/*
 * Checks the shared focus indicator: its ring shows only after the keyboard moves the focus,
 * follows it from control to control, and goes away after a mouse click. The ring has a white edge
 * and a blue ring, so it reads on both blue and white backgrounds, and it is hosted by an ancestor
 * with enough room so it is not clipped. The fixture puts two orange filled buttons and a switch,
 * in a box exactly the switch's size, into a blue window. Setup ends with a mouse click, because
 * the indicator is a singleton whose mode carries over between tests. Return and keypad Enter
 * pressing the focused button, and a row's ring, are checked too.
 */
#include "app/ui/focus_ring.h"
#include "app/ui/filled_button.h"
#include "app/ui/list_row.h"
#include "app/ui/toggle_switch.h"
#include "app/ui/ui_style.h"
#include "tests/support/test_support.h"
#include "tests/ui/widget_test_support.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace orvela::ui {
namespace {

class FocusRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVELA_REQUIRE_SERVICE("x11");
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 300);
        paint(*window_, style::kBlue);  // a board colour the old pale halo vanished on
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(20, 20, 20, 20);
        first_ = new FilledButton(QStringLiteral("第一"), FilledButton::Tint::orange, window_.get());
        second_ = new FilledButton(QStringLiteral("第二"), FilledButton::Tint::orange, window_.get());
        layout->addWidget(first_);
        layout->addWidget(second_);
        // A switch in a box just its size: a ring drawn by the switch itself would be clipped.
        tight_ = new QWidget(window_.get());
        auto* row = new QHBoxLayout(tight_);
        row->setContentsMargins(0, 0, 0, 0);
        switch_ = new ToggleSwitch(tight_);
        row->addWidget(switch_);
        // The box has no spare space around the switch, so any ring outside the track has to come
        // from another host.
        tight_->setFixedSize(switch_->sizeHint());
        layout->addWidget(tight_, 0, Qt::AlignLeft);
        test::showActive(*window_);
        // Whatever an earlier test did, the pointer was used last.
        QTest::mouseClick(first_, Qt::LeftButton);
    }

    // Auto-fill is needed for the palette's Window colour to be painted at all.
    static void paint(QWidget& widget, const QColor& colour) {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, colour);
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
    }

    // The same indicator instance serves every test and every window.
    static FocusIndicator& indicator() { return *FocusIndicator::instance(); }

    // The ring's outline in window coordinates, or an empty rectangle when none shows.
    QRect ringInWindow() const {
        QWidget* ring = indicator().ring();
        // Mapping the ring's origin into the window makes the result independent of which widget
        // hosts the ring.
        return ring ? QRect(ring->mapTo(window_.get(), QPoint(0, 0)), ring->size()) : QRect();
    }

    QColor pixel(QPoint at) const {
        const QImage image = window_->grab().toImage();
        // The point is scaled because the grabbed image is in device pixels.
        return image.pixelColor(at * image.devicePixelRatio());
    }

    std::unique_ptr<QWidget> window_;
    FilledButton* first_ = nullptr;
    FilledButton* second_ = nullptr;
    QWidget* tight_ = nullptr;
    ToggleSwitch* switch_ = nullptr;
};

TEST_F(FocusRingTest, ShowsOnlyAfterTheKeyboardMovedTheFocus) {
    ASSERT_TRUE(first_->hasFocus()) << "a click focuses the button";
    EXPECT_FALSE(indicator().keyboardInUse());
    EXPECT_EQ(indicator().ring(), nullptr) << "no ring after a click";

    // A focus change made by the program, with OtherFocusReason, must not switch on keyboard mode.
    second_->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(indicator().ring(), nullptr) << "no ring when the program moves the focus";

    // Backtab from the second button moves focus back to the first.
    QTest::keyClick(second_, Qt::Key_Backtab);
    ASSERT_TRUE(first_->hasFocus());
    EXPECT_TRUE(indicator().keyboardInUse());
    ASSERT_NE(indicator().ring(), nullptr);
    EXPECT_TRUE(FocusIndicator::showsFocus(first_));
    const QRect button = first_->geometry();
    // The ring must reach at least 5 px beyond each side of the button: a 2 px gap and then the 3
    // px ring.
    EXPECT_TRUE(ringInWindow().contains(button.adjusted(-5, -5, 5, 5))) << "3 px ring 2 px outside";

    QTest::keyClick(first_, Qt::Key_Tab);
    ASSERT_TRUE(second_->hasFocus());
    EXPECT_TRUE(ringInWindow().contains(second_->geometry().adjusted(-5, -5, 5, 5))) << "it follows";

    QTest::mouseClick(first_, Qt::LeftButton);
    EXPECT_FALSE(indicator().keyboardInUse());
    EXPECT_EQ(indicator().ring(), nullptr) << "a click hides it again";
}

TEST_F(FocusRingTest, ReadsOnEveryBoardColourWithAWhiteEdgeAndABlueRing) {
    second_->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(second_, Qt::Key_Backtab);
    ASSERT_NE(indicator().ring(), nullptr);
    // Left of the button's vertical middle: 1 to 2 px out is the white edge, 2 to 5 px the ring.
    const QRect button = first_->geometry();
    const int y = button.center().y();
    // 2 px out, the white edge must cover the blue window exactly.
    EXPECT_EQ(pixel(QPoint(button.left() - 2, y)), QColor(Qt::white)) << "the edge on the blue board";
    paint(*window_, Qt::white);
    // After the window turns white, 4 px out must be clearly blue, with blue exceeding red by more
    // than 60.
    const QColor ring = pixel(QPoint(button.left() - 4, y));
    EXPECT_GT(ring.blue(), ring.red() + 60) << "the ring on a white board";
    // 12 px out is beyond the ring, so it is plain background.
    EXPECT_EQ(pixel(QPoint(button.left() - 12, y)), QColor(Qt::white));
}

TEST_F(FocusRingTest, IsNeverClippedByTheControlOrItsBox) {
    second_->setFocus(Qt::OtherFocusReason);
    // Tab from the second button reaches the switch inside the tight box.
    QTest::keyClick(second_, Qt::Key_Tab);
    ASSERT_TRUE(switch_->hasFocus());
    ASSERT_NE(indicator().ring(), nullptr);
    // The switch's track, mapped into window coordinates.
    const QRect track(switch_->mapTo(window_.get(), switch_->focusShape().rect.toRect().topLeft()),
                      switch_->focusShape().rect.toRect().size());
    EXPECT_TRUE(ringInWindow().contains(track.adjusted(-5, -5, 5, 5)));
    QWidget* host = indicator().ring()->parentWidget();
    EXPECT_NE(host, tight_) << "the switch's box has no room for the ring";
    // The ring must fit entirely inside whichever ancestor hosts it.
    EXPECT_TRUE(host->rect().contains(QRect(indicator().ring()->pos(), indicator().ring()->size())));
}

TEST_F(FocusRingTest, ReturnPressesTheFocusedButton) {
    QSignalSpy clicked(second_, &QAbstractButton::clicked);
    second_->setFocus(Qt::TabFocusReason);
    QTest::keyClick(second_, Qt::Key_Return);
    // Waits up to 2 s in case the click arrives later, or accepts it if it was already counted.
    EXPECT_TRUE(clicked.wait(2000) || clicked.size() == 1);
    EXPECT_EQ(clicked.size(), 1);
    // Keypad Enter must press the button the same way Return does.
    QTest::keyClick(second_, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(clicked.wait(2000) || clicked.size() == 2);
    EXPECT_EQ(clicked.size(), 2);
}

TEST_F(FocusRingTest, ARowKeepsItsRingInsideItself) {
    // The row is created after setup, so it comes last in the focus chain, and Tab from the switch
    // reaches it.
    auto* row = new ListRow(QStringLiteral("关于"), window_.get());
    row->setGeometry(0, 250, 400, 44);
    row->show();
    switch_->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(switch_, Qt::Key_Tab);
    ASSERT_TRUE(row->hasFocus());
    ASSERT_NE(indicator().ring(), nullptr);
    // The row's ring must lie within the row's own geometry, not outside it.
    EXPECT_TRUE(row->geometry().contains(ringInWindow())) << "rows fill their section edge to edge";
}

}  // namespace
}  // namespace orvela::ui
