/*
 * Checks how PushToTalkInput turns touch presses and key events into voice turns on the fixture's
 * voice controller. Each test starts with space bound as the talk key, and a press moves the voice
 * to talking. A release either ends a too-short turn back at idle or, after enough captured audio,
 * moves the voice on to responding. The tests cover which source owns a press, key repeats, an
 * empty binding, rebinding while a key is held, and how Qt key events map to logical key ids.
 */
#include "app/classroom/push_to_talk_input.h"

#include "tests/classroom/voice_test_fixture.h"

#include <QKeyEvent>

namespace orvela::classroom {
namespace {

using namespace voice_testing;
using Phase = PushToTalkInput::KeyPhase;

// The logical key id of the space bar, which is its code point.
constexpr std::int64_t kSpace = 32;

class PushToTalkTest : public VoiceTest {
protected:
    void SetUp() override {
        VoiceTest::SetUp();
        // The binding is set before the input is built, so the input starts with space bound.
        make();
        voice->pttKeyId.setValue(kSpace);
        input = std::make_unique<PushToTalkInput>(*voice);
    }
    void TearDown() override {
        // The input holds a reference to the fixture's voice, so it is destroyed before the
        // fixture tears down.
        input.reset();
        VoiceTest::TearDown();
    }
    void settle(State state) {
        ASSERT_TRUE(waitUntil([&] { return voice->state.value() == state; }));
    }

    std::unique_ptr<PushToTalkInput> input;
};

TEST_F(PushToTalkTest, TheBoundKeyIsIgnoredWhileATouchOwnsThePress) {
    input->press(InputSource::touch);
    settle(State::talking);
    // The bound key is still consumed while a touch owns the press, but it neither takes the press
    // over nor ends it.
    EXPECT_TRUE(input->handleKey(kSpace, Phase::down));
    EXPECT_TRUE(input->handleKey(kSpace, Phase::up));
    EXPECT_EQ(input->activeSource(), InputSource::touch);
    EXPECT_TRUE(input->pressed());
    orvela::testing::drainEvents();
    EXPECT_EQ(voice->state.value(), State::talking);

    input->release(InputSource::touch);
    EXPECT_EQ(input->activeSource(), std::nullopt);
    EXPECT_FALSE(input->pressed());
    settle(State::idle);  // too short
    // No audio was captured, so the release is judged too short.
    EXPECT_EQ(handlers, std::vector<std::string>{"tooShort"});
}

TEST_F(PushToTalkTest, OnlyTheBoundKeyTalksAndRepeatsDoNothing) {
    EXPECT_FALSE(input->handleKey('a', Phase::down));
    EXPECT_EQ(input->activeSource(), std::nullopt);

    EXPECT_TRUE(input->handleKey(kSpace, Phase::down));
    EXPECT_EQ(input->activeSource(), InputSource::keyboard);
    settle(State::talking);
    // Nine captured tone frames are enough for the release to lead to an answer instead of a
    // too-short result.
    for (int i = 0; i < 9; ++i) capture(tone(2048, i));
    EXPECT_TRUE(input->handleKey(kSpace, Phase::repeat));
    EXPECT_EQ(voice->state.value(), State::talking);
    EXPECT_TRUE(input->handleKey(kSpace, Phase::up));
    settle(State::responding);

    // A press while the answer plays starts nothing, and its release stops nothing.
    input->press(InputSource::touch);
    EXPECT_FALSE(input->pressed());
    input->release(InputSource::touch);
    EXPECT_EQ(voice->state.value(), State::responding);
    // Only the keyboard turn reached the recorder, with one start and one stop.
    EXPECT_EQ(native.methods(kRecorder), (std::vector<std::string>{"start", "stop"}));
}

TEST_F(PushToTalkTest, WithoutABoundKeyNoKeyStartsATurn) {
    voice->pttKeyId.setValue(std::nullopt);
    // Characters and non-character keys, including the former binding, all go unhandled when no
    // key is bound.
    for (const std::int64_t key : {kSpace, std::int64_t{'a'}, kNonCharacterKeyBase + Qt::Key_F1}) {
        EXPECT_FALSE(input->handleKey(key, Phase::down));
    }
    orvela::testing::drainEvents();
    EXPECT_EQ(voice->state.value(), State::idle);
    EXPECT_TRUE(native.methods(kRecorder).empty());
}

// The binding changes in the settings while the bound key is held down.
struct RebindCase {
    const char* name;
    std::optional<std::int64_t> newKey;
};

class RebindWhileHeldTest : public PushToTalkTest, public ::testing::WithParamInterface<RebindCase> {};

TEST_P(RebindWhileHeldTest, EndsThePressAndFollowsTheNewBinding) {
    const std::optional<std::int64_t> newKey = GetParam().newKey;
    ASSERT_TRUE(input->handleKey(kSpace, Phase::down));
    settle(State::talking);
    for (int i = 0; i < 9; ++i) capture(tone(2048, i));

    // Changing the binding while the key is held releases the press at once.
    voice->pttKeyId.setValue(newKey);
    // Released as the old key's release would have: the utterance is judged and answered.
    EXPECT_EQ(input->activeSource(), std::nullopt);
    EXPECT_FALSE(input->pressed());
    settle(State::responding);
    // The old key's release no longer belongs to the input, so it goes unhandled.
    EXPECT_FALSE(input->handleKey(kSpace, Phase::up));
    // Stops the answer so that a new turn can start.
    voice->interrupt();

    EXPECT_FALSE(input->handleKey(kSpace, Phase::down));
    if (newKey) {
        EXPECT_TRUE(input->handleKey(*newKey, Phase::down));
        settle(State::talking);
        EXPECT_TRUE(input->handleKey(*newKey, Phase::up));
        settle(State::idle);  // too short
    }
    // Each turn starts and stops the recorder once: two calls for the first turn, and four when
    // the new key adds a second turn.
    EXPECT_EQ(native.methods(kRecorder).size(), newKey ? 4u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RebindWhileHeldTest,
                         ::testing::Values(RebindCase{"anotherKey", std::int64_t{'a'}},
                                           RebindCase{"switchedOff", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PushToTalkTest, ARebindDoesNotEndATouchPress) {
    input->press(InputSource::touch);
    settle(State::talking);
    voice->pttKeyId.setValue(std::nullopt);
    EXPECT_EQ(input->activeSource(), InputSource::touch);
    EXPECT_TRUE(input->pressed());
    EXPECT_EQ(voice->state.value(), State::talking);
}

// Characters map to their lowercase code point whatever the modifiers; other keys map to
// 0x100000000 plus the Qt key code, above every code point.
TEST(LogicalKeyId, CharactersByCodePointOtherKeysAboveThem) {
    EXPECT_EQ(logicalKeyId(Qt::Key_Space), 32);
    EXPECT_EQ(logicalKeyId(Qt::Key_A), 'a');
    EXPECT_EQ(logicalKeyId(Qt::Key_5), '5');
    EXPECT_EQ(logicalKeyId(Qt::Key_F1), 0x100000000LL + Qt::Key_F1);
    EXPECT_EQ(logicalKeyId(Qt::Key_Control), 0x100000000LL + Qt::Key_Control);

    const QKeyEvent shiftedA(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    EXPECT_EQ(logicalKeyId(shiftedA), 'a');
}

TEST_F(PushToTalkTest, KeyEventsAutoRepeatIsARepeat) {
    const QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // The last argument marks the release as auto-repeat, so it is handled as a repeat and the
    // keyboard keeps the press.
    const QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    const QKeyEvent other(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    EXPECT_FALSE(input->handleKeyEvent(other));
    EXPECT_TRUE(input->handleKeyEvent(down));
    EXPECT_TRUE(input->handleKeyEvent(repeatUp));
    EXPECT_EQ(input->activeSource(), InputSource::keyboard);
}

}  // namespace
}  // namespace orvela::classroom
