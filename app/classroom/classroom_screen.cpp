/*
 * Derives what the classroom widgets show from the controller's state: subject and rank labels and
 * colours, the remaining-time text, the busy marker of a status, and the dialog description for
 * each UI action. It also computes the geometry and timing the painters use: level bars from a
 * byte frame, the eased blink and eye rectangles, and the shuffled, staggered dinosaur parade.
 * Every function is a pure mapping from arguments and style constants, so callers may call them in
 * any order. The only state is the blink curve, built once on first use and shared by every blink.
 */
#include "app/classroom/classroom_screen.h"

#include "app/classroom/classroom_style.h"
#include "assets/asset_paths.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvela::classroom {

using std::chrono::milliseconds;

// An empty optional and any value outside the three listed subjects both fall through the switch
// to the same fallback label.
QString subjectLabel(std::optional<LessonSubject> subject) {
    if (subject) {
        switch (*subject) {
            case LessonSubject::math:
                return QStringLiteral("数学");
            case LessonSubject::english:
                return QStringLiteral("英语");
            case LessonSubject::chinese:
                return QStringLiteral("语文");
        }
    }
    return QStringLiteral("其他");
}

namespace {
// Each sRGB channel in 0..1 is linearised (a straight segment up to 0.04045, a 2.4 power curve
// above it), then weighted by the eye's sensitivity, so black gives 0 and white gives 1.
double relativeLuminance(const QColor& c) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
}  // namespace

QColor tagTextColor(const QColor& fill) {
    const double l = relativeLuminance(fill);
    const double onWhite = 1.05 / (l + 0.05);
    const double onBlack = (l + 0.05) / 0.05;
    return onWhite >= onBlack ? style::kTagText : style::kTagTextDark;
}

// Uses the same fallback as subjectLabel, so a badge's colour and label always agree.
QColor subjectColor(std::optional<LessonSubject> subject) {
    if (subject) {
        switch (*subject) {
            case LessonSubject::math:
                return style::kSubjectMath;
            case LessonSubject::english:
                return style::kSubjectEnglish;
            case LessonSubject::chinese:
                return style::kSubjectChinese;
        }
    }
    return style::kSubjectOther;
}

// duration_cast truncates, so 59 999 ms shows as 00:59, and a negative time clamps to 00:00. Hours
// are dropped: 3 723 000 ms is 3723 s, giving 62 % 60 = 2 minutes and 3 seconds, so "02:03".
QString remainingTimeText(std::optional<milliseconds> remaining) {
    if (!remaining)
        return QStringLiteral("备课中");
    const auto seconds =
        std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(*remaining).count(), 0);
    const auto twoDigits = [](std::int64_t value) {
        return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
    };
    return twoDigits(seconds / 60 % 60) + QLatin1Char(':') + twoDigits(seconds % 60);
}

QString subjectBadgeName(LessonSubject subject, std::optional<milliseconds> remaining) {
    return subjectLabel(subject) + QLatin1Char(' ') + remainingTimeText(remaining);
}

// Both bounds belong to the middle band: exactly kRankMiddleFrom or exactly kRankMiddleTo gets
// kRankMiddle.
QColor rankColor(std::optional<std::int64_t> lessonCount) {
    if (!lessonCount)
        return style::kRankUnknown;
    if (*lessonCount < style::kRankMiddleFrom)
        return style::kRankLow;
    if (*lessonCount > style::kRankMiddleTo)
        return style::kRankHigh;
    return style::kRankMiddle;
}

QString displayName(const QString& name) {
    return account::shownName(name);
}

// Only one leading marker is removed, so "~~~x" shows "~x" as busy, while a marker anywhere else
// leaves the text unchanged and not busy.
StatusDisplay statusDisplay(const QString& status) {
    static const QString kBusy = QStringLiteral("~~");
    if (status.startsWith(kBusy))
        return {status.mid(kBusy.size()), true};
    return {status, false};
}

// A value outside the four states yields an empty name.
QString voiceStateName(VoiceInteractorState state) {
    switch (state) {
        case VoiceInteractorState::idle:
            return QStringLiteral("空闲");
        case VoiceInteractorState::talking:
            return QStringLiteral("正在录音");
        case VoiceInteractorState::processing:
            return QStringLiteral("正在处理");
        case VoiceInteractorState::responding:
            return QStringLiteral("正在回答");
    }
    return {};
}

// Dialogs that confirm with startSession are the ones after which the session can be retried. The
// two billing dialogs also add a cancel button that signs out.
std::optional<ActionAlert> alertFor(const UIAction& action) {
    // With no content the optional stays empty, so the dialog shows only its title and keeps the
    // default confirm text.
    const auto plain = [](const char* title, const char* content = nullptr) {
        ActionAlert alert{.title = QString::fromUtf8(title)};
        if (content)
            alert.content = QString::fromUtf8(content);
        return alert;
    };
    // Yields nothing when the action has no payload or lacks the key, which lets each caller pick
    // its own fallback.
    const auto payload = [&action](const QString& key) -> std::optional<QString> {
        if (action.payload && action.payload->contains(key))
            return action.payload->value(key);
        return std::nullopt;
    };
    switch (action.type) {
        case UIActionType::showNotConnectedDialog:
            return plain("尚未建立连接");
        case UIActionType::showPttInterruptedDialog:
            return plain("连接中断", "连接中断，请稍后重试");
        case UIActionType::showConnectionClosedDialog: {
            ActionAlert alert = plain("连接关闭", "网络异常导致连接关闭，请重新连接");
            alert.confirmText = QStringLiteral("重新连接");
            alert.onConfirm = AlertEffect::startSession;
            return alert;
        }
        case UIActionType::showChatInsufficientBalanceDialog:
        case UIActionType::showChatNoScheduleDialog: {
            const bool balance = action.type == UIActionType::showChatInsufficientBalanceDialog;
            ActionAlert alert = balance ? plain("余额不足", "请让家长充值后继续使用")
                                        : plain("无可用课程计划", "请让家长添加课程计划后继续使用");
            alert.cancelText = QStringLiteral("退出登录");
            alert.onCancel = AlertEffect::signOut;
            alert.confirmText = balance ? QStringLiteral("已充值") : QStringLiteral("已添加");
            alert.onConfirm = AlertEffect::startSession;
            return alert;
        }
        case UIActionType::showChatTrialOverDialog:
            return plain("试用结束", "请绑定家长端后继续使用");
        case UIActionType::showChatCheckErrorDialog: {
            ActionAlert alert = plain("预检失败");
            // A check error without a "message" still gets a body, the fallback text.
            alert.content = payload(QStringLiteral("message")).value_or(QStringLiteral("未知错误"));
            alert.confirmText = QStringLiteral("重试");
            alert.onConfirm = AlertEffect::startSession;
            return alert;
        }
        case UIActionType::showChatFinishedDialog: {
            ActionAlert alert = plain("下课啦", "老师辛苦了，期待下次再见！");
            alert.onConfirm = AlertEffect::startSession;
            return alert;
        }
        case UIActionType::showPermissionDeniedDialog: {
            ActionAlert alert = plain("未授予麦克风权限", "请到系统设置中授予麦克风权限，以使用语音功能");
            alert.confirmText = QStringLiteral("打开系统设置");
            alert.onConfirm = AlertEffect::openAppSettings;
            return alert;
        }
        case UIActionType::showPermissionRestrictedDialog:
            return plain("麦克风受限", "您的设备由于某些限制，无法使用麦克风权限");
        case UIActionType::showPermissionErrorDialog:
            return plain("权限请求异常");
        case UIActionType::showAudioSessionErrorDialog:
            return plain("音频会话错误");
        case UIActionType::showRecordingErrorDialog:
            return plain("录音启动失败");
        case UIActionType::showRecordingEmptyDialog:
            return plain("语音输入不能为空");
        case UIActionType::showRecordingTooShortDialog:
            return plain("说话时长太短");
        case UIActionType::showPlayerErrorDialog:
            return plain("语音播放失败");
        case UIActionType::showMessageDialog:
            // A message action without "title" gets an empty title, and without "message" it gets
            // no content at all.
            return ActionAlert{.title = payload(QStringLiteral("title")).value_or(QString()),
                               .content = payload(QStringLiteral("message"))};
        case UIActionType::reload:
            return std::nullopt;
    }
    // Reached only by an enum value that the switch does not list.
    return std::nullopt;
}

// The share runs from 0 for the first bar to 1 for the last, so the hues span kLevelFirstHue to
// kLevelFirstHue + kLevelHueRange. With 5 bars, bar 2 sits halfway. A count of 1 or less uses
// share 0 and so avoids dividing by zero. fmod wraps any hue past 360 back into the colour wheel.
QColor levelBarColor(int index, int count) {
    const double share = count > 1 ? static_cast<double>(index) / (count - 1) : 0.0;
    const double hue = std::fmod(style::kLevelFirstHue + style::kLevelHueRange * share, 360.0);
    return QColor::fromHslF(static_cast<float>(hue / 360.0), static_cast<float>(style::kLevelSaturation),
                            static_cast<float>(style::kLevelLightness));
}

// Each byte is read unsigned as a level from 0 to 255. Bars sit at slot centres: inner 100 wide
// with 4 values gives slots of 25 and x = left + 12.5, 37.5, 62.5 and 87.5. Width is the slot
// width capped at kLevelMaxBarWidth. A value of 0 gives a zero-length line, drawn only as its
// caps.
std::vector<LevelBar> levelBars(const QByteArray& frame, const QRectF& inner) {
    std::vector<LevelBar> bars;
    const int n = static_cast<int>(frame.size());
    if (n == 0 || inner.isEmpty())
        return bars;
    const double slot = inner.width() / n;
    const double width = std::min(slot, style::kLevelMaxBarWidth);
    const double middle = inner.center().y();
    bars.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double value = static_cast<unsigned char>(frame[i]);
        // Round caps reach width/2 past each end, so the longest line, height − width, stays
        // inside `inner`. The max keeps the length at 0 when the bar is wider than the panel is
        // tall.
        const double length = value / 255.0 * std::max(inner.height() - width, 0.0);
        const double x = inner.left() + (i + 0.5) * slot;
        bars.push_back({QLineF(x, middle - length / 2, x, middle + length / 2), width, levelBarColor(i, n)});
    }
    return bars;
}

// The cast through unsigned char keeps bytes above 127 from counting as negative values.
int levelPeak(const std::optional<QByteArray>& frame) {
    int peak = 0;
    if (frame) {
        for (const char value : *frame)
            peak = std::max(peak, static_cast<int>(static_cast<unsigned char>(value)));
    }
    return peak;
}

namespace {

// A function-local static is initialised once, with thread-safe initialisation, so every blink
// shares one ease-in spline ending at (1, 1).
const QEasingCurve& blinkCurve() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment({0.55, 0.055}, {0.675, 0.19}, {1, 1});
        return c;
    }();
    return curve;
}

}  // namespace

// Progress rises linearly to 1 at `half` and falls back over the second half, then passes through
// the curve, so closing mirrors opening. At half/2 and at 1.5 × half the progress is 0.5 in both
// cases. Outside the open range (0, 2 × half), including both ends, the value is 0.
double blinkValue(milliseconds sinceStart) {
    const double half = static_cast<double>(style::kBlinkHalf.count());
    const double t = static_cast<double>(sinceStart.count());
    if (t <= 0 || t >= 2 * half)
        return 0;
    const double progress = t <= half ? t / half : (2 * half - t) / half;
    return blinkCurve().valueForProgress(progress);
}

milliseconds blinkDuration() {
    return 2 * style::kBlinkHalf;
}

// The draw is clamped to 0..kBlinkRandomDelayMs, so the delay always lies between
// kBlinkMinimumDelay and that minimum plus the random maximum.
milliseconds nextBlinkDelay(int randomMs) {
    return style::kBlinkMinimumDelay + milliseconds(std::clamp(randomMs, 0, style::kBlinkRandomDelayMs));
}

// The blink is clamped to 0..1. At 1 each eye is kEyeBlinkShrink shorter and shrinks about its own
// middle. Both eyes sit kEyeRaise above the centre, kEyeSpread to either side.
std::array<QRectF, 2> eyeRects(QPointF centre, double blink) {
    const double height = style::kEyeHeight - style::kEyeBlinkShrink * std::clamp(blink, 0.0, 1.0);
    const double y = centre.y() - style::kEyeRaise;
    const auto eye = [&](double x) {
        return QRectF(x - style::kEyeWidth / 2, y - height / 2, style::kEyeWidth, height);
    };
    return {eye(centre.x() - style::kEyeSpread), eye(centre.x() + style::kEyeSpread)};
}

// An unknown type yields an empty path.
QString dinoSheet(DinoType type) {
    switch (type) {
        case DinoType::doux:
            return QString::fromLatin1(assets::kDinoDouxSheet);
        case DinoType::mort:
            return QString::fromLatin1(assets::kDinoMortSheet);
        case DinoType::tard:
            return QString::fromLatin1(assets::kDinoTardSheet);
        case DinoType::vita:
            return QString::fromLatin1(assets::kDinoVitaSheet);
    }
    return {};
}

// Each half is a permutation of all four types, so every type appears exactly twice, though slots
// 3 and 4 may repeat a type. The clamp pins any out-of-range answer from `randomBelow` to 0..i.
std::array<DinoType, 8> dinoParadeTypes(const std::function<int(int)>& randomBelow) {
    std::array<DinoType, 8> types{};
    for (int half = 0; half < 2; ++half) {
        std::array<DinoType, 4> shuffle = kDinoTypes;
        // Fisher–Yates.
        for (int i = 3; i > 0; --i) std::swap(shuffle[i], shuffle[std::clamp(randomBelow(i + 1), 0, i)]);
        std::copy(shuffle.begin(), shuffle.end(), types.begin() + half * 4);
    }
    return types;
}

// fmod keeps the sign of its dividend, so a negative loop time leaves a negative remainder, which
// the +1 moves into [0, 1). With six sprites, index 2 at t = 0.9 gives 1.233, so 0.233.
double dinoPhase(double loopTime, int index) {
    const double phase = std::fmod(loopTime + static_cast<double>(index) / style::kDinoCount, 1.0);
    return phase < 0 ? phase + 1 : phase;
}

// Phase 0 puts the left edge kDinoSide left of the panel and phase 1 puts it kDinoSide past the
// right edge.
double dinoLeft(double phase, double panelWidth) {
    return phase * (panelWidth + 2 * style::kDinoSide) - style::kDinoSide;
}

// In the first loop, sprite i appears only once t + i/count reaches 1, which is when its phase
// wraps to 0 at the left. Sprites therefore enter one by one; with six sprites, index 3 appears
// from t = 0.5.
bool dinoVisible(int index, int completedLoops, double loopTime) {
    return index == 0 || completedLoops > 0 ||
           loopTime + static_cast<double>(index) / style::kDinoCount >= 1.0;
}

// The clamp keeps run times at or above 1 on the last frame and negative run times on the first.
int dinoFrame(double runTime) {
    const int step = static_cast<int>(std::floor(assets::kDinoRunFrameCount * runTime));
    return assets::kDinoRunFirstFrame + std::clamp(step, 0, assets::kDinoRunFrameCount - 1);
}

// |sin| peaks twice per run, reaching −kDinoBob at 0.25 and 0.75 and 0 at 0, 0.5 and 1, so each
// run has two hops.
double dinoBob(double runTime) {
    return -style::kDinoBob * std::abs(std::sin(2 * std::numbers::pi * runTime));
}

}  // namespace orvela::classroom
