#pragma once
// The classroom screen's rules without its widgets: the texts and colours it derives from the
// controller's state, the dialog each UIAction raises, and the geometry and timing of the level
// bars, the push-to-talk eyes and the dinosaur parade. The widgets only lay out and paint what
// these functions answer, so every rule here is tested as a table.
// Thread contract: pure functions; any thread.

#include "app/account/auth_user.h"
#include "app/classroom/lesson_subject.h"
#include "app/classroom/ui_action.h"
#include "app/classroom/voice_interactor.h"

#include <QByteArray>
#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvela::classroom {

// ---- user area, badge, status ----

// "数学", "英语", "语文"; "其他" for a subject without a label of its own.
[[nodiscard]] QString subjectLabel(std::optional<LessonSubject> subject);
[[nodiscard]] QColor subjectColor(std::optional<LessonSubject> subject);
// The tag's text colour on `fill`: white or near-black, whichever contrasts more (the contrast
// ratio of relative luminances, as accessibility guidelines measure it).
[[nodiscard]] QColor tagTextColor(const QColor& fill);
// "备课中" without a remaining time; otherwise "mm:ss" (minutes modulo 60: hours are not shown).
[[nodiscard]] QString remainingTimeText(std::optional<std::chrono::milliseconds> remaining);
// What a screen reader says for the badge: "数学 05:30".
[[nodiscard]] QString subjectBadgeName(LessonSubject subject,
                                       std::optional<std::chrono::milliseconds> remaining);

// The chip's colour for a lesson count: below 100, 100 to 399, above 399, unknown.
[[nodiscard]] QColor rankColor(std::optional<std::int64_t> lessonCount);
// The user's name, or "无姓名" when it is empty.
[[nodiscard]] QString displayName(const QString& name);

// A status text as shown: a leading "~~" marks a busy state and is not shown.
struct StatusDisplay {
    QString text;
    bool busy = false;
    bool operator==(const StatusDisplay&) const = default;
};
[[nodiscard]] StatusDisplay statusDisplay(const QString& status);

// The voice state in the words the push-to-talk button describes itself with to a screen reader.
[[nodiscard]] QString voiceStateName(VoiceInteractorState state);

// ---- dialogs ----

// What a dialog button does besides closing.
enum class AlertEffect { none, startSession, signOut, openAppSettings };

struct ActionAlert {
    QString title;
    std::optional<QString> content = std::nullopt;
    std::optional<QString> cancelText = std::nullopt;
    QString confirmText = QStringLiteral("确定");
    AlertEffect onConfirm = AlertEffect::none;
    AlertEffect onCancel = AlertEffect::none;
    bool operator==(const ActionAlert&) const = default;
};

// The dialog of an action; none for `reload`, which replaces the page instead.
[[nodiscard]] std::optional<ActionAlert> alertFor(const UIAction& action);

// ---- level panel ----

// One bar of a level frame: a round-capped vertical line.
struct LevelBar {
    QLineF line;
    double width = 0;
    QColor color;
};

// Bar i of n: hue 120° + 240° × i/(n − 1) (green through blue to red).
[[nodiscard]] QColor levelBarColor(int index, int count);
// The bars of a frame inside `inner`, centred on its middle line; empty without values.
[[nodiscard]] std::vector<LevelBar> levelBars(const QByteArray& frame, const QRectF& inner);
// The loudest value of a frame, 0 without one.
[[nodiscard]] int levelPeak(const std::optional<QByteArray>& frame);

// ---- push-to-talk eyes ----

// The blink value at `sinceStart` into a blink: 0 → 1 in 150 ms along the cubic
// (0.55, 0.055, 0.675, 0.19), back to 0 in the next 150 ms, 0 afterwards.
[[nodiscard]] double blinkValue(std::chrono::milliseconds sinceStart);
[[nodiscard]] std::chrono::milliseconds blinkDuration();
// Time to the next blink for a random draw of 0..5000 ms: 2 s more than the draw.
[[nodiscard]] std::chrono::milliseconds nextBlinkDelay(int randomMs);
// The two eyes around the button's centre for a blink value.
[[nodiscard]] std::array<QRectF, 2> eyeRects(QPointF centre, double blink);

// ---- dinosaur parade ----

enum class DinoType { doux, mort, tard, vita };
inline constexpr std::array<DinoType, 4> kDinoTypes{DinoType::doux, DinoType::mort, DinoType::tard,
                                                    DinoType::vita};

// The sprite sheet resource of a type.
[[nodiscard]] QString dinoSheet(DinoType type);
// Two shuffles of the four types, one after the other. `randomBelow(n)` answers 0..n−1.
[[nodiscard]] std::array<DinoType, 8> dinoParadeTypes(const std::function<int(int)>& randomBelow);
// Where sprite `index` of six is in its run at loop time t (0..1): (t + index/6) modulo 1.
[[nodiscard]] double dinoPhase(double loopTime, int index);
// Its left edge at a phase: phase × (panel width + 48) − 24.
[[nodiscard]] double dinoLeft(double phase, double panelWidth);
// In the first loop sprite i > 0 waits until its phase has wrapped once.
[[nodiscard]] bool dinoVisible(int index, int completedLoops, double loopTime);
// The sheet frame at run time s (0..1): 4 + ⌊5 s⌋, frames 4 to 8.
[[nodiscard]] int dinoFrame(double runTime);
// The vertical offset of the bob at a phase (0 at the ground, negative upwards).
[[nodiscard]] double dinoBob(double phase);

}  // namespace orvela::classroom
