#pragma once
// The on/off switch: a 51 × 31 track with a white knob that slides over. A checkable
// QAbstractButton, so a click or the Space key toggles it and assistive tools see a check box
// with its state. Give it an accessible name (the row title it sits in).
//
//   auto* ptt = new ToggleSwitch(this);
//   ptt->setAccessibleName(QStringLiteral("启用物理语音按键"));
//   connect(ptt, &QAbstractButton::toggled, model, &SettingsViewModel::setPhysicalPtt);

#include "app/ui/focus_ring.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

namespace orvela::ui {

class VisibleAnimation;

class ToggleSwitch final : public QAbstractButton, public FocusRingShape {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    void setOnColor(const QColor& color);  // green by default
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] double knobPosition() const { return knob_; }  // 0 off .. 1 on

    [[nodiscard]] FocusShape focusShape() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void slideKnob(bool on);

    QColor onColor_;
    double knob_ = 0;
    QPointer<VisibleAnimation> animation_;
};

}  // namespace orvela::ui
