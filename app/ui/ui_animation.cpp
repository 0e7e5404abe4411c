/*
 * Ties a QVariantAnimation to a widget. VisibleAnimation filters the owner's events and finishes
 * early on Hide. animate either applies the end value at once or starts an animation that deletes
 * itself when stopped.
 */
#include "app/ui/ui_animation.h"

#include <QEvent>
#include <QWidget>

namespace orvela::ui {

VisibleAnimation::VisibleAnimation(QWidget* owner) : QVariantAnimation(owner) {
    owner->installEventFilter(this);
}

bool VisibleAnimation::eventFilter(QObject* watched, QEvent* event) {
    // Reaching the end stops the animation, so DeleteWhenStopped deletes it; the filter never
    // consumes the event.
    if (event->type() == QEvent::Hide && state() == Running)
        setCurrentTime(totalDuration());  // finishes: the last value and finished() come now
    return QVariantAnimation::eventFilter(watched, event);
}

QPointer<VisibleAnimation> animate(QWidget* owner, const QVariant& from, const QVariant& to,
                                   std::chrono::milliseconds duration, const QEasingCurve& easing,
                                   std::function<void(const QVariant&)> step,
                                   std::function<void()> finished) {
    // A zero or negative duration also ends at once and returns null.
    if (!owner->isVisible() || duration.count() <= 0) {
        step(to);
        if (finished)
            finished();
        return nullptr;
    }
    auto* animation = new VisibleAnimation(owner);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(static_cast<int>(duration.count()));
    animation->setEasingCurve(easing);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [step = std::move(step)](const QVariant& value) { step(value); });
    QObject::connect(animation, &QAbstractAnimation::finished, owner, [finished = std::move(finished)] {
        if (finished)
            finished();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

}  // namespace orvela::ui
