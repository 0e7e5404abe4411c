// The classroom's controls in a real window: the status pill, the subject badge, the user chip.
#include "app/classroom/status_pill.h"
#include "app/classroom/subject_badge.h"
#include "app/classroom/user_chip.h"

#include "tests/support/test_support.h"
#include "tests/ui/widget_test_support.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

// Lets GoogleTest print a QString in a failed assertion as quoted readable text. It sits at global
// scope beside QString so that argument-dependent lookup finds it.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace orvela::classroom {
namespace {

using namespace std::chrono_literals;
using orvela::testing::waitUntil;
using ui::test::accessible;

class ClassroomControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every control is tested inside a real shown window, so each test first requires the
        // service named x11.
        ORVELA_REQUIRE_SERVICE("x11");
        window.resize(400, 200);
        // Shows and activates the parent, because the controls' visibility, and so their
        // animations, follow the window's state (see the hide and show steps below).
        ui::test::showActive(window);
    }

    // Parent of every control a test creates; it is rebuilt for each test, so no state carries
    // over.
    QWidget window;
};

TEST_F(ClassroomControlsTest, StatusPillSweepsWhileBusyAndKeepsItsTextWhileFadingOut) {
    StatusPill pill(&window);
    EXPECT_FALSE(pill.isVisible());

    // The "~~" prefix is stripped from the shown text and the accessible name, and it turns the
    // sweep on. The plain status set later turns it off.
    pill.setStatus(QStringLiteral("~~正在重连..."));
    EXPECT_TRUE(pill.isVisible());
    EXPECT_EQ(pill.shownText(), QStringLiteral("正在重连..."));
    EXPECT_EQ(accessible(&pill)->text(QAccessible::Name), QStringLiteral("正在重连..."));
    EXPECT_EQ(accessible(&pill)->text(QAccessible::Description), QStringLiteral("状态"));
    EXPECT_EQ(accessible(&pill)->role(), QAccessible::StaticText);
    EXPECT_TRUE(pill.isSweeping());
    EXPECT_GE(pill.sizeHint().width(), 140);
    EXPECT_GE(pill.sizeHint().height(), 36);
    // The highlight moves across, within -0.2 .. 1.2.
    const double before = pill.sweep();
    // First waits for the animation to actually advance, then for the fade-in to reach full
    // opacity, so the bounds below are checked on a running sweep.
    ASSERT_TRUE(waitUntil([&] { return pill.sweep() != before; }));
    ASSERT_TRUE(waitUntil([&] { return pill.opacity() == 1.0; }));
    // Five samples 40 ms apart cover about 200 ms of motion.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(40);
        EXPECT_GE(pill.sweep(), -0.2);
        EXPECT_LE(pill.sweep(), 1.2);
    }

    pill.setStatus(QStringLiteral("连接成功"));
    EXPECT_EQ(pill.shownText(), QStringLiteral("连接成功"));
    EXPECT_FALSE(pill.isSweeping());
    EXPECT_EQ(accessible(&pill)->text(QAccessible::Name), QStringLiteral("连接成功"));

    // It fades out with the last text, however slowly the frames come.
    pill.setStatus(std::nullopt);
    // Clearing the status starts a fade rather than hiding at once, so the pill stays visible with
    // its previous text until the wait below sees it hidden at opacity 0.
    EXPECT_TRUE(pill.isVisible());
    EXPECT_EQ(pill.shownText(), QStringLiteral("连接成功"));
    ASSERT_TRUE(waitUntil([&] { return !pill.isVisible(); }, 2s));
    EXPECT_EQ(pill.opacity(), 0.0);
}

TEST_F(ClassroomControlsTest, StatusPillDoesNotSweepWhileHidden) {
    StatusPill pill(&window);
    pill.setStatus(QStringLiteral("~~正在连接..."));
    EXPECT_TRUE(pill.isSweeping());
    // Hiding the parent stops the sweep. Showing it again resumes the sweep because the busy
    // status is still set.
    window.hide();
    EXPECT_FALSE(pill.isSweeping());
    window.show();
    EXPECT_TRUE(pill.isSweeping());
    pill.setStatus(QStringLiteral("认证成功"));
    EXPECT_FALSE(pill.isSweeping());
}

TEST_F(ClassroomControlsTest, SubjectBadgeShowsTheSubjectAndTheRemainingTime) {
    SubjectBadge badge(&window);
    badge.setLesson(std::nullopt, std::nullopt);
    EXPECT_FALSE(badge.isVisible());

    // 1 h 5 min 30 s is 3930 s, which is shown as "05:30": only minutes and seconds appear, so the
    // hour is dropped.
    badge.setLesson(LessonSubject::math, 1h + 5min + 30s);
    EXPECT_TRUE(badge.isVisible());
    EXPECT_EQ(badge.tagText(), QStringLiteral("数学"));
    EXPECT_EQ(badge.timeText(), QStringLiteral("05:30"));
    EXPECT_EQ(accessible(&badge)->text(QAccessible::Name), QStringLiteral("数学 05:30"));
    // The size hint for 05:30 must equal the one for 04:11, so changing digits never resizes the
    // badge.
    const QSize counting = badge.sizeHint();
    badge.setLesson(LessonSubject::math, 4min + 11s);
    EXPECT_EQ(badge.sizeHint(), counting);  // fixed-width figures: the badge does not jiggle

    // A subject with no time still shows the badge, with a placeholder word after the tag in its
    // accessible name.
    badge.setLesson(LessonSubject::chinese, std::nullopt);
    EXPECT_EQ(accessible(&badge)->text(QAccessible::Name), QStringLiteral("语文 备课中"));

    // A time without a subject hides the badge.
    badge.setLesson(std::nullopt, 3min);
    EXPECT_FALSE(badge.isVisible());
}

// Builds a user with a fixed id of 7; only the name, the rank title and the lesson count vary
// between cases.
account::AuthUser user(const QString& name, std::optional<QString> rankTitle, std::int64_t lessons) {
    account::AuthUser u;
    u.id = 7;
    u.name = name;
    u.rankTitle = std::move(rankTitle);
    u.lessonCount = lessons;
    return u;
}

TEST_F(ClassroomControlsTest, UserChipShowsTheNameAndTheRank) {
    UserChip chip({}, &window);
    chip.show();
    // An empty name shows a placeholder name, and with no rank the chip shows no rank.
    chip.setUser(user(QString(), std::nullopt, 3));
    EXPECT_EQ(chip.shownName(), QStringLiteral("无姓名"));
    EXPECT_FALSE(chip.showsRank());
    QAccessibleInterface* iface = accessible(&chip);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("无姓名"));
    // Without a rank the description falls back to what a tap does.
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("设置"));
    const int plainWidth = chip.sizeHint().width();

    chip.setUser(user(QStringLiteral("小明"), QStringLiteral("学霸"), 150));
    EXPECT_EQ(chip.shownName(), QStringLiteral("小明"));
    EXPECT_TRUE(chip.showsRank());
    EXPECT_EQ(chip.rankColour(), QColor(43, 135, 198));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("小明"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("学霸"));
    // Adding a rank widens the chip but keeps its height at 40.
    EXPECT_GT(chip.sizeHint().width(), plainWidth);
    EXPECT_EQ(chip.sizeHint().height(), 40);
    EXPECT_EQ(chip.avatar()->size(), QSize(30, 30));

    // Darker while pressed, and a completed tap is a click.
    chip.resize(chip.sizeHint());
    // The sample point is 6 px in from the right edge at mid-height. It is scaled by
    // devicePixelRatio because grab() returns an image in device pixels.
    const QPoint inBar(chip.width() - 6, chip.height() / 2);
    const QColor up = chip.grab().toImage().pixelColor(inBar * chip.devicePixelRatio());
    // setDown toggles the pressed look without emitting a click, so both colours come from the
    // same point.
    chip.setDown(true);
    const QColor down = chip.grab().toImage().pixelColor(inBar * chip.devicePixelRatio());
    chip.setDown(false);
    EXPECT_LT(down.lightness(), up.lightness());
    int clicks = 0;
    QObject::connect(&chip, &QAbstractButton::clicked, [&] { ++clicks; });
    // A real press and release at the centre must emit clicked exactly once.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(chip.width() / 2, chip.height() / 2));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ClassroomControlsTest, SignInButtonIsNamedByItsText) {
    SignInButton button(&window);
    button.show();
    EXPECT_EQ(accessible(&button)->role(), QAccessible::Button);
    // The button has no separate accessible name; it is named by its visible text.
    EXPECT_EQ(accessible(&button)->text(QAccessible::Name), QStringLiteral("登录"));
    EXPECT_GE(button.sizeHint().height(), 40);
}

}  // namespace
}  // namespace orvela::classroom
