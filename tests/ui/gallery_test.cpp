// Screenshots of the controls for people to look at: every control of the kit in its states,
// and an alert over a page. Written to build/artifacts/<preset>/.
#include "app/ui/activity_indicator.h"
#include "app/ui/alert.h"
#include "app/ui/alert_overlay.h"
#include "app/ui/avatar.h"
#include "app/ui/check_box.h"
#include "app/ui/filled_button.h"
#include "app/ui/list_row.h"
#include "app/ui/list_section.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/plain_button.h"
#include "app/ui/text_field.h"
#include "app/ui/toggle_switch.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"
#include "tests/support/test_support.h"
#include "tests/ui/widget_test_support.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvela::ui {
namespace {

// Creates the artifacts folder on every call and returns the full path of the named file inside
// it. mkpath also succeeds when the folder already exists. ORVELA_ARTIFACTS_DIR must be a string
// literal, because it is joined to "/" by literal concatenation.
QString artifact(const QString& name) {
    QDir().mkpath(QStringLiteral(ORVELA_ARTIFACTS_DIR));
    return QStringLiteral(ORVELA_ARTIFACTS_DIR "/") + name;
}

// Returns a widget whose Window colour is the given background. Without autoFillBackground the
// palette colour would never be painted, and the parent's colour would show through. With a null
// parent the widget is top-level and the caller owns it.
QWidget* page(QWidget* parent, const QColor& background) {
    auto* widget = new QWidget(parent);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    widget->setPalette(palette);
    return widget;
}

// A countdown drawn with tabular figures, to see that the digits keep their places.
class CountdownSample final : public QWidget {
public:
    using QWidget::QWidget;
    // Two 60-pixel slots side by side, matching the two rectangles paintEvent draws into.
    QSize sizeHint() const override { return {120, 30}; }

protected:
    // Draws "59s" and "11s" in equal 60-pixel slots at the same baseline. A viewer can then check
    // that digits of different shapes take the same width.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(uiFont(style::kTitleSize, QFont::DemiBold));
        painter.setPen(style::kLabel);
        drawTabularText(painter, QRectF(0, 0, 60, height()), Qt::AlignLeft | Qt::AlignVCenter,
                        QStringLiteral("59s"));
        drawTabularText(painter, QRectF(60, 0, 60, height()), Qt::AlignLeft | Qt::AlignVCenter,
                        QStringLiteral("11s"));
    }
};

// Builds a 760×640 two-column page and returns it without a parent, so the caller owns it. Each
// control appears in several states: normal, pressed through setDown(true), disabled through
// setEnabled(false), or checked. One screenshot then shows them all without any mouse input.
QWidget* buildGallery() {
    auto* root = page(nullptr, style::kGroupedBackground);
    root->resize(760, 640);
    auto* columns = new QHBoxLayout(root);
    // Zero margins and spacing let the two pages meet edge to edge, so their two background
    // colours show a clean seam.
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // Left: a settings-like page.
    auto* left = page(root, style::kGroupedBackground);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    auto* bar = new NavigationBar(QStringLiteral("设置"), left);
    bar->setLeading(QStringLiteral("关闭"));
    bar->setTrailing(QStringLiteral("完成"));
    // The bar paints its own palette Window colour instead of letting the page beneath show
    // through.
    bar->setAutoFillBackground(true);
    leftColumn->addWidget(bar);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(style::kSectionMargin, 12, style::kSectionMargin, 0);
    body->setSpacing(16);
    leftColumn->addLayout(body);

    auto* header = new QHBoxLayout;
    auto* avatar = new Avatar({}, style::kAvatarSide, left);
    header->addWidget(avatar);
    auto* name = new QLabel(QStringLiteral("小明\n未绑定手机号"), left);
    name->setFont(uiFont(style::kSubtitleSize));
    // Stretch factor 1 gives the name label all spare width, which pushes the two activity
    // indicators to the right edge.
    header->addWidget(name, 1);
    header->addWidget(new ActivityIndicator(ActivityIndicator::Size::medium, left));
    header->addWidget(new ActivityIndicator(ActivityIndicator::Size::large, left));
    body->addLayout(header);

    auto* voice = new ListSection(QStringLiteral("语音"), left);
    ListRow* ptt = voice->addRow(QStringLiteral("启用物理语音按键"));
    auto* pttSwitch = new ToggleSwitch;
    pttSwitch->setChecked(true);
    ptt->setTrailingWidget(pttSwitch);
    ListRow* pressure = voice->addRow(QStringLiteral("压感"));
    pressure->setTrailingWidget(new ToggleSwitch);
    ListRow* bind = voice->addRow(QStringLiteral("绑定语音按键"));
    bind->setSubtitle(QStringLiteral("点击输入框后按下想要绑定的按键"));
    bind->setTrailingText(QStringLiteral("空格"));
    body->addWidget(voice);

    auto* about = new ListSection({}, left);
    ListRow* aboutRow = about->addRow(QStringLiteral("关于Orvela"));
    aboutRow->setChevron(true);
    ListRow* pressed = about->addRow(QStringLiteral("隐私政策（按下）"));
    pressed->setChevron(true);
    // The pressed look is fixed here so the screenshot shows it with no mouse held down.
    pressed->setDown(true);
    ListRow* version = about->addRow(QStringLiteral("版本"));
    version->setTrailingText(QStringLiteral("v1.0.0-12"));
    // The version row takes no presses, for comparison with the pressed and chevron rows above it.
    version->setPressable(false);
    // A 29×29 pixmap filled solid orange serves as the row icon.
    QPixmap icon(29, 29);
    icon.fill(style::kOrange);
    ListRow* withIcon = about->addRow(QStringLiteral("上传诊断信息"));
    withIcon->setIcon(icon);
    withIcon->setChevron(true);
    body->addWidget(about);
    // The trailing stretch keeps both sections at the top instead of spreading them over the
    // page's height.
    body->addStretch(1);
    // Both columns get stretch 1, so at 760 wide with zero spacing each gets half.
    columns->addWidget(left, 1);

    // Right: buttons, fields, marks on white.
    auto* right = page(root, style::kRowBackground);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(20, 16, 20, 0);
    rightColumn->setSpacing(10);
    rightColumn->addWidget(new FilledButton(QStringLiteral("登录"), FilledButton::Tint::blue, right));
    auto* pressedButton = new FilledButton(QStringLiteral("登录（按下）"), FilledButton::Tint::blue, right);
    pressedButton->setDown(true);
    rightColumn->addWidget(pressedButton);
    auto* disabled = new FilledButton(QStringLiteral("获取验证码"), FilledButton::Tint::blue, right);
    disabled->setEnabled(false);
    rightColumn->addWidget(disabled);
    auto* red = new FilledButton(QStringLiteral("删除我的账户"), FilledButton::Tint::red, right);
    // The red button is also drawn as a capsule, so one screenshot shows both the tint and the
    // shape option.
    red->setShape(FilledButton::Shape::capsule);
    rightColumn->addWidget(red);
    rightColumn->addWidget(
        new FilledButton(QStringLiteral("上传诊断信息"), FilledButton::Tint::orange, right));

    auto* plainRow = new QHBoxLayout;
    plainRow->addWidget(new PlainButton(QStringLiteral("用户协议"), right));
    auto* plainPressed = new PlainButton(QStringLiteral("按下"), right);
    plainPressed->setDown(true);
    plainRow->addWidget(plainPressed);
    auto* plainDisabled = new PlainButton(QStringLiteral("不可用"), right);
    plainDisabled->setEnabled(false);
    plainRow->addWidget(plainDisabled);
    // The stretch separates the plain buttons on the left from the countdown sample at the right
    // edge.
    plainRow->addStretch(1);
    plainRow->addWidget(new CountdownSample(right));
    rightColumn->addLayout(plainRow);

    auto* phone = new TextField(QStringLiteral("请输入手机号"), right);
    // The onWhite surface matches the right page's row background. setObscured comes before
    // setText on the password field, so the screenshot shows masked characters.
    phone->setSurface(TextField::Surface::onWhite);
    rightColumn->addWidget(phone);
    auto* filled = new TextField(QStringLiteral("请输入验证码"), right);
    filled->setSurface(TextField::Surface::onWhite);
    filled->setText(QStringLiteral("123456"));
    rightColumn->addWidget(filled);
    auto* secret = new TextField(QStringLiteral("密码"), right);
    secret->setSurface(TextField::Surface::onWhite);
    secret->setObscured(true);
    secret->setText(QStringLiteral("secret"));
    rightColumn->addWidget(secret);

    auto* marks = new QHBoxLayout;
    auto* consent = new CheckBox(style::kCheckBoxLargeSide, right);
    consent->setChecked(true);
    marks->addWidget(consent);
    marks->addWidget(new CheckBox(style::kCheckBoxLargeSide, right));
    marks->addWidget(new CheckBox(0, right));
    auto* on = new ToggleSwitch(right);
    on->setChecked(true);
    marks->addWidget(on);
    marks->addWidget(new ToggleSwitch(right));
    auto* off = new ToggleSwitch(right);
    // The third switch is disabled and left unchecked, beside the checked and unchecked enabled
    // ones.
    off->setEnabled(false);
    marks->addWidget(off);
    marks->addStretch(1);
    rightColumn->addLayout(marks);
    rightColumn->addStretch(1);
    columns->addWidget(right, 1);
    return root;
}

// Captures three screenshots from one gallery: the kit, a destructive alert, and a second alert
// shown after the first was dismissed. Each alert is closed with a key press, and its result is
// checked.
TEST(GalleryTest, WritesTheKitAndAnAlert) {
    // The test needs an x11 display to show and grab real windows.
    ORVELA_REQUIRE_SERVICE("x11");
    std::unique_ptr<QWidget> gallery(buildGallery());
    test::showActive(*gallery);
    // Focuses the second TextField that findChildren returns, so one field is drawn in its focused
    // state.
    gallery->findChildren<TextField*>().at(1)->setFocus();
    // Pending layout, show and focus events are processed before waiting, so the grab sees the
    // final geometry.
    testing::drainEvents();
    QTest::qWait(300);  // switches settle
    // grab renders the whole widget tree into a pixmap. save returns false if the file cannot be
    // written, which fails the expectation but not the test.
    EXPECT_TRUE(gallery->grab().save(artifact(QStringLiteral("ui_kit.png"))));

    // showAlert puts an alert over the gallery and returns a task. testing::run later waits on
    // that task and yields the user's answer as a bool.
    auto confirm =
        showAlert(gallery.get(),
                  {.title = QStringLiteral("确认删除账户？"),
                   .content = QStringLiteral("删除账户是不可逆的操作，您的个人数据将被永久删除且无法恢复。"),
                   .cancelText = QStringLiteral("取消"),
                   .confirmText = QStringLiteral("确认删除"),
                   .confirmStyle = AlertStyle::destructive});
    QTest::qWait(400);  // the entrance animation
    EXPECT_TRUE(gallery->grab().save(artifact(QStringLiteral("ui_alert.png"))));
    // Escape goes to whichever widget has focus while the alert is open. It is expected to cancel,
    // so running the task yields false.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(testing::run(std::move(confirm)));

    // A second alert on the same page after the first closed, with a long cancel label to show how
    // wide text lays out.
    auto stacked = showAlert(gallery.get(), {.title = QStringLiteral("发现新版本"),
                                             .content = QStringLiteral("新版本已准备好，是否现在安装？"),
                                             .cancelText = QStringLiteral("暂不更新，下次启动时提醒"),
                                             .confirmText = QStringLiteral("立即安装")});
    QTest::qWait(400);
    EXPECT_TRUE(gallery->grab().save(artifact(QStringLiteral("ui_alert_stacked.png"))));
    // Return is expected to confirm, so this task yields true.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(testing::run(std::move(stacked)));
}

}  // namespace
}  // namespace orvela::ui
