#pragma once
// The time source of the classroom's looping animations (the status sweep, the dinosaurs, the
// push-to-talk blink): it counts milliseconds from its start and ticks with the screen's
// animation timer, but only while it is wanted and its widget is visible. Hiding the widget
// stops it; showing it again restarts it from zero if it is still wanted.
//
//   RunningClock clock(this);
//   connect(&clock, &RunningClock::ticked, this, [this](int ms) { phase_ = ms % 1500; update(); });
//   clock.setWanted(isBusy);
//
// Thread contract: UI thread. The clock belongs to its widget and dies with it.

#include <QAbstractAnimation>
#include <QPointer>
#include <QWidget>

namespace orvela::classroom {

class RunningClock final : public QAbstractAnimation {
    Q_OBJECT
public:
    explicit RunningClock(QWidget* owner);

    void setWanted(bool wanted);
    [[nodiscard]] bool isWanted() const { return wanted_; }
    [[nodiscard]] bool isRunning() const { return state() == Running; }
    // Milliseconds since it last started.
    [[nodiscard]] int elapsed() const { return currentTime(); }

    [[nodiscard]] int duration() const override { return -1; }

signals:
    void ticked(int elapsedMs);

protected:
    void updateCurrentTime(int currentTime) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync(bool visible);

    QPointer<QWidget> owner_;
    bool wanted_ = false;
};

}  // namespace orvela::classroom
