/*
 * Drives the custom controls inside a real, active window on x11 and checks their sizes, the
 * colours they paint, how they answer mouse and keyboard, and what they expose to accessibility.
 * Each fixture test builds a white 400 by 300 window with a vertical layout, adds its controls
 * through add(), shows the window and then reads pixels back from a grab of the whole window. Two
 * parameterised suites run the same checks over three filled-button tints and over six button
 * kinds. The remaining tests cover switch knob animation, the animate helper when its widget
 * hides, check box painting, list rows and sections, the navigation bar, the activity indicator
 * and tabular figures.
 */
#include "app/ui/activity_indicator.h"
#include "app/ui/check_box.h"
#include "app/ui/filled_button.h"
#include "app/ui/list_row.h"
#include "app/ui/list_section.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/plain_button.h"
#include "app/ui/toggle_switch.h"
#include "app/ui/ui_animation.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"
#include "tests/support/test_support.h"
#include "tests/ui/widget_test_support.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvela::ui {
namespace {

using testing::waitUntil;

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests show widgets and grab their pixels, so they need an x11 display.
        ORVELA_REQUIRE_SERVICE("x11");
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 300);
        // A white, auto-filled window makes every pixel that no control paints read as white,
        // which is the background that over() and expectNear assume.
        window_->setAutoFillBackground(true);
        QPalette palette = window_->palette();
        palette.setColor(QPalette::Window, Qt::white);
        window_->setPalette(palette);
        // The layout is parented to the window, which owns it; the raw pointer stays valid for as
        // long as window_ does.
        layout_ = new QVBoxLayout(window_.get());
    }

    template <class W>
    W* add(W* widget) {
        // Adding the widget reparents it to the window, which then owns it; the widget is returned
        // with the caller's own type so it needs no cast.
        layout_->addWidget(widget);
        return widget;
    }

    void show() { test::showActive(*window_); }

    // The colour at `at` of the window as painted.
    QColor pixel(QWidget* widget, QPoint at) {
        // grab() repaints the window's current state, so a setDown or setChecked made just before
        // the call already shows up in the image.
        const QImage image = window_->grab().toImage();
        // The grabbed image is in device pixels, so window coordinates are scaled. For example,
        // point (14, 25) in a button placed at (9, 9), on a screen with a device pixel ratio of 2,
        // reads image pixel (46, 68).
        const QPoint p = widget->mapTo(window_.get(), at) * image.devicePixelRatio();
        return image.pixelColor(p);
    }

    std::unique_ptr<QWidget> window_;
    QVBoxLayout* layout_ = nullptr;
};

// A tolerance of 3 per channel absorbs rounding from antialiasing and blending; alpha is not
// compared.
void expectNear(const QColor& actual, const QColor& expected, const char* what) {
    EXPECT_NEAR(actual.red(), expected.red(), 3) << what;
    EXPECT_NEAR(actual.green(), expected.green(), 3) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), 3) << what;
}

// Blends a colour over a background at the given opacity and rounds halves up. For example, blue
// (0, 122, 255) at 0.8 over white gives red 0 + 51 + 0.5 = 51, green 97.6 + 51 + 0.5 = 149, and
// blue 255.
QColor over(const QColor& color, double opacity, const QColor& background) {
    const auto mix = [&](int a, int b) {
        return int(a * opacity + b * (1 - opacity) + 0.5);
    };
    return QColor(mix(color.red(), background.red()), mix(color.green(), background.green()),
                  mix(color.blue(), background.blue()));
}

// ----- filled button ---------------------------------------------------------------------------

struct TintCase {
    FilledButton::Tint tint;
    // The fill expected where the button is painted in its normal state.
    QColor color;
};

class FilledButtonTest : public ControlsTest, public ::testing::WithParamInterface<TintCase> {};

TEST_P(FilledButtonTest, PaintsItsTintPressedAndDisabled) {
    auto* button = add(new FilledButton(QStringLiteral("登录"), GetParam().tint));
    show();
    // Filled buttons take a height of 50 px in this layout.
    EXPECT_EQ(button->height(), 50);
    const QPoint body(14, 25);  // left of the text, inside the rounded corners
    expectNear(pixel(button, body), GetParam().color, "normal");
    button->setDown(true);
    // A pressed button is expected to paint its tint at 80% opacity over the white window.
    expectNear(pixel(button, body), over(GetParam().color, 0.8, Qt::white), "pressed");
    button->setDown(false);
    // The button is released first so that the disabled look is not mixed with the pressed one.
    button->setEnabled(false);
    // When disabled, all three tints give the same style::kDisabledFill.
    expectNear(pixel(button, body), style::kDisabledFill, "disabled");
}

INSTANTIATE_TEST_SUITE_P(Tints, FilledButtonTest,
                         ::testing::Values(TintCase{FilledButton::Tint::blue, QColor(0x00, 0x7A, 0xFF)},
                                           TintCase{FilledButton::Tint::red, QColor(0xFF, 0x3B, 0x30)},
                                           TintCase{FilledButton::Tint::orange, QColor(0xFF, 0x95, 0x00)}));

// ----- buttons of every kind: clicks, keyboard, accessibility ------------------------------------

struct ButtonCase {
    const char* name;
    // Creates a new button for each test; add() then gives it to the window.
    std::function<QAbstractButton*()> make;
    QAccessible::Role role;
    QString accessibleName;
    // Whether a click toggles the checked state; it also decides whether a toggle or a press
    // action is expected.
    bool checkable;
};

class ButtonKindTest : public ControlsTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonKindTest, ClicksAndKeysWhileEnabledOnly) {
    QAbstractButton* button = add(GetParam().make());
    show();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.size(), 1);
    // After one click, switches and check boxes are checked, while plain buttons and rows stay
    // unchecked.
    EXPECT_EQ(button->isChecked(), GetParam().checkable);

    button->setFocus();
    EXPECT_TRUE(button->hasFocus()) << "every control takes keyboard focus";
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicked.size(), 2);
    // A checkable button is toggled a second time by Space, and a non-checkable one never becomes
    // checked, so both kinds end unchecked.
    EXPECT_FALSE(button->isChecked()) << "Space toggles back";

    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    // While disabled, neither the click nor the key is counted, so the count stays at 2.
    EXPECT_EQ(clicked.size(), 2);
}

TEST_P(ButtonKindTest, ExposesRoleNameAndActionsOnlyWhileEnabled) {
    QAbstractButton* button = add(GetParam().make());
    show();
    QAccessibleInterface* iface = test::accessible(button);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), GetParam().role);
    EXPECT_EQ(iface->text(QAccessible::Name), GetParam().accessibleName);
    // Checkable kinds must offer a toggle action and the others a press action.
    const QString action = GetParam().checkable ? QAccessibleActionInterface::toggleAction()
                                                : QAccessibleActionInterface::pressAction();
    EXPECT_TRUE(test::accessibleActions(button).contains(action));
    if (GetParam().checkable) {
        button->setChecked(true);
        EXPECT_TRUE(iface->state().checked);
    }
    button->setEnabled(false);
    EXPECT_TRUE(iface->state().disabled);
    // Disabling the button removes the action as well as setting the disabled state.
    EXPECT_FALSE(test::accessibleActions(button).contains(action));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ButtonKindTest,
    ::testing::Values(ButtonCase{"Filled", [] { return new FilledButton(QStringLiteral("登录")); },
                                 QAccessible::Button, QStringLiteral("登录"), false},
                      ButtonCase{"Plain", [] { return new PlainButton(QStringLiteral("取消")); },
                                 QAccessible::Button, QStringLiteral("取消"), false},
                      ButtonCase{"IconOnlyPlain",
                                 [] {
                                     // With empty text, the accessible name can only come from
                                     // setAccessibleName, which is the icon-only case being
                                     // tested.
                                     auto* close = new PlainButton(QString());
                                     close->setIcon(QIcon(QPixmap(16, 16)));
                                     close->setAccessibleName(QStringLiteral("关闭"));
                                     return close;
                                 },
                                 QAccessible::Button, QStringLiteral("关闭"), false},
                      ButtonCase{"Switch",
                                 [] {
                                     auto* toggle = new ToggleSwitch;
                                     toggle->setAccessibleName(QStringLiteral("启用物理语音按键"));
                                     return toggle;
                                 },
                                 QAccessible::CheckBox, QStringLiteral("启用物理语音按键"), true},
                      ButtonCase{"CheckBox",
                                 [] {
                                     auto* box = new CheckBox(style::kCheckBoxLargeSide);
                                     box->setAccessibleName(QStringLiteral("我已阅读并同意"));
                                     return box;
                                 },
                                 QAccessible::CheckBox, QStringLiteral("我已阅读并同意"), true},
                      ButtonCase{"Row",
                                 [] {
                                     // A row with a chevron counts as a button, so it runs through
                                     // the same checks as the plain buttons.
                                     auto* row = new ListRow(QStringLiteral("关于Orvela"));
                                     row->setChevron(true);
                                     return row;
                                 },
                                 QAccessible::Button, QStringLiteral("关于Orvela"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- switch ----------------------------------------------------------------------------------

TEST_F(ControlsTest, SwitchIs51By31AndSlidesItsKnob) {
    auto* toggle = add(new ToggleSwitch);
    show();
    EXPECT_EQ(toggle->sizeHint(), QSize(51, 31));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    // Read straight after the click: the check is already set, but the knob has not yet reached
    // the end.
    EXPECT_LT(toggle->knobPosition(), 1.0) << "the knob slides rather than jumps";
    EXPECT_TRUE(waitUntil([&] { return toggle->knobPosition() == 1.0; }));
    QTest::keyClick(toggle, Qt::Key_Space);
    // Space runs the slide backwards to 0.
    EXPECT_TRUE(waitUntil([&] { return toggle->knobPosition() == 0.0; }));
}

TEST_F(ControlsTest, AHiddenSwitchDoesNotAnimate) {
    // This switch is never shown, so setChecked moves the knob straight to 1 and creates no
    // animation child.
    ToggleSwitch hidden;
    hidden.setChecked(true);
    EXPECT_EQ(hidden.knobPosition(), 1.0);
    EXPECT_TRUE(hidden.findChildren<QAbstractAnimation*>().isEmpty());
}

TEST_F(ControlsTest, AnAnimationFinishesAtOnceWhenItsWidgetHides) {
    auto* owner = add(new QWidget);
    show();
    double value = 0;
    bool finished = false;
    // Ten seconds is far longer than the test runs, so only the hide can bring the animation to
    // its end.
    const auto animation = animate(
        owner, 0.0, 1.0, std::chrono::seconds(10), style::kEaseInOut,
        [&](const QVariant& v) { value = v.toDouble(); }, [&] { finished = true; });
    ASSERT_TRUE(animation);
    owner->hide();
    // Straight after hide, with no event loop run, the final value has been delivered and the
    // finish callback has run.
    EXPECT_EQ(value, 1.0);
    EXPECT_TRUE(finished);
    // The returned handle turns null once the animation object is destroyed; the wait lets the
    // event loop carry that out.
    EXPECT_TRUE(waitUntil([&] { return animation.isNull(); }));
}

// ----- check box ---------------------------------------------------------------------------------

TEST_F(ControlsTest, TheConsentCheckBoxIsARound32Mark) {
    auto* box = add(new CheckBox(style::kCheckBoxLargeSide));
    show();
    // The large check box gives a 32 px focus shape.
    EXPECT_EQ(box->focusShape().rect.width(), 32);
    box->setChecked(true);
    // 9 px below the centre is inside the disc when checked, and inside the ring's hollow when
    // unchecked.
    const QPoint belowTick = box->rect().center() + QPoint(0, 9);
    expectNear(pixel(box, belowTick), style::kBlue, "checked disc");
    box->setChecked(false);
    expectNear(pixel(box, belowTick), Qt::white, "inside the empty ring");
}

// ----- list ------------------------------------------------------------------------------------

TEST_F(ControlsTest, RowsHaveTheirHeightsAndARowWithAWidgetIsNotAButton) {
    auto* section = add(new ListSection(QStringLiteral("通用")));
    ListRow* plain = section->addRow(QStringLiteral("关于Orvela"));
    plain->setChevron(true);
    ListRow* withSubtitle = section->addRow(QStringLiteral("绑定语音按键"));
    withSubtitle->setSubtitle(QStringLiteral("点击输入框后按下想要绑定的按键"));
    ListRow* withSwitch = section->addRow(QStringLiteral("启用物理语音按键"));
    auto* toggle = new ToggleSwitch;
    withSwitch->setTrailingWidget(toggle);
    ListRow* withText = section->addRow(QStringLiteral("版本"));
    withText->setTrailingText(QStringLiteral("v1.0.0"));
    show();

    // A title-only row is 44 px tall and a row with a subtitle is 60 px.
    EXPECT_EQ(plain->height(), 44);
    EXPECT_EQ(withSubtitle->height(), 60);
    EXPECT_EQ(test::accessible(withSubtitle)->text(QAccessible::Description),
              QStringLiteral("点击输入框后按下想要绑定的按键"));
    // Both a subtitle and trailing text are exposed as the accessible description.
    EXPECT_EQ(test::accessible(withText)->text(QAccessible::Description), QStringLiteral("v1.0.0"));

    // A row that holds a widget is not pressable, so it reports ListItem instead of Button and
    // leaves clicks to the widget.
    EXPECT_FALSE(withSwitch->isPressable());
    EXPECT_EQ(test::accessible(withSwitch)->role(), QAccessible::ListItem);
    // The switch takes its accessible name from the row's title.
    EXPECT_EQ(test::accessible(toggle)->text(QAccessible::Name), QStringLiteral("启用物理语音按键"));
    EXPECT_EQ(test::accessible(section)->role(), QAccessible::List);
    EXPECT_GT(toggle->x(), withSwitch->width() / 2) << "the widget sits at the end of the row";
    QSignalSpy rowClicked(withSwitch, &QAbstractButton::clicked);
    // A click on the left part of the row, away from the switch, must not emit clicked.
    QTest::mouseClick(withSwitch, Qt::LeftButton, {}, QPoint(30, 22));
    EXPECT_EQ(rowClicked.size(), 0);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(ControlsTest, APressedRowFillsAndSeparatorsAreInsetToTheText) {
    // The grouped background differs from the row's background, so row pixels and inset pixels can
    // be told apart.
    window_->setPalette(QPalette(style::kGroupedBackground));
    auto* section = add(new ListSection);
    ListRow* first = section->addRow(QStringLiteral("检查更新"));
    ListRow* second = section->addRow(QStringLiteral("隐私政策"));
    show();
    // Halfway across the row and 5 px down, which is inside the row but away from its text.
    const QPoint inRow(first->width() / 2, 5);
    expectNear(pixel(first, inRow), style::kRowBackground, "row");
    first->setDown(true);
    expectNear(pixel(first, inRow), style::kPressedFill, "pressed row");
    first->setDown(false);

    // The separator between the rows: absent left of the text, present under it.
    const int y = second->y() - 1;
    // 4 px left of where the text starts, and 20 px into it, on the last line of the first row.
    const QColor beforeText = pixel(section, QPoint(first->textLeft() - 4, y));
    const QColor underText = pixel(section, QPoint(first->textLeft() + 20, y));
    expectNear(beforeText, style::kRowBackground, "separator inset");
    // The separator must be clearly darker, by more than 20 in lightness, than the row background.
    EXPECT_LT(underText.lightness(), style::kRowBackground.lightness() - 20) << "separator drawn";
}

// ----- navigation bar, indicator, tabular figures ----------------------------------------------

TEST_F(ControlsTest, NavigationBarCentresItsTitleWhateverItsButtons) {
    auto* bar = add(new NavigationBar(QStringLiteral("设置")));
    PlainButton* close = bar->setLeading(QStringLiteral("关闭"));
    show();
    EXPECT_EQ(bar->height(), 44);
    const auto* title = bar->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    // The title stays exactly centred even though only a leading button is present.
    EXPECT_EQ(title->geometry().center().x(), bar->rect().center().x());
    EXPECT_EQ(test::accessible(bar)->role(), QAccessible::ToolBar);
    EXPECT_EQ(test::accessible(bar)->text(QAccessible::Name), QStringLiteral("设置"));
    EXPECT_EQ(test::accessible(close)->text(QAccessible::Name), QStringLiteral("关闭"));
    // An empty title removes the leading button, and the call then returns nullptr.
    EXPECT_EQ(bar->setLeading(QString()), nullptr);
    EXPECT_EQ(bar->leading(), nullptr);
}

TEST_F(ControlsTest, TheIndicatorTurnsOnlyWhileVisible) {
    auto* indicator = add(new ActivityIndicator);
    // The indicator is not animating before the window is shown.
    EXPECT_FALSE(indicator->isAnimating());
    show();
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_EQ(test::accessible(indicator)->role(), QAccessible::ProgressBar);
    EXPECT_EQ(test::accessible(indicator)->text(QAccessible::Name), QStringLiteral("加载中"));
    indicator->hide();
    EXPECT_FALSE(indicator->isAnimating());
    window_->hide();
    indicator->show();
    // The indicator's own visible flag is set, but its window is hidden, so it must not animate.
    EXPECT_FALSE(indicator->isAnimating()) << "shown inside a hidden window is not visible";
}

TEST(TabularFiguresTest, CountdownsKeepTheirWidth) {
    // Every string has two digits and an s, so with tabular figures all of them, even "11s" with
    // its narrow ones, must measure exactly as wide as "59s".
    const QFontMetricsF metrics(uiFont(17));
    const qreal width = tabularTextWidth(metrics, QStringLiteral("59s"));
    for (const QString& text : {QStringLiteral("58s"), QStringLiteral("11s"), QStringLiteral("00s")})
        EXPECT_DOUBLE_EQ(tabularTextWidth(metrics, text), width) << text.toStdString();
    EXPECT_GT(width, 0);
}

}  // namespace
}  // namespace orvela::ui
