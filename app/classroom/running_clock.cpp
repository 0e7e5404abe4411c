/*
 * Counts milliseconds for a looping animation, and runs only while it is wanted and its owner
 * widget is visible. setWanted and the owner's Show and Hide events all go through sync, which
 * starts or stops the endless animation; each start also emits ticked(0).
 */
#include "app/classroom/running_clock.h"

#include <QEvent>

namespace orvela::classroom {

RunningClock::RunningClock(QWidget* owner) : QAbstractAnimation(owner), owner_(owner) {
    owner->installEventFilter(this);
}

void RunningClock::setWanted(bool wanted) {
    if (wanted_ == wanted)
        return;
    wanted_ = wanted;
    sync(owner_ && owner_->isVisible());
}

void RunningClock::updateCurrentTime(int currentTime) {
    emit ticked(currentTime);
}

bool RunningClock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_) {
        if (event->type() == QEvent::Show)
            sync(true);
        else if (event->type() == QEvent::Hide)
            sync(false);
    }
    // Events are only observed here, never consumed.
    return QAbstractAnimation::eventFilter(watched, event);
}

void RunningClock::sync(bool visible) {
    const bool run = wanted_ && visible;
    if (run && state() != Running) {
        start();
        emit ticked(0);
    } else if (!run && state() != Stopped) {
        stop();
    }
}

}  // namespace orvela::classroom
