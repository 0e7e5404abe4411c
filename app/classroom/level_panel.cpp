/*
 * Draws the voice level panel: a rounded backdrop that fades in while talking or responding, with
 * coloured bars from the latest levels. While responding with no level yet, it shows the dino
 * parade instead. An accessibility factory exposes the current peak as a value from 0 to 255, and
 * a value-change event is sent when that peak moves.
 */
#include "app/classroom/level_panel.h"

#include "app/classroom/classroom_screen.h"
#include "app/classroom/classroom_style.h"
#include "app/classroom/dino_parade.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

namespace orvela::classroom {

namespace {

// An animation for assistive tools, whose value is the current loudness.
class LevelPanelAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit LevelPanelAccessible(LevelPanel* panel) : QAccessibleWidget(panel, QAccessible::Animation) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return panel()->peak(); }
    // Read-only for assistive tools: writes are ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 255; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    LevelPanel* panel() const { return static_cast<LevelPanel*>(widget()); }
};

QAccessibleInterface* levelPanelAccessible(const QString& className, QObject* object) {
    // Matched on the meta-object's full class name; other classes get nullptr, so other factories
    // or the default interface serve them.
    if (className == QLatin1String("orvela::classroom::LevelPanel"))
        return new LevelPanelAccessible(static_cast<LevelPanel*>(object));
    return nullptr;
}

bool showsLevels(VoiceInteractorState state) {
    return state == VoiceInteractorState::talking || state == VoiceInteractorState::responding;
}

}  // namespace

LevelPanel::LevelPanel(QWidget* parent, std::function<int(int)> randomBelow)
    : QWidget(parent), parade_(new DinoParade(this, std::move(randomBelow))) {
    // A function-local static, so the factory is installed once per process, with the first panel.
    static const bool installed = [] {
        QAccessible::installFactory(&levelPanelAccessible);
        return true;
    }();
    (void)installed;
    setAccessibleName(QStringLiteral("音量"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    // Hidden until showsParade() holds; syncParade keeps it in step.
    parade_->hide();
}

QSize LevelPanel::sizeHint() const {
    return {style::kLevelWidth, style::kLevelHeight};
}

int LevelPanel::peak() const {
    return levelPeak(levels_);
}

bool LevelPanel::showsParade() const {
    // The parade covers only the wait between entering responding and the first levels that
    // arrive.
    return state_ == VoiceInteractorState::responding && !levelSinceResponding_;
}

void LevelPanel::setVoiceState(VoiceInteractorState state) {
    // A repeated state is ignored, so only a real move into responding clears the levels flag.
    if (state == state_)
        return;
    if (state == VoiceInteractorState::responding)
        levelSinceResponding_ = false;
    state_ = state;
    const bool shown = showsLevels(state);
    // Talking and responding both show the panel, so a move between them starts no fade.
    if (shown != shown_) {
        shown_ = shown;
        if (fade_)
            fade_->stop();
        // Starts from the current opacity, so a reversal mid-fade continues from where it stands:
        // from 0.4 on the way down, it goes 0.4 → 1.0.
        fade_ = ui::animate(this, opacity_, shown ? 1.0 : 0.0, style::kLevelFade, ui::style::kEaseInOut,
                            [this](const QVariant& value) {
                                opacity_ = value.toDouble();
                                update();
                            });
    }
    syncParade();
    update();
}

void LevelPanel::setLevels(const std::optional<QByteArray>& levels) {
    const int before = peak();
    levels_ = levels;
    // Cleared levels (none) do not count as a level having arrived.
    if (levels && state_ == VoiceInteractorState::responding)
        levelSinceResponding_ = true;
    syncParade();
    // Tools are told only when the peak actually changes, and only while accessibility is active.
    if (peak() != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, peak());
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void LevelPanel::syncParade() {
    parade_->setVisible(showsParade());
}

void LevelPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Inset 4 px at both sides and full height: with the fixed 160 × 40 size the parade gets 152 ×
    // 40.
    parade_->setGeometry(rect().adjusted(style::kLevelPadding, 0, -style::kLevelPadding, 0));
}

void LevelPanel::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    const QRectF box = QRectF(rect());
    QPainterPath panel;
    panel.addRoundedRect(box, style::kLevelRadius, style::kLevelRadius);
    p.fillPath(panel, style::kLevelBackground);
    // The backdrop is drawn even while the parade runs or there are no levels; only the bars are
    // left out.
    if (showsParade() || !levels_)
        return;
    // Bars sit 4 px in on every side: a 152 × 32 area inside the 160 × 40 panel.
    const QRectF inner = box.adjusted(style::kLevelPadding, style::kLevelPadding, -style::kLevelPadding,
                                      -style::kLevelPadding);
    for (const LevelBar& bar : levelBars(*levels_, inner)) {
        p.setPen(QPen(bar.color, bar.width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(bar.line);
    }
}

}  // namespace orvela::classroom
