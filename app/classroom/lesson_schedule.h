#pragma once
// When the lesson runs: the pre-check (which also sets the server clock), the countdown to a
// scheduled lesson's start with its re-checks every 10 s, and the lesson's timer up to its end.
// It knows nothing of the connection or the board; it tells its owner through signals.
//
//   LessonSchedule schedule(chat, host, scheduler, localNow);
//   connect(&schedule, &LessonSchedule::startReached, owner, [owner] { owner->startSession(); });
//   const std::optional<ChatCheckResult> result = co_await schedule.check();
//   schedule.startCountdown();           // a scheduled lesson that has not begun
//   schedule.beginLesson(lessonEndAt);   // one that has
//
// Thread contract: UI thread only. Timers run on the injected Scheduler and lesson time on the
// ServerClock over the injected local clock, so tests drive both by hand. After stop() no timer
// runs and no signal is emitted, also when a pre-check answers later.

#include "app/classroom/chat_repository.h"
#include "app/classroom/pre_check.h"
#include "app/classroom/server_clock.h"
#include "app/core/scheduler.h"
#include "app/core/task_scope.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace orvela::classroom {

// The time left before a lesson starts as the status line shows it: 1天02小时03分04秒, 05分06秒.
[[nodiscard]] QString countdownText(std::chrono::milliseconds remaining);

class LessonSchedule final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTickInterval{500};
    static constexpr std::chrono::milliseconds kRecheckInterval{10'000};

    // `chat` and `host` outlive the schedule.
    LessonSchedule(ChatRepository& chat, PreCheckHost& host, core::Scheduler& scheduler,
                   ServerClock::LocalClock localNow, QObject* parent = nullptr);
    ~LessonSchedule() override;

    LessonSchedule(const LessonSchedule&) = delete;
    LessonSchedule& operator=(const LessonSchedule&) = delete;

    [[nodiscard]] const ServerClock& clock() const { return clock_; }

    // The pre-check: the answer, or none after its failure was reported through the host. One
    // counts at a time: starting another makes this one stale, and a stale answer, failed or not,
    // is dropped without a word (none).
    QCoro::Task<std::optional<ChatCheckResult>> check(bool showStatus = true);

    // Ticks every 500 ms: re-checks every 10 s, shows the time left, and emits `startReached`
    // once the adjusted now reaches the start that the re-checks report (without a re-check of
    // its own then: the session's pre-check follows).
    void startCountdown();
    void cancelCountdown();
    // Ticks every 500 ms: `remainingChanged` until the adjusted now reaches the end, then
    // `endReached` once.
    void beginLesson(QDateTime lessonEndAt);
    void cancelLesson();
    // Both, for good.
    void stop();

signals:
    // A countdown re-check answered (its subject and board features apply to the classroom).
    void rechecked(const orvela::classroom::ChatCheckResult& result);
    void startReached();
    void remainingChanged(std::optional<std::chrono::milliseconds> remaining);
    void endReached();

private:
    struct Countdown;
    struct Checked {
        std::optional<ChatCheckResult> result;
        bool superseded = false;
    };

    QCoro::Task<Checked> runCheck(bool showStatus);
    void countdownTick(const std::shared_ptr<Countdown>& countdown);
    QCoro::Task<> recheck(std::shared_ptr<Countdown> countdown);
    void lessonTick(QDateTime lessonEndAt);

    ChatRepository& chat_;
    PreCheckHost& host_;
    core::Scheduler& scheduler_;
    ServerClock clock_;
    bool stopped_ = false;
    quint64 checkGeneration_ = 0;

    std::shared_ptr<Countdown> countdown_;
    std::unique_ptr<core::ScheduledCall> lessonTimer_;
    core::TaskScope tasks_;
};

}  // namespace orvela::classroom
