/*
 * Checks that the scroll indicator installed by useScrollIndicator floats over a QPlainTextEdit
 * instead of taking a column beside it. The fixture fills a 300×200 window with 100 lines, so the
 * text must scroll. The test then pages down and waits for the indicator to appear. It checks that
 * the indicator sits inside the viewport and ignores mouse and focus, then waits for it to fade
 * out. Everything runs on a real shown window, so an x11 display is required.
 */
#include "app/ui/scroll_indicator.h"
#include "tests/support/test_support.h"
#include "tests/ui/widget_test_support.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace orvela::ui {
namespace {

using testing::waitUntil;

class ScrollIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ORVELA_REQUIRE_SERVICE("x11");
        window_ = std::make_unique<QWidget>();
        window_->resize(300, 200);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new QPlainTextEdit(window_.get());
        QStringList lines;
        // 100 lines cannot fit in 200 pixels of height. The test asserts this overflow before
        // relying on it.
        for (int i = 0; i < 100; ++i) lines << QStringLiteral("第%1行").arg(i);
        view_->setPlainText(lines.join('\n'));
        useScrollIndicator(view_);
        layout->addWidget(view_);
        test::showActive(*window_);
    }

    // Returns the child named scrollIndicator that is taller than wide, which is the vertical one,
    // or nullptr when none matches.
    [[nodiscard]] QWidget* indicator() const {
        for (QWidget* child : view_->findChildren<QWidget*>(QStringLiteral("scrollIndicator"))) {
            if (child->height() > child->width())
                return child;  // the vertical one
        }
        return nullptr;
    }

    std::unique_ptr<QWidget> window_;
    QPlainTextEdit* view_ = nullptr;
};

TEST_F(ScrollIndicatorTest, FloatsOverTheTextInsteadOfTakingRoomBesideIt) {
    ASSERT_GT(view_->verticalScrollBar()->maximum(), 0) << "the text should not fit";
    EXPECT_EQ(view_->viewport()->width(), view_->width()) << "the text keeps the whole width";
    EXPECT_FALSE(view_->verticalScrollBar()->isVisible());
    EXPECT_FALSE(view_->horizontalScrollBar()->isVisible());
    QWidget* bar = indicator();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible()) << "nothing shows until the view scrolls";

    QTest::keyClick(view_, Qt::Key_PageDown);  // the keyboard still scrolls the view
    ASSERT_TRUE(waitUntil([&] { return view_->verticalScrollBar()->value() > 0; }));
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); })) << "it shows while the view scrolls";
    // The indicator is a 3-pixel strip, checked only after it becomes visible and has its shown
    // geometry.
    EXPECT_EQ(bar->width(), 3);
    EXPECT_TRUE(view_->viewport()->geometry().contains(bar->geometry())) << "over the text, inside its edge";
    EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
    // It fades once the scrolling rests.
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }));
}

}  // namespace
}  // namespace orvela::ui
