/*
 * A checkable button whose knob_ value, from 0 off to 1 on, drives both the track colour and the
 * knob's place. toggled starts slideKnob, which animates knob_ and repaints on each step.
 * paintEvent and focusShape compute the same centred track, so they must change together.
 */
#include "app/ui/toggle_switch.h"

#include "app/ui/ui_animation.h"
#include "app/ui/ui_paint.h"
#include "app/ui/ui_style.h"

#include <QPainter>
#include <QPainterPath>

namespace orvela::ui {
namespace {
// Per-channel linear blend including alpha: t 0 gives from, 1 gives to, 0.5 the midpoint.
QColor mix(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent), onColor_(style::kGreen) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, &ToggleSwitch::slideKnob);
}

void ToggleSwitch::setOnColor(const QColor& color) {
    onColor_ = color;
    update();
}

QSize ToggleSwitch::sizeHint() const {
    return {style::kSwitchWidth, style::kSwitchHeight};
}

// The running animation is stopped so two never fight over knob_. The new one starts from the
// current knob_, so a quick second toggle reverses from mid-way. While the switch is hidden,
// animate sets the end value at once.
void ToggleSwitch::slideKnob(bool on) {
    if (animation_)
        animation_->stop();
    animation_ = animate(this, knob_, on ? 1.0 : 0.0, style::kSwitchDuration, style::kEaseInOut,
                         [this](const QVariant& value) {
                             knob_ = value.toDouble();
                             update();
                         });
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track((width() - style::kSwitchWidth) / 2.0, (height() - style::kSwitchHeight) / 2.0,
                       style::kSwitchWidth, style::kSwitchHeight);
    const qreal radius = track.height() / 2;
    // The half opacity covers both track and knob and is reset at the end.
    if (!isEnabled())
        painter.setOpacity(0.5);
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    painter.fillPath(path, mix(style::kSwitchOff, onColor_, knob_));

    // With heights 31 and 27 the margin is 2 and the travel is 51 − 27 − 4 = 20, so the knob's
    // left edge moves from 2 to 22 inside the track.
    const qreal margin = (style::kSwitchHeight - style::kKnobSide) / 2.0;
    const qreal travel = style::kSwitchWidth - style::kKnobSide - 2 * margin;
    const QRectF knob(track.left() + margin + travel * knob_, track.top() + margin, style::kKnobSide,
                      style::kKnobSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::kKnobShadow);
    painter.drawEllipse(knob.translated(0, 1.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(style::kKnob);
    painter.drawEllipse(knob);
    painter.setOpacity(1);
}

FocusShape ToggleSwitch::focusShape() const {
    const QRectF track((width() - style::kSwitchWidth) / 2.0, (height() - style::kSwitchHeight) / 2.0,
                       style::kSwitchWidth, style::kSwitchHeight);
    return {track, track.height() / 2};
}

}  // namespace orvela::ui
