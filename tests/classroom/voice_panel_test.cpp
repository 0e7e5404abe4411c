// The voice panel's controls in a real window over a real VoiceInteractor (the audio plug-in's
// channels answered by the test): the push-to-talk button, the level panel, the dinosaurs and
// the ending text.
#include "app/classroom/voice_panel.h"
#include "app/classroom/dino_parade.h"
#include "app/classroom/level_panel.h"
#include "app/classroom/push_to_talk_button.h"

#include "tests/classroom/voice_test_fixture.h"
#include "tests/ui/widget_test_support.h"

#include <QAccessibleValueInterface>
#include <QDir>
#include <QTest>

// Lets gtest print QString values in failure messages as quoted text; it sits in the global
// namespace, where QString is declared, so gtest can find it.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace orvela::classroom {
namespace {

using namespace std::chrono_literals;
using namespace voice_testing;
using ui::test::accessible;

// The key id bound through pttKeyId; 32 is the value of Qt::Key_Space.
constexpr std::int64_t kSpace = 32;

class VoicePanelTest : public VoiceTest {
protected:
    void SetUp() override {
        // The tests show and grab a real window, so they need an x11 display.
        ORVELA_REQUIRE_SERVICE("x11");
        VoiceTest::SetUp();
        // The interactor must exist before build() wires a panel to it.
        make();
        window.resize(400, 200);
        ui::test::showActive(window);
    }
    void TearDown() override {
        // The panel is deleted before the fixture tears down the interactor it observes; QPointer
        // leaves null if it is already gone.
        delete panel;
        VoiceTest::TearDown();
    }
    VoicePanel& build() {
        // Draws come from this fixed function, so timings such as the first blink are the same on
        // each run.
        panel = new VoicePanel(*voice, &window, [](int n) { return n / 2; });
        panel->move(10, 50);
        panel->show();
        return *panel;
    }
    void shoot(const QString& name) {
        QDir().mkpath(QStringLiteral(ORVELA_ARTIFACTS_DIR));
        // Saves a screenshot of the whole window under the artifacts directory, creating the
        // directory first if needed.
        window.grab().save(
            QDir(QStringLiteral(ORVELA_ARTIFACTS_DIR)).filePath(name + QStringLiteral(".png")));
    }

    QWidget window;
    QPointer<VoicePanel> panel;
};

TEST_F(VoicePanelTest, TheBoundKeyAndThePointerHoldTheButton) {
    PushToTalkButton* button = build().button();
    QAccessibleInterface* iface = accessible(button);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("按住说话"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("空闲"));
    // It asks for the keyboard when it appears.
    ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); }));

    // No key is bound: Space does nothing.
    QTest::keyPress(button, Qt::Key_Space);
    // With no key bound, Space neither starts nor ends a turn.
    QTest::keyRelease(button, Qt::Key_Space);
    orvela::testing::drainEvents();
    EXPECT_EQ(voice->state.value(), State::idle);

    // Binds Space; another key such as A still does nothing.
    voice->pttKeyId.setValue(kSpace);
    QTest::keyPress(button, Qt::Key_A);
    orvela::testing::drainEvents();
    EXPECT_EQ(voice->state.value(), State::idle);
    QTest::keyPress(button, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return voice->state.value() == State::talking; }));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("正在录音"));
    EXPECT_EQ(button->input().activeSource(), InputSource::keyboard);
    // While held, the button grows to 1.1 and returns to 1.0 after the release.
    ASSERT_TRUE(waitUntil([&] { return button->scale() == 1.1; }));
    // The pointer is ignored while the key holds the press.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // A pointer click while the key holds the press changes nothing.
    EXPECT_EQ(voice->state.value(), State::talking);
    QTest::keyRelease(button, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return voice->state.value() == State::idle; }));
    // The press and release come quickly, well under a second, so the turn is judged too short.
    EXPECT_EQ(handlers, std::vector<std::string>{"tooShort"});
    ASSERT_TRUE(waitUntil([&] { return button->scale() == 1.0; }));

    // The pointer: down starts, up ends.
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(waitUntil([&] { return voice->state.value() == State::talking; }));
    EXPECT_EQ(button->input().activeSource(), InputSource::touch);
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(waitUntil([&] { return voice->state.value() == State::idle; }));
    // The pointer's short turn adds a second too-short handler call.
    EXPECT_EQ(handlers.size(), 2u);
}

TEST_F(VoicePanelTest, TheFaceAnimatesOnlyWhileJudgingOrAnsweringAndVisible) {
    PushToTalkButton* button = build().button();
    EXPECT_FALSE(button->isAnimating());
    // Setting the state directly skips the interactor's own logic and tests the button alone.
    voice->state.setValue(State::processing);
    EXPECT_TRUE(button->isAnimating());
    EXPECT_EQ(accessible(button)->text(QAccessible::Description), QStringLiteral("正在处理"));
    voice->state.setValue(State::responding);
    EXPECT_TRUE(button->isAnimating());
    EXPECT_EQ(accessible(button)->text(QAccessible::Description), QStringLiteral("正在回答"));
    // The first blink comes 2 to 7 s in (the test's random draw gives 4.5 s).
    EXPECT_EQ(button->blink(), 0.0);
    shoot(QStringLiteral("classroom-push-to-talk-responding"));
    window.hide();
    // Hiding the window stops the animation and showing it again restarts it; idle also stops it.
    EXPECT_FALSE(button->isAnimating());
    window.show();
    EXPECT_TRUE(button->isAnimating());
    voice->state.setValue(State::idle);
    EXPECT_FALSE(button->isAnimating());
}

TEST_F(VoicePanelTest, TheLevelPanelShowsTheLevelsOrTheDinosaurs) {
    LevelPanel* levels = build().levelPanel();
    EXPECT_EQ(levels->size(), QSize(160, 40));
    QAccessibleInterface* iface = accessible(levels);
    EXPECT_EQ(iface->role(), QAccessible::Animation);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("音量"));
    ASSERT_TRUE(iface->valueInterface());
    // Empty levels read as 0, and the panel starts fully transparent.
    EXPECT_EQ(iface->valueInterface()->currentValue().toInt(), 0);
    EXPECT_EQ(levels->opacity(), 0.0);

    // Talking: the levels of the speech, faded in.
    voice->state.setValue(State::talking);
    QByteArray frame(33, char(40));
    frame[10] = char(200);
    voice->levels.setValue(frame);
    // The value reads 200, the loudest bar of this frame: 32 bars at 40 and bar 10 at 200.
    EXPECT_EQ(iface->valueInterface()->currentValue().toInt(), 200);
    ASSERT_TRUE(waitUntil([&] { return levels->opacity() == 1.0; }));
    EXPECT_FALSE(levels->parade()->isVisible());
    const QImage drawn = levels->grab().toImage();
    const double ratio = levels->devicePixelRatioF();
    // Bar 10's colour: hue 120 + 240 × 10/32 = 195 (a cyan blue), drawn on the middle line.
    const QColor bar = drawn.pixelColor(QPointF((4 + 10.5 * 152 / 33.0) * ratio, 20 * ratio).toPoint());
    // The tolerance allows for antialiasing and for the colour's round trip through the image.
    EXPECT_NEAR(bar.hslHue(), 195, 12);
    shoot(QStringLiteral("classroom-voice-talking"));

    // Waiting for the answer: the dinosaurs until the first level of the answer arrives.
    voice->levels.setValue(std::nullopt);
    voice->state.setValue(State::responding);
    EXPECT_TRUE(levels->showsParade());
    EXPECT_TRUE(levels->parade()->isVisible());
    EXPECT_TRUE(levels->parade()->isRunning());
    EXPECT_EQ(iface->valueInterface()->currentValue().toInt(), 0);
    QTest::qWait(300);
    shoot(QStringLiteral("classroom-voice-dinosaurs"));
    // The first level of the answer hides the parade and stops it.
    voice->levels.setValue(frame);
    EXPECT_FALSE(levels->showsParade());
    EXPECT_FALSE(levels->parade()->isVisible());
    EXPECT_FALSE(levels->parade()->isRunning());

    voice->state.setValue(State::idle);
    // Going back to idle fades the panel out again.
    ASSERT_TRUE(waitUntil([&] { return levels->opacity() == 0.0; }));
}

TEST_F(VoicePanelTest, TheDinosaursEnterOneAfterAnotherAndRunTheirFrames) {
    QWidget area(&window);
    area.setGeometry(0, 0, 152, 40);
    // A draw function that always returns 0 makes the shuffle and the timings fixed.
    DinoParade parade(&area, [](int) { return 0; });
    parade.setGeometry(0, 0, 152, 40);
    area.show();
    ASSERT_TRUE(parade.isRunning());
    // At first only the leader is out, at the left edge.
    EXPECT_TRUE(parade.sprites()[0]->isVisible());
    // At the start only the leader is visible; the other five enter later.
    for (int i = 1; i < 6; ++i) EXPECT_FALSE(parade.sprites()[i]->isVisible()) << i;
    EXPECT_EQ(parade.sprites()[0]->type(), DinoType::mort);
    EXPECT_EQ(parade.sprites()[4]->type(), DinoType::mort);  // the second shuffle
    // The leader starts on frame 4 and must move to another frame within two seconds; it stays in
    // frames 4 to 8.
    ASSERT_TRUE(waitUntil([&] { return parade.sprites()[0]->frame() != 4; }, 2s));
    EXPECT_GE(parade.sprites()[0]->frame(), 4);
    EXPECT_LE(parade.sprites()[0]->frame(), 8);
    // Its x has moved past -24, so it has entered from the left.
    EXPECT_GT(parade.sprites()[0]->x(), -24);
    area.hide();
    // Hiding the area stops both the parade and its sprites.
    EXPECT_FALSE(parade.isRunning());
    EXPECT_FALSE(parade.sprites()[0]->isRunning());
}

TEST_F(VoicePanelTest, TheEndingTextGrowsInWhileTalkingAndShrinksAway) {
    EndingPill* ending = build().endingPill();
    EXPECT_FALSE(ending->isVisible());
    voice->endingText.setValue(QStringLiteral("9 秒后结束"));
    // The text is shown only while talking, even when it is set.
    EXPECT_FALSE(ending->isVisible());  // not talking
    voice->state.setValue(State::talking);
    EXPECT_TRUE(ending->isVisible());
    EXPECT_EQ(ending->shownText(), QStringLiteral("9 秒后结束"));
    EXPECT_EQ(accessible(ending)->text(QAccessible::Name), QStringLiteral("9 秒后结束"));
    // The pill grows in to full size.
    ASSERT_TRUE(waitUntil([&] { return ending->grow() == 1.0; }));
    voice->endingText.setValue(QStringLiteral("8 秒后结束"));
    // A new text replaces the shown one at once.
    EXPECT_EQ(ending->shownText(), QStringLiteral("8 秒后结束"));
    voice->state.setValue(State::processing);
    EXPECT_TRUE(ending->isVisible());  // it shrinks away rather than vanishing
    ASSERT_TRUE(waitUntil([&] { return !ending->isVisible(); }));
    // Once it has finished shrinking, the pill is hidden and grow is back at 0.
    EXPECT_EQ(ending->grow(), 0.0);
}

}  // namespace
}  // namespace orvela::classroom
