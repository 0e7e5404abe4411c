// The classroom screen's rules without widgets: texts, colours, dialogs, level bars, eyes and
// dinosaurs, as tables.
#include "app/classroom/classroom_screen.h"

#include "app/classroom/classroom_style.h"

#include <gtest/gtest.h>

#include <cmath>

// Lets gtest print a QString in a failed expectation as its text in quotes, through toStdString,
// rather than as the object's raw bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace orvela::classroom {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Worked cases: 1 h 5 min 30 s gives "05:30" because the hours are dropped, 59 999 ms gives
// "00:59" because the seconds are cut rather than rounded, and a negative remainder such as -3 s
// is held at "00:00".
TEST(ClassroomScreenTest, RemainingTimeShowsMinutesAndSecondsOrPreparation) {
    const struct {
        std::optional<milliseconds> remaining;
        const char* text;
    } cases[] = {
        {std::nullopt, "备课中"}, {1h + 5min + 30s, "05:30"},  // hours are not shown
        {0ms, "00:00"},           {59'999ms, "00:59"},        {60s, "01:00"}, {59min + 59s, "59:59"},
        {-3s, "00:00"},
    };
    // The expected texts are UTF-8 literals, so each is converted with fromUtf8 before it is
    // compared with the QString result.
    for (const auto& c : cases) EXPECT_EQ(remainingTimeText(c.remaining), QString::fromUtf8(c.text));
}

// Each known subject has its own label and colour; a missing subject (nullopt) falls back to a
// grey label of its own.
TEST(ClassroomScreenTest, SubjectsHaveTheirLabelsAndColours) {
    const struct {
        std::optional<LessonSubject> subject;
        const char* label;
        QColor colour;
    } cases[] = {
        {LessonSubject::math, "数学", QColor(8, 225, 67)},
        {LessonSubject::english, "英语", QColor(70, 196, 255)},
        {LessonSubject::chinese, "语文", QColor(255, 204, 0)},
        {std::nullopt, "其他", QColor(0x8E, 0x8E, 0x93)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subjectLabel(c.subject), QString::fromUtf8(c.label));
        EXPECT_EQ(subjectColor(c.subject), c.colour);
    }
    // Every tag colour is light enough that dark text reads better on it than white.
    for (const auto& c : cases) EXPECT_EQ(tagTextColor(c.colour), tagTextColor(QColor(Qt::white))) << c.label;
    // The loop above shows only that the tag colours get the same text colour as white; this dark
    // blue case shows tagTextColor can return white at all, so the loop is not passing on a
    // constant.
    EXPECT_EQ(tagTextColor(QColor(0, 0x55, 0xD4)), QColor(Qt::white)) << "a dark tag keeps white text";
    // The badge name is the subject label, a space, then the remaining-time text, with the same
    // dropped hour as above.
    EXPECT_EQ(subjectBadgeName(LessonSubject::math, 1h + 5min + 30s), QStringLiteral("数学 05:30"));
    EXPECT_EQ(subjectBadgeName(LessonSubject::english, std::nullopt), QStringLiteral("英语 备课中"));
}

// The cases sit on each side of every boundary (99/100 and 399/400), which pins the bands to below
// 100, 100 to 399, and 400 and over; an unknown count gets a fourth colour.
TEST(ClassroomScreenTest, RankColourFollowsTheLessonCount) {
    const QColor low(214, 91, 66), middle(43, 135, 198), high(241, 148, 29), unknown(0xFF, 0x3B, 0x30);
    const struct {
        std::optional<std::int64_t> count;
        QColor colour;
    } cases[] = {
        {0, low},    {99, low},       {100, middle},           {399, middle},
        {400, high}, {100'000, high}, {std::nullopt, unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rankColor(c.count), c.colour) << (c.count ? std::to_string(*c.count) : "none");
}

// An empty or whitespace-only name shows the fallback text; any other name is kept as given.
TEST(ClassroomScreenTest, NamesAndStatusTexts) {
    EXPECT_EQ(displayName(QString()), QStringLiteral("无姓名"));
    EXPECT_EQ(displayName(QStringLiteral("  ")), QStringLiteral("无姓名"));
    EXPECT_EQ(displayName(QStringLiteral("小明")), QStringLiteral("小明"));

    // A leading "~~" is taken off once and marks the status busy: "~~~~x" keeps the second mark
    // and shows "~~x", and a mark in the middle ("a~~b") is neither removed nor counts as busy.
    const struct {
        const char* status;
        const char* shown;
        bool busy;
    } cases[] = {
        {"~~正在重连...", "正在重连...", true},
        {"连接成功", "连接成功", false},
        {"~~", "", true},
        {"~~~~x", "~~x", true},  // only the leading mark
        {"距上课还有 01分29秒", "距上课还有 01分29秒", false},
        {"a~~b", "a~~b", false},
    };
    for (const auto& c : cases) {
        const StatusDisplay shown = statusDisplay(QString::fromUtf8(c.status));
        EXPECT_EQ(shown, (StatusDisplay{QString::fromUtf8(c.shown), c.busy})) << c.status;
    }

    EXPECT_EQ(voiceStateName(VoiceInteractorState::idle), QStringLiteral("空闲"));
    EXPECT_EQ(voiceStateName(VoiceInteractorState::talking), QStringLiteral("正在录音"));
    EXPECT_EQ(voiceStateName(VoiceInteractorState::processing), QStringLiteral("正在处理"));
    EXPECT_EQ(voiceStateName(VoiceInteractorState::responding), QStringLiteral("正在回答"));
}

// Every action type except reload maps to a complete alert; a null content or cancel text in the
// table means the alert has no such text at all.
TEST(ClassroomScreenTest, EveryActionButReloadHasItsDialog) {
    using T = UIActionType;
    using E = AlertEffect;
    const struct {
        T type;
        const char* title;
        const char* content;  // null: none
        const char* cancel;   // null: none
        const char* confirm;
        E onConfirm;
        E onCancel;
    } cases[] = {
        {T::showNotConnectedDialog, "尚未建立连接", nullptr, nullptr, "确定", E::none, E::none},
        {T::showPttInterruptedDialog, "连接中断", "连接中断，请稍后重试", nullptr, "确定", E::none, E::none},
        {T::showConnectionClosedDialog, "连接关闭", "网络异常导致连接关闭，请重新连接", nullptr, "重新连接",
         E::startSession, E::none},
        {T::showChatInsufficientBalanceDialog, "余额不足", "请让家长充值后继续使用", "退出登录", "已充值",
         E::startSession, E::signOut},
        {T::showChatNoScheduleDialog, "无可用课程计划", "请让家长添加课程计划后继续使用", "退出登录",
         "已添加", E::startSession, E::signOut},
        {T::showChatTrialOverDialog, "试用结束", "请绑定家长端后继续使用", nullptr, "确定", E::none, E::none},
        {T::showChatCheckErrorDialog, "预检失败", "未知错误", nullptr, "重试", E::startSession, E::none},
        {T::showChatFinishedDialog, "下课啦", "老师辛苦了，期待下次再见！", nullptr, "确定", E::startSession,
         E::none},
        {T::showPermissionDeniedDialog, "未授予麦克风权限", "请到系统设置中授予麦克风权限，以使用语音功能",
         nullptr, "打开系统设置", E::openAppSettings, E::none},
        {T::showPermissionRestrictedDialog, "麦克风受限", "您的设备由于某些限制，无法使用麦克风权限", nullptr,
         "确定", E::none, E::none},
        {T::showPermissionErrorDialog, "权限请求异常", nullptr, nullptr, "确定", E::none, E::none},
        {T::showAudioSessionErrorDialog, "音频会话错误", nullptr, nullptr, "确定", E::none, E::none},
        {T::showRecordingErrorDialog, "录音启动失败", nullptr, nullptr, "确定", E::none, E::none},
        {T::showRecordingEmptyDialog, "语音输入不能为空", nullptr, nullptr, "确定", E::none, E::none},
        {T::showRecordingTooShortDialog, "说话时长太短", nullptr, nullptr, "确定", E::none, E::none},
        {T::showPlayerErrorDialog, "语音播放失败", nullptr, nullptr, "确定", E::none, E::none},
        {T::showMessageDialog, "", nullptr, nullptr, "确定", E::none, E::none},
    };
    // Turns a null table entry into nullopt, so an alert without content or a cancel button
    // compares equal to the expected one.
    const auto optionalText = [](const char* text) {
        return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
    };
    for (const auto& c : cases) {
        // With no payload the texts come from the defaults alone, which is why the plain message
        // dialog expects an empty title.
        const std::optional<ActionAlert> alert = alertFor(UIAction{c.type, std::nullopt});
        // ASSERT rather than EXPECT, so a missing alert stops the test before it is dereferenced
        // on the next line.
        ASSERT_TRUE(alert) << toString(c.type).toStdString();
        EXPECT_EQ(*alert, (ActionAlert{.title = QString::fromUtf8(c.title),
                                       .content = optionalText(c.content),
                                       .cancelText = optionalText(c.cancel),
                                       .confirmText = QString::fromUtf8(c.confirm),
                                       .onConfirm = c.onConfirm,
                                       .onCancel = c.onCancel}))
            << toString(c.type).toStdString();
    }
    // Reload is the one action with no dialog.
    EXPECT_EQ(alertFor(UIAction{T::reload, std::nullopt}), std::nullopt);

    // Texts carried by the action.
    const UIActionPayload message{{QStringLiteral("message"), QStringLiteral("预检数据异常，x")}};
    // A "message" entry in the payload replaces the error dialog's default content.
    EXPECT_EQ(alertFor(UIAction{T::showChatCheckErrorDialog, message})->content,
              QStringLiteral("预检数据异常，x"));
    const UIActionPayload both{{QStringLiteral("title"), QStringLiteral("通知")},
                               {QStringLiteral("message"), QStringLiteral("明天停课")}};
    // The plain message dialog takes both its title and its content from the payload.
    const std::optional<ActionAlert> notice = alertFor(UIAction{T::showMessageDialog, both});
    EXPECT_EQ(notice->title, QStringLiteral("通知"));
    EXPECT_EQ(notice->content, QStringLiteral("明天停课"));
}

// 33 levels across a 152 × 32 inner rect: each slot is 152 / 33 ≈ 4.61 wide, and each bar is
// centred in its slot and on the rect's middle line.
TEST(ClassroomScreenTest, LevelBarsSitOnTheMiddleLineWithTheirHues) {
    const QRectF inner(4, 4, 152, 32);
    QByteArray frame(33, char(0));
    frame[0] = char(255);
    frame[16] = char(51);
    const std::vector<LevelBar> bars = levelBars(frame, inner);
    ASSERT_EQ(bars.size(), 33u);
    const double slot = 152.0 / 33;
    // The width is held at 2.5 even though the slot is wider.
    EXPECT_DOUBLE_EQ(bars[0].width, 2.5);  // narrower than the slot
    EXPECT_DOUBLE_EQ(bars[0].line.x1(), 4 + 0.5 * slot);
    EXPECT_DOUBLE_EQ(bars[32].line.x1(), 4 + 32.5 * slot);
    EXPECT_DOUBLE_EQ(bars[0].line.length(), 32 - 2.5);  // the round caps reach the edges
    EXPECT_DOUBLE_EQ(bars[16].line.length(), 51.0 / 255 * 29.5);
    EXPECT_DOUBLE_EQ(bars[5].line.length(), 0);
    for (const LevelBar& bar : bars) EXPECT_DOUBLE_EQ(bar.line.center().y(), inner.center().y());

    // In a narrow panel the bars are as wide as their slots.
    EXPECT_DOUBLE_EQ(levelBars(frame, QRectF(0, 0, 33, 40))[0].width, 1.0);
    // In a 33-wide panel each slot is only 1 wide, so the bar width drops to 1.0 from 2.5; an
    // empty frame yields no bars.
    EXPECT_TRUE(levelBars(QByteArray(), inner).empty());

    const struct {
        int index;
        double hue;  // degrees
    } hues[] = {{0, 120}, {16, 240}, {8, 180}, {32, 0 /* 360 */}};
    // The hue runs linearly from 120° at index 0 to 360° (read back as 0) at index 32: index 8
    // gives 120 + 240 × 8 / 32 = 180. The 0.5° tolerance covers QColor's rounding; saturation and
    // lightness stay fixed.
    for (const auto& h : hues) {
        const QColor colour = levelBarColor(h.index, 33);
        EXPECT_NEAR(colour.hslHueF() * 360, h.hue, 0.5) << h.index;
        EXPECT_NEAR(colour.hslSaturationF(), 0.8, 0.01);
        EXPECT_NEAR(colour.lightnessF(), 0.37, 0.01);
    }
    // The bars take their colour from the same function the table checks.
    EXPECT_EQ(bars[16].color, levelBarColor(16, 33));

    // The peak is the largest byte in the frame, read as unsigned so char(255) counts as 255; no
    // frame gives 0.
    EXPECT_EQ(levelPeak(std::nullopt), 0);
    EXPECT_EQ(levelPeak(frame), 255);
    EXPECT_EQ(levelPeak(QByteArray(33, char(7))), 7);
}

// One blink lasts 300 ms: 0 at the start, 1 (shut) at 150 ms, 0 again at 300 ms, and it stays 0
// afterwards.
TEST(ClassroomScreenTest, EyesBlinkAlongTheirCurve) {
    EXPECT_EQ(blinkValue(0ms), 0);
    EXPECT_DOUBLE_EQ(blinkValue(150ms), 1);
    EXPECT_EQ(blinkValue(300ms), 0);
    EXPECT_EQ(blinkValue(1s), 0);
    // Slow at first (an ease-in), and the way back mirrors the way there.
    EXPECT_LT(blinkValue(75ms), 0.3);
    EXPECT_GT(blinkValue(75ms), 0.0);
    EXPECT_DOUBLE_EQ(blinkValue(75ms), blinkValue(225ms));
    EXPECT_LT(blinkValue(50ms), blinkValue(100ms));
    EXPECT_EQ(blinkDuration(), 300ms);

    // The delay is 2000 ms plus the argument in milliseconds, capped at 7000 ms: 1234 gives 3234,
    // while 5000 and 9999 both give 7000.
    EXPECT_EQ(nextBlinkDelay(0), 2000ms);
    EXPECT_EQ(nextBlinkDelay(5000), 7000ms);
    EXPECT_EQ(nextBlinkDelay(1234), 3234ms);
    EXPECT_EQ(nextBlinkDelay(9999), 7000ms);

    // Each eye is 8 × 14, centred 13 left or right of the centre and 7 above it, so the left one
    // is centred at (31, 37); fully shut it is 6 high around the same centre.
    const std::array<QRectF, 2> open = eyeRects(QPointF(44, 44), 0);
    EXPECT_EQ(open[0], QRectF(27, 30, 8, 14));  // centred 13 left and 7 above
    EXPECT_EQ(open[1], QRectF(53, 30, 8, 14));
    const std::array<QRectF, 2> shut = eyeRects(QPointF(44, 44), 1);
    EXPECT_EQ(shut[0], QRectF(27, 34, 8, 6));
    EXPECT_EQ(shut[0].center(), open[0].center());
}

TEST(ClassroomScreenTest, DinosaursRunInPhasesAndEnterOneAfterAnother) {
    const struct {
        double t;
        int index;
        double phase;
    } phases[] = {
        {0, 0, 0}, {0, 3, 0.5}, {0.9, 1, 0.9 + 1.0 / 6 - 1}, {0.5, 5, 0.5 + 5.0 / 6 - 1}, {0.25, 0, 0.25}};
    // The phase is t plus index / 6, wrapped into [0, 1): 0.9 + 1/6 ≈ 1.067 wraps to ≈ 0.067. The
    // 1e-12 tolerance covers floating-point error.
    for (const auto& p : phases)
        EXPECT_NEAR(dinoPhase(p.t, p.index), p.phase, 1e-12) << p.t << " " << p.index;

    // The left edge moves linearly from −24 at phase 0 to width + 24 at phase 1, so a 160-wide
    // panel gives 80 at the midpoint.
    EXPECT_DOUBLE_EQ(dinoLeft(0, 160), -24);
    EXPECT_DOUBLE_EQ(dinoLeft(1, 160), 184);
    EXPECT_DOUBLE_EQ(dinoLeft(0.5, 160), 80);

    const struct {
        int index;
        int loops;
        double t;
        bool visible;
    } entries[] = {
        {0, 0, 0.0, true},   {1, 0, 0.0, false}, {1, 0, 0.8, false},  {1, 0, 0.84, true}, {5, 0, 0.17, true},
        {5, 0, 0.16, false}, {3, 0, 0.5, true},  {3, 0, 0.49, false}, {5, 1, 0.0, true},  {2, 3, 0.1, true},
    };
    // On the first loop the cases bracket t = 1 − index / 6, the moment the dinosaur's phase first
    // wraps: index 1 appears between 0.8 and 0.84, index 3 at 0.5, and index 5 between 0.16 and
    // 0.17. Index 0 shows at once, and from the second loop on every index shows.
    for (const auto& e : entries)
        EXPECT_EQ(dinoVisible(e.index, e.loops, e.t), e.visible) << e.index << " " << e.loops << " " << e.t;

    const struct {
        double s;
        int frame;
    } frames[] = {{0, 4}, {0.199, 4}, {0.2, 5}, {0.5, 6}, {0.79, 7}, {0.8, 8}, {0.999, 8}, {1.0, 8}};
    // Sprite frames step at 0.2, 0.5 and 0.8: 4, 5, 6, 7, then 8 up to and including s = 1.0.
    for (const auto& f : frames) EXPECT_EQ(dinoFrame(f.s), f.frame) << f.s;

    // The bob starts at 0 and reaches −style::kDinoBob a quarter of the way through, the highest
    // point since y grows downwards.
    EXPECT_EQ(dinoBob(0), 0);
    EXPECT_NEAR(dinoBob(0.25), -style::kDinoBob, 1e-12);
}

// dinoParadeTypes calls the draw function with a bound n and uses the index it returns; a draw
// that always returns 0 gives the same order in both halves.
TEST(ClassroomScreenTest, TheParadeIsTwoShufflesOfTheFourTypes) {
    // Always drawing 0 swaps each position with the first: a fixed, known order.
    const std::array<DinoType, 8> fixed = dinoParadeTypes([](int) { return 0; });
    const std::array<DinoType, 4> expected{DinoType::mort, DinoType::tard, DinoType::vita, DinoType::doux};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), fixed.begin()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), fixed.begin() + 4));

    // A fixed-seed linear congruential draw makes 50 varied rounds repeatable; (seed >> 16) % n
    // keeps every draw in [0, n).
    unsigned seed = 7;
    for (int round = 0; round < 50; ++round) {
        const std::array<DinoType, 8> types = dinoParadeTypes([&seed](int n) {
            seed = seed * 1103515245 + 12345;
            return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
        });
        for (int half = 0; half < 2; ++half) {
            std::array<DinoType, 4> sorted;
            std::copy(types.begin() + 4 * half, types.begin() + 4 * half + 4, sorted.begin());
            std::sort(sorted.begin(), sorted.end());
            // Sorted, each half equals kDinoTypes, so each half holds each of the four types
            // exactly once.
            EXPECT_EQ(sorted, kDinoTypes);
        }
    }
    // Each type maps to its own sprite sheet in the Qt resources.
    EXPECT_EQ(dinoSheet(DinoType::tard), QStringLiteral(":/assets/images/sprites/dino_tard.png"));
}

}  // namespace
}  // namespace orvela::classroom
