/*
 * Runs the lesson's timing on the injected scheduler and server clock. runCheck numbers each
 * pre-check so that only the newest answer counts. A countdown is one shared Countdown that its
 * ticks and re-checks hold weakly or by copy; both compare it with countdown_, so a replaced or
 * cancelled countdown goes quiet. The lesson timer re-arms itself until the end. stop() sets a
 * flag that every tick and awaited check tests before acting.
 */
#include "app/classroom/lesson_schedule.h"

#include <QPointer>

namespace orvela::classroom {

namespace {

QString twoDigits(qint64 value) {
    // Pads to two digits with a leading zero; a wider value is kept whole.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString countdownText(std::chrono::milliseconds remaining) {
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
    const qint64 days = seconds / 86400;
    // Total hours, not hours of the day; the output takes them modulo 24. For example, 93784 s
    // gives 1 day and 26 hours, shown as 1天02小时03分04秒.
    const qint64 hours = seconds / 3600;
    QString text;
    if (days > 0)
        text += QString::number(days) + QStringLiteral("天");
    // Once there is a day there is also an hour count, so exactly 86400 s shows 1天00小时00分00秒.
    // Under one hour only minutes and seconds appear, as in 05分06秒.
    if (hours > 0)
        text += twoDigits(hours % 24) + QStringLiteral("小时");
    text += twoDigits(seconds / 60 % 60) + QStringLiteral("分");
    text += twoDigits(seconds % 60) + QStringLiteral("秒");
    return text;
}

// One countdown to a scheduled lesson's start; replaced or dropped as a whole.
struct LessonSchedule::Countdown {
    // Owned here, so dropping the Countdown also drops its pending tick.
    std::unique_ptr<core::ScheduledCall> timer;
    std::optional<QDateTime> lastCheck;
    // Unknown until the first re-check answers; until then no status is shown and the start cannot
    // be reached.
    std::optional<QDateTime> lessonStart;
};

LessonSchedule::LessonSchedule(ChatRepository& chat, PreCheckHost& host, core::Scheduler& scheduler,
                               ServerClock::LocalClock localNow, QObject* parent)
    : QObject(parent), chat_(chat), host_(host), scheduler_(scheduler), clock_(std::move(localNow)) {}

LessonSchedule::~LessonSchedule() {
    stop();
}

QCoro::Task<std::optional<ChatCheckResult>> LessonSchedule::check(bool showStatus) {
    auto checking = runCheck(showStatus);
    // The superseded flag is dropped here, so a stale check and a failed one both come out as
    // none.
    Checked checked = co_await std::move(checking);
    co_return std::move(checked.result);
}

QCoro::Task<LessonSchedule::Checked> LessonSchedule::runCheck(bool showStatus) {
    // The coroutine may resume after the schedule is gone; this pointer lets the test after the
    // await notice that.
    const QPointer<LessonSchedule> self(this);
    if (stopped_)
        co_return Checked{std::nullopt, true};
    // Each call makes every earlier one stale. For example, check 1 is still waiting when a
    // re-check takes number 2, so check 1's answer fails `wanted` and is marked superseded.
    const quint64 generation = ++checkGeneration_;
    auto wanted = [self, generation] {
        return self && !self->stopped_ && self->checkGeneration_ == generation;
    };
    auto checking = runPreCheck(chat_, clock_, host_, this, showStatus, wanted);
    std::optional<ChatCheckResult> result = co_await std::move(checking);
    if (!wanted())
        co_return Checked{std::nullopt, true};
    co_return Checked{std::move(result), false};
}

void LessonSchedule::startCountdown() {
    if (stopped_)
        return;
    // Replaces any earlier countdown; that one's own ticks and re-checks then fail the identity
    // test and do nothing.
    auto countdown = std::make_shared<Countdown>();
    countdown_ = countdown;
    // The weak pointer lets a tick whose countdown is gone do nothing.
    countdown->timer = scheduler_.schedule(kTickInterval, [this, weak = std::weak_ptr(countdown)] {
        if (auto alive = weak.lock())
            countdownTick(alive);
    });
}

void LessonSchedule::cancelCountdown() {
    if (countdown_)
        countdown_->timer.reset();
    countdown_.reset();
}

void LessonSchedule::countdownTick(const std::shared_ptr<Countdown>& countdown) {
    if (stopped_ || countdown != countdown_)
        return;
    // Re-armed first, so the cancelCountdown below, or one made by a slot, drops the new tick as
    // well.
    countdown->timer = scheduler_.schedule(kTickInterval, [this, weak = std::weak_ptr(countdown)] {
        if (auto alive = weak.lock())
            countdownTick(alive);
    });

    // The start is compared on the adjusted (server) clock, but the re-check interval below is
    // measured on the local clock.
    if (countdown->lessonStart && clock_.adjustedNow() >= *countdown->lessonStart) {
        // The session runs its own pre-check next; a re-check now would only race it.
        cancelCountdown();
        emit startReached();
        return;
    }
    const QDateTime localNow = clock_.localNow();
    // The first tick re-checks at once. After that, a tick 10 000 ms or more after the last
    // re-check starts the next one; with 500 ms ticks from 12:00:00.000 that falls on
    // 12:00:10.000.
    if (!countdown->lastCheck ||
        countdown->lastCheck->msecsTo(localNow) >= std::chrono::milliseconds(kRecheckInterval).count()) {
        countdown->lastCheck = localNow;
        tasks_.start(recheck(countdown), QStringLiteral("re-check the lesson"));
    }
    if (!countdown->lessonStart)
        return;
    const QDateTime now = clock_.adjustedNow();
    host_.setStatus(QStringLiteral("距上课还有 ") +
                        countdownText(std::chrono::milliseconds(now.msecsTo(*countdown->lessonStart))),
                    true);
}

QCoro::Task<> LessonSchedule::recheck(std::shared_ptr<Countdown> countdown) {
    const QPointer<LessonSchedule> self(this);
    auto checking = runCheck(/*showStatus=*/false);
    const Checked checked = co_await std::move(checking);
    // `self` is tested first, so stopped_ is read only while the schedule still exists. A replaced
    // or cancelled countdown ignores the answer.
    if (!self || stopped_ || checked.superseded || countdown != countdown_)
        co_return;
    if (!checked.result) {
        // The failure's dialog has been raised.
        cancelCountdown();
        co_return;
    }
    countdown->lessonStart = checked.result->lessonStartAt;
    emit rechecked(*checked.result);
}

void LessonSchedule::beginLesson(QDateTime lessonEndAt) {
    if (stopped_)
        return;
    // Assigning drops any earlier lesson timer, so only one lesson tick chain runs.
    lessonTimer_ = scheduler_.schedule(kTickInterval, [this, lessonEndAt] { lessonTick(lessonEndAt); });
}

void LessonSchedule::cancelLesson() {
    lessonTimer_.reset();
}

void LessonSchedule::lessonTick(QDateTime lessonEndAt) {
    if (stopped_)
        return;
    const QDateTime now = clock_.adjustedNow();
    if (now < lessonEndAt) {
        // Re-armed before the signal, so a slot that calls cancelLesson also cancels this new
        // tick.
        lessonTimer_ = scheduler_.schedule(kTickInterval, [this, lessonEndAt] { lessonTick(lessonEndAt); });
        // For example, at 10:29:59.600 with the end at 10:30:00 this reports 400 ms; the tick at
        // 10:30:00.100 then emits endReached instead.
        emit remainingChanged(std::chrono::milliseconds(now.msecsTo(lessonEndAt)));
        return;
    }
    lessonTimer_.reset();
    emit endReached();
}

void LessonSchedule::stop() {
    // Set first, so ticks and checks already under way bail out; nothing clears it again.
    stopped_ = true;
    cancelCountdown();
    cancelLesson();
}

}  // namespace orvela::classroom
