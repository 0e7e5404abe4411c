/*
 * Exercises showAlert and AlertOverlay inside a real 640×480 window that holds one focused line
 * edit. Each test opens alerts from that field and drives them with QTest clicks and keys. It
 * resolves the returned QCoro task with testing::run to read the boolean answer, and top() finds
 * the newest open overlay. The tests pin down focus order and trapping, when the callbacks run,
 * stacking and replacement of alerts, the barrier's behaviour, accessibility roles and names, and
 * the card's geometry, colours and line wrapping.
 */
#include "app/ui/alert.h"
#include "app/ui/alert_overlay.h"
#include "tests/support/test_support.h"
#include "tests/ui/widget_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvela::ui {
namespace {

using testing::waitUntil;

class AlertTest : public ::testing::Test {
protected:
    // The field holds focus before every test, so tests can check that focus returns to it after
    // the alert.
    void SetUp() override {
        ORVELA_REQUIRE_SERVICE("x11");
        window_ = std::make_unique<QWidget>();
        window_->resize(640, 480);
        auto* layout = new QVBoxLayout(window_.get());
        field_ = new QLineEdit(window_.get());
        field_->setObjectName(QStringLiteral("below"));
        layout->addWidget(field_);
        test::showActive(*window_);
        field_->setFocus();
    }

    // Destroying the window first closes any alert still open. drainEvents then runs the events
    // this queues before the next test starts.
    void TearDown() override {
        window_.reset();
        testing::drainEvents();
    }

    // openAlerts lists the newest alert last, as AlertsStackAndTheNewestAnswersFirst checks. The
    // result is null when no alert is open.
    AlertOverlay* top() const {
        const QList<AlertOverlay*> open = AlertOverlay::openAlerts(window_.get());
        return open.isEmpty() ? nullptr : open.last();
    }

    // Drives an alert's task to its value; fails the test when it does not finish.
    static bool valueOf(QCoro::Task<bool>& task) { return testing::run(std::move(task)); }

    std::unique_ptr<QWidget> window_;
    QLineEdit* field_ = nullptr;
};

// withCancel adds a cancel action; expected is the task's value; the two counts are how often each
// callback must run.
struct AnswerCase {
    const char* name;
    bool withCancel;
    enum class Answer { clickConfirm, clickCancel, pressReturn, pressEnter, pressEscape } answer;
    bool expected;
    int confirmCalls;
    int cancelCalls;
};

class AlertAnswerTest : public AlertTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AlertAnswerTest, ClosesWithTheValueOfTheAnswerAfterItsCallback) {
    const AnswerCase& c = GetParam();
    int confirmCalls = 0;
    // The callbacks capture these locals by reference. valueOf finishes the task inside this test,
    // so the callbacks never outlive them.
    int cancelCalls = 0;
    std::optional<bool> openWhenConfirmRan;
    AlertOptions options{.title = QStringLiteral("标题"), .content = QStringLiteral("内容")};
    if (c.withCancel)
        options.cancelText = QStringLiteral("取消");
    options.onConfirm = [&] {
        ++confirmCalls;
        // Records whether the alert was still the top one while its confirm callback ran.
        openWhenConfirmRan = top() != nullptr;
    };
    options.onCancel = [&] {
        ++cancelCalls;
    };
    auto task = showAlert(field_, options);
    AlertOverlay* alert = top();
    ASSERT_NE(alert, nullptr);
    AlertCard* card = alert->card();
    // Confirm takes the initial focus, so Return, Enter and Space act on it unless focus moves.
    ASSERT_EQ(QApplication::focusWidget(), card->confirmAction());

    switch (c.answer) {
        case AnswerCase::Answer::clickConfirm:
            QTest::mouseClick(card->confirmAction(), Qt::LeftButton);
            break;
        case AnswerCase::Answer::clickCancel:
            QTest::mouseClick(card->cancelAction(), Qt::LeftButton);
            break;
        case AnswerCase::Answer::pressReturn:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            break;
        case AnswerCase::Answer::pressEnter:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
            break;
        case AnswerCase::Answer::pressEscape:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
    }
    EXPECT_EQ(valueOf(task), c.expected);
    EXPECT_EQ(confirmCalls, c.confirmCalls);
    EXPECT_EQ(cancelCalls, c.cancelCalls);
    if (confirmCalls) {
        EXPECT_EQ(openWhenConfirmRan, true) << "the confirm callback runs before the alert closes";
    }
    EXPECT_EQ(top(), nullptr);
    // An overlay can outlive its removal from openAlerts, so the test waits until no overlay child
    // is left in the window.
    EXPECT_TRUE(waitUntil([&] { return window_->findChildren<AlertOverlay*>().isEmpty(); }));
}

// Return and Enter both confirm, with or without a cancel action. Escape cancels and runs
// onCancel. Each case's name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Answers, AlertAnswerTest,
    ::testing::Values(AnswerCase{"ConfirmClick", true, AnswerCase::Answer::clickConfirm, true, 1, 0},
                      AnswerCase{"ConfirmOnlyClick", false, AnswerCase::Answer::clickConfirm, true, 1, 0},
                      AnswerCase{"CancelClick", true, AnswerCase::Answer::clickCancel, false, 0, 1},
                      AnswerCase{"Return", true, AnswerCase::Answer::pressReturn, true, 1, 0},
                      AnswerCase{"Enter", false, AnswerCase::Answer::pressEnter, true, 1, 0},
                      AnswerCase{"Escape", true, AnswerCase::Answer::pressEscape, false, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlertTest, ReturnConfirmsEvenWhenTheCancelActionHasFocus) {
    auto task = showAlert(field_, {.title = QStringLiteral("标题"), .cancelText = QStringLiteral("取消")});
    // Tab from the initially focused confirm action moves focus to cancel.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), top()->card()->cancelAction());
    // Return still answers true, so Return is not routed to whichever action has focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(task));
}

TEST_F(AlertTest, SpacePressesTheFocusedAction) {
    auto task = showAlert(field_, {.title = QStringLiteral("标题"), .cancelText = QStringLiteral("取消")});
    // Left moves from confirm to cancel, and Space then presses the focused cancel action, giving
    // false.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    ASSERT_EQ(QApplication::focusWidget(), top()->card()->cancelAction());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(valueOf(task));
}

TEST_F(AlertTest, EscapeWithoutACancelActionLeavesTheAlertOpen) {
    auto task = showAlert(field_, {.title = QStringLiteral("标题")});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Lets any queued close run, so an unready task here means Escape really was ignored.
    testing::drainEvents();
    EXPECT_FALSE(task.isReady());
    EXPECT_NE(top(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(task));
}

// Focus starts on confirm. Tab and Tab wrap inside the card, Backtab returns, Right and Down go to
// confirm, and Left and Up go to cancel.
TEST_F(AlertTest, TabAndArrowsMoveBetweenTheActionsAndStayInside) {
    auto task = showAlert(field_, {.title = QStringLiteral("标题"), .cancelText = QStringLiteral("取消")});
    AlertCard* card = top()->card();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget* expected;
    } steps[] = {
        {Qt::Key_Tab, Qt::NoModifier, card->cancelAction()},
        {Qt::Key_Tab, Qt::NoModifier, card->confirmAction()},
        {Qt::Key_Backtab, Qt::ShiftModifier, card->cancelAction()},
        {Qt::Key_Right, Qt::NoModifier, card->confirmAction()},
        {Qt::Key_Left, Qt::NoModifier, card->cancelAction()},
        {Qt::Key_Down, Qt::NoModifier, card->confirmAction()},
        {Qt::Key_Up, Qt::NoModifier, card->cancelAction()},
    };
    for (const auto& step : steps) {
        // Backtab is sent with Shift held, the way a keyboard produces it.
        QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), step.expected) << QTest::toString(step.key);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(valueOf(task));
}

TEST_F(AlertTest, TheWindowsShortcutsWaitWhileTheAlertIsOpen) {
    int fired = 0;
    // Window-level shortcuts on the same keys the alert uses, to show the alert consumes them
    // while it is open.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Space}) {
        auto* shortcut = new QShortcut(QKeySequence(key), window_.get());
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    }
    auto task = showAlert(field_, {.title = QStringLiteral("标题"), .cancelText = QStringLiteral("取消")});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(valueOf(task));
    EXPECT_EQ(fired, 0);

    task = showAlert(field_, {.title = QStringLiteral("标题"), .cancelText = QStringLiteral("取消")});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(valueOf(task)) << "Space pressed the focused confirm action";
    EXPECT_EQ(fired, 0);
    // With the alert gone, Escape on the field reaches the window shortcut once.
    QTest::keyClick(field_, Qt::Key_Escape);
    EXPECT_EQ(fired, 1) << "the shortcut works again once the alert is gone";
}

TEST_F(AlertTest, FocusReturnsToWhereItWas) {
    ASSERT_EQ(QApplication::focusWidget(), field_);
    auto task = showAlert(field_, {.title = QStringLiteral("标题")});
    EXPECT_NE(QApplication::focusWidget(), field_);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(task));
    EXPECT_EQ(QApplication::focusWidget(), field_);
}

// (5, 5) lies outside the card but inside the overlay that covers the window.
TEST_F(AlertTest, TheBarrierTakesClicksAndDoesNotClose) {
    auto task = showAlert(field_, {.title = QStringLiteral("标题"), .cancelText = QStringLiteral("取消")});
    AlertOverlay* alert = top();
    const QPoint outside(5, 5);
    ASSERT_FALSE(alert->card()->geometry().contains(outside));
    // childAt at the field's centre hits the overlay, so the page underneath cannot be clicked.
    QWidget* hit = window_->childAt(field_->geometry().center());
    ASSERT_TRUE(hit == alert || alert->isAncestorOf(hit)) << "the barrier covers the page";
    QTest::mouseClick(alert, Qt::LeftButton, {}, outside);
    testing::drainEvents();
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(top(), alert);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(valueOf(task));
}

// With barrierDismiss set, a click outside the card answers false. No cancel text is given, so the
// card has only a confirm action.
TEST_F(AlertTest, ABarrierThatDismissesClosesWithFalse) {
    int cancelCalls = 0;
    auto task = showAlert(
        field_, {.title = QStringLiteral("标题"), .barrierDismiss = BarrierDismiss::yes, .onCancel = [&] {
                     ++cancelCalls;
                 }});
    QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(valueOf(task));
    EXPECT_EQ(cancelCalls, 0) << "dismissing is not the cancel action";
}

TEST_F(AlertTest, AlertsStackAndTheNewestAnswersFirst) {
    auto first = showAlert(field_, {.title = QStringLiteral("第一个"), .cancelText = QStringLiteral("取消")});
    AlertOverlay* lower = top();
    auto second =
        showAlert(field_, {.title = QStringLiteral("第二个"), .cancelText = QStringLiteral("取消")});
    AlertOverlay* upper = top();
    ASSERT_NE(lower, upper);
    EXPECT_EQ(AlertOverlay::openAlerts(window_.get()).size(), 2);
    // The later sibling is painted above the earlier one, and the hit test at the upper card's
    // centre must reach it.
    EXPECT_GT(window_->children().indexOf(upper), window_->children().indexOf(lower));
    EXPECT_TRUE(upper->isAncestorOf(window_->childAt(upper->card()->geometry().center())));
    EXPECT_TRUE(upper->card()->isAncestorOf(QApplication::focusWidget()));

    // Escape answers only the upper alert; the lower alert's task stays pending.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(valueOf(second));
    EXPECT_FALSE(first.isReady());
    EXPECT_EQ(top(), lower);
    EXPECT_EQ(QApplication::focusWidget(), lower->card()->confirmAction())
        << "focus goes back to the alert below";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(first));
    // Once the last alert closes, focus goes back to the field that opened the first.
    EXPECT_EQ(QApplication::focusWidget(), field_);
}

// Confirm opens a follow-up alert only on its first call. Because its own alert is no longer on
// top, it stays open. A second confirm click then closes it with true, bringing confirmCalls to 2.
TEST_F(AlertTest, AConfirmThatOpensAnotherAlertLeavesItsOwnOpen) {
    std::optional<QCoro::Task<bool>> follow;
    int confirmCalls = 0;
    auto task =
        showAlert(field_, {.title = QStringLiteral("确认？"), .onConfirm = [&] {
                               if (++confirmCalls == 1)
                                   follow.emplace(showAlert(field_, {.title = QStringLiteral("下一步")}));
                           }});
    AlertOverlay* first = top();
    QTest::mouseClick(first->card()->confirmAction(), Qt::LeftButton);
    ASSERT_TRUE(follow.has_value());
    testing::drainEvents();
    EXPECT_FALSE(task.isReady()) << "the alert is no longer on top, so it stays";
    ASSERT_EQ(AlertOverlay::openAlerts(window_.get()).size(), 2);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(*follow));
    ASSERT_EQ(top(), first);
    EXPECT_FALSE(task.isReady());
    QTest::mouseClick(first->card()->confirmAction(), Qt::LeftButton);
    EXPECT_TRUE(valueOf(task));
    EXPECT_EQ(confirmCalls, 2);
}

TEST_F(AlertTest, AWindowThatGoesAwayClosesItsAlertWithFalse) {
    auto task = showAlert(field_, {.title = QStringLiteral("标题")});
    // Destroying the window resolves the pending task with false instead of leaving it unfinished.
    window_.reset();
    EXPECT_FALSE(valueOf(task));
}

TEST_F(AlertTest, TheCardIsADialogNamedByItsTitleWithButtonsNamedByTheirTexts) {
    auto task = showAlert(field_, {.title = QStringLiteral("确认删除账户？"),
                                   .content = QStringLiteral("删除账户是不可逆的操作。"),
                                   .cancelText = QStringLiteral("取消"),
                                   .confirmText = QStringLiteral("确认删除"),
                                   .confirmStyle = AlertStyle::destructive});
    AlertCard* card = top()->card();
    QAccessibleInterface* dialog = test::accessible(card);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("确认删除账户？"));
    EXPECT_EQ(dialog->text(QAccessible::Description), QStringLiteral("删除账户是不可逆的操作。"));
    // Each action must be a button named by its text and must offer the press action to assistive
    // tools.
    for (AlertAction* action : card->actions()) {
        QAccessibleInterface* button = test::accessible(action);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name), action->text());
        EXPECT_TRUE(test::accessibleActions(action).contains(QAccessibleActionInterface::pressAction()));
    }
    EXPECT_EQ(card->confirmAction()->kind(), AlertAction::Kind::destructiveConfirm);
    EXPECT_EQ(card->actions().last(), card->confirmAction()) << "confirm is always last";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(valueOf(task));
}

// The card is 270 px wide and centred, at x (640 − 270) / 2 = 185. Short texts put 44 px actions
// side by side with cancel on the left. Long texts stack them, confirm directly below cancel, each
// the card's full width.
TEST_F(AlertTest, LayoutKeepsTheFiguresOfTheLook) {
    auto twoShort = showAlert(field_, {.title = QStringLiteral("标题"),
                                       .content = QStringLiteral("内容"),
                                       .cancelText = QStringLiteral("取消")});
    AlertCard* card = top()->card();
    EXPECT_EQ(card->width(), 270);
    EXPECT_TRUE(card->actionsSideBySide());
    EXPECT_EQ(card->confirmAction()->height(), 44);
    EXPECT_EQ(card->cancelAction()->geometry().top(), card->confirmAction()->geometry().top());
    EXPECT_LT(card->cancelAction()->x(), card->confirmAction()->x());
    const auto labels = card->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    // QRect::bottom() is top + height − 1, hence the − 1 in measuring the 8 px gap.
    EXPECT_EQ(labels[1]->geometry().top() - labels[0]->geometry().bottom() - 1, 8) << "message 8 px below";
    EXPECT_EQ(card->x(), (window_->width() - 270) / 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(twoShort));

    auto twoLong = showAlert(field_, {.title = QStringLiteral("标题"),
                                      .cancelText = QStringLiteral("暂不更新，下次启动时再提醒我"),
                                      .confirmText = QStringLiteral("立即下载并安装新版本")});
    card = top()->card();
    EXPECT_FALSE(card->actionsSideBySide());
    EXPECT_EQ(card->confirmAction()->geometry().top(), card->cancelAction()->geometry().bottom() + 1);
    EXPECT_EQ(card->confirmAction()->width(), 270);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(twoLong));
}

// What the window shows at `point` once every alert on it has settled.
QColor settledPixel(QWidget& window, QPoint point) {
    // A card that still carries a graphics effect counts as not settled, so the pixel is read only
    // once no card has one.
    EXPECT_TRUE(waitUntil([&] {
        for (const AlertOverlay* alert : AlertOverlay::openAlerts(&window)) {
            if (alert->card()->graphicsEffect())
                return false;
        }
        return true;
    }));
    // The grab is in device pixels; the logical point is scaled, e.g. (2, 477) at ratio 2 reads
    // (4, 954).
    return window.grab().toImage().pixelColor(point * window.devicePixelRatioF());
}

void paintWindow(QWidget& window, const QColor& colour) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, colour);
    window.setPalette(palette);
    // Without autoFill the palette colour would not be painted behind the alert.
    window.setAutoFillBackground(true);
}

TEST_F(AlertTest, TheCardIsOpaqueSoNothingBehindItShowsThrough) {
    paintWindow(*window_, Qt::black);
    auto task = showAlert(field_, {.title = QStringLiteral("标题"), .content = QStringLiteral("内容")});
    const AlertCard* card = top()->card();
    // Inside the card, in the padding between the message and the actions.
    const QPoint blank = card->geometry().topLeft() + QPoint(card->width() / 2, card->height() - 44 - 6);
    // Card colour read over a black window, so any transparency would darken it.
    EXPECT_EQ(settledPixel(*window_, blank), QColor(0xF9, 0xF9, 0xF9));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(task));
}

TEST_F(AlertTest, StackedAlertsDimTheWindowOnce) {
    paintWindow(*window_, Qt::white);
    // Bottom-left corner (2, 477), far from the centred card, where only the dimming shows.
    const QPoint corner(2, window_->height() - 3);
    auto lower = showAlert(field_, {.title = QStringLiteral("第一个")});
    const QColor once = settledPixel(*window_, corner);
    EXPECT_LT(once.lightness(), 255);
    auto upper = showAlert(field_, {.title = QStringLiteral("第二个")});
    const QColor stacked = settledPixel(*window_, corner);
    // The upper alert must not add a second dim layer: the red channel stays within 2 of the
    // single-alert value.
    EXPECT_NEAR(stacked.red(), once.red(), 2) << "one dimming layer, not two";
    // first() is the lower alert, whose card is hidden while another is on top.
    EXPECT_FALSE(AlertOverlay::openAlerts(window_.get()).first()->card()->isVisible())
        << "only the newest card shows";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(upper));
    EXPECT_TRUE(top()->card()->isVisible()) << "the alert below comes back";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(lower));
}

TEST_F(AlertTest, AReplacedAlertIsGoneBeforeTheNextAppears) {
    auto first = showAlert(field_, {.title = QStringLiteral("第一个")});
    QPointer<AlertOverlay> replaced = top();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Waits until the first overlay is either deleted or closing.
    ASSERT_TRUE(waitUntil([&] { return !replaced || replaced->isClosing(); }));
    ASSERT_TRUE(replaced) << "still fading out";
    auto second = showAlert(field_, {.title = QStringLiteral("第二个")});
    // Opening the second alert must leave no visible card from the first, whether or not it has
    // finished closing.
    EXPECT_TRUE(!replaced || !replaced->card()->isVisible());
    EXPECT_TRUE(valueOf(first));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(second));
}

// The lines of a label as it lays them out: its text in its font at its width. The document is
// checked against the label's own height, so the test measures what the label shows.
QStringList shownLines(const QLabel* label) {
    QTextDocument document;
    document.setDefaultFont(label->font());
    // A margin of 0 and the label's own width, font and text format make the layout match the
    // label's.
    document.setDocumentMargin(0);
    if (label->textFormat() == Qt::RichText)
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    document.setTextWidth(label->width());
    // Rounding up the document's height must give the label's height; otherwise the lines measured
    // are not the ones shown.
    EXPECT_EQ(qCeil(document.size().height()), label->height()) << "measured unlike the label";
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i)
            lines << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    }
    return lines;
}

TEST_F(AlertTest, AWrappedMessageNeverEndsOnALoneWord) {
    // At the full width of the card (18 characters of 13 px a line) these would end on one or
    // two characters.
    const QStringList messages{
        QStringLiteral("网络连接已断开，请检查网络设置后再试一次。"),
        QStringLiteral("诊断信息将会上传到服务器，用于帮助我们排查问题，上传的内容包括白板数据和设备信息。"),
        QStringLiteral("无法打开链接：https://localhost:8443/legal/privacy-policy.html"),
    };
    for (const QString& message : messages) {
        SCOPED_TRACE(message.toStdString());
        auto task = showAlert(field_, {.title = QStringLiteral("标题"), .content = message});
        const QLabel* content = top()->card()->findChildren<QLabel*>().at(1);
        const QStringList lines = shownLines(content);
        ASSERT_GE(lines.size(), 2);
        // The content width is 270 − 2 × 16 = 238 px. Balancing the lines must not use more lines
        // than wrapping at that full width would.
        EXPECT_EQ(content->height(), content->heightForWidth(270 - 2 * 16))
            << "no more lines than at full width";
        // The last line holds at least half of the first line's characters, e.g. a first line of
        // 18 needs a last line of 9 or more.
        EXPECT_GE(lines.last().size() * 2, lines.first().size()) << lines.join('|').toStdString();
        // The label's centre stays within 1 px of the card's middle.
        EXPECT_LE(std::abs(content->geometry().center().x() - top()->card()->width() / 2), 1) << "centred";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(valueOf(task));
    }
}

TEST_F(AlertTest, FollowsTheWindowWhenItResizes) {
    auto task = showAlert(field_, {.title = QStringLiteral("标题")});
    AlertOverlay* alert = top();
    window_->resize(800, 600);
    // The overlay tracks the window's size; its resize may arrive after an event-loop turn, hence
    // the wait.
    EXPECT_TRUE(waitUntil([&] { return alert->size() == QSize(800, 600); }));
    // After the resize the card is re-centred at (800 − 270) / 2 = 265.
    EXPECT_EQ(alert->card()->x(), (800 - 270) / 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(valueOf(task));
}

}  // namespace
}  // namespace orvela::ui
