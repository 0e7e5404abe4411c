/*
 * Implements the real-time Scheduler: each schedule() makes a TimerCall that owns a single-shot
 * precise QTimer, whose timeout runs the callback, and destroying the returned handle stops that
 * timer.
 */
#include "app/core/scheduler.h"

#include <QTimer>

namespace orvela::core {

namespace {

class TimerCall final : public ScheduledCall {
public:
    TimerCall(std::chrono::milliseconds delay, std::function<void()> callback) : timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        // The timer is the connection context, so the callback is removed together with the
        // timer's connections.
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(callback));
        timer_->start(delay);
    }
    // The callback often drops its own handle; the timer must outlive its timeout signal.
    ~TimerCall() override {
        timer_->stop();
        timer_->disconnect();
        timer_->deleteLater();
    }
    TimerCall(const TimerCall&) = delete;
    TimerCall& operator=(const TimerCall&) = delete;

private:
    QTimer* timer_;
};

class SystemScheduler final : public Scheduler {
public:
    std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay,
                                            std::function<void()> callback) override {
        return std::make_unique<TimerCall>(delay, std::move(callback));
    }
};

}  // namespace

// A function-local static, created on first use and shared by every caller.
Scheduler& Scheduler::system() {
    static SystemScheduler scheduler;
    return scheduler;
}

}  // namespace orvela::core
