#pragma once
// The one animation helper of the controls: a QVariantAnimation tied to a widget that only
// runs while the widget is visible. Started on a hidden widget, or when the widget hides
// mid-way, it jumps to its end value at once, so nothing animates off screen.
//
//   ui::animate(this, 0.0, 1.0, style::kSwitchDuration, style::kEaseInOut,
//               [this](const QVariant& v) { knob_ = v.toDouble(); update(); });
//
// Thread contract: UI thread. The animation belongs to `owner` and dies with it.

#include <QEasingCurve>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>

#include <chrono>
#include <functional>

class QWidget;

namespace orvela::ui {

class VisibleAnimation final : public QVariantAnimation {
    Q_OBJECT
public:
    explicit VisibleAnimation(QWidget* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Starts an animation from `from` to `to`; `step` sees every value, the last one being `to`;
// `finished` runs once at the end. Returns the running animation, or null when it ended at once
// because `owner` is hidden. A new animation does not stop earlier ones: keep the pointer and
// stop it if that matters.
QPointer<VisibleAnimation> animate(QWidget* owner, const QVariant& from, const QVariant& to,
                                   std::chrono::milliseconds duration, const QEasingCurve& easing,
                                   std::function<void(const QVariant&)> step,
                                   std::function<void()> finished = {});

}  // namespace orvela::ui
