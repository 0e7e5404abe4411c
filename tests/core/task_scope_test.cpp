/*
 * Tests TaskScope, which starts labelled coroutines, counts those still suspended in running(),
 * and logs an error naming the label when one throws. waitThen suspends on a Gate until the test
 * emits opened, then increments steps and either returns or throws. LogCapture installs a log sink
 * for its own lifetime and keeps the error lines. The cases cover two waiting tasks, a failing
 * task, a task that outlives its scope, and one that finishes before start returns.
 */
#include "app/core/task_scope.h"

#include "app/shell/logger.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QCoroSignal>
#include <QObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvela::core {
namespace {

// Fired by the test to let a suspended task go on.
class Gate final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// One emission resumes every task waiting on this gate, which is how a single opened() finishes
// both tasks in the first test.
QCoro::Task<int> waitThen(Gate& gate, int& steps, bool fail) {
    co_await qCoro(&gate, &Gate::opened);
    ++steps;
    if (fail)
        throw std::runtime_error("the disk is full");
    co_return 7;
}

struct LogCapture {
    QStringList errors;
    // The sink stays installed for the LogCapture's lifetime; each test declares its LogCapture
    // first, so it outlives the tasks that may log.
    testing::ScopedLogSink sink{[this](LogLevel level, const QString& message, const QString&) {
        if (level == LogLevel::error)
            errors << message;
    }};
};

TEST(TaskScope, KeepsSuspendedTasksUntilTheyEnd) {
    LogCapture log;
    Gate gate;
    int steps = 0;
    TaskScope scope;
    // Both tasks are suspended on the gate after start returns, so running() counts 2.
    scope.start(waitThen(gate, steps, false), QStringLiteral("count"));
    scope.start(waitThen(gate, steps, false), QStringLiteral("count"));
    EXPECT_EQ(scope.running(), 2);
    Q_EMIT gate.opened();
    // The count is polled rather than checked right after the emission.
    ASSERT_TRUE(testing::waitUntil([&] { return scope.running() == 0; }));
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(log.errors.isEmpty());
}

TEST(TaskScope, LogsWhatATaskThrows) {
    LogCapture log;
    Gate gate;
    int steps = 0;
    TaskScope scope;
    scope.start(waitThen(gate, steps, true), QStringLiteral("save the board"));
    Q_EMIT gate.opened();
    ASSERT_TRUE(testing::waitUntil([&] { return scope.running() == 0; }));
    // The message is "Failed to " plus the label, then a colon and the exception's text.
    EXPECT_EQ(log.errors, QStringList{QStringLiteral("Failed to save the board: the disk is full")});
}

TEST(TaskScope, TaskOutlivesItsScopeAndStillEnds) {
    LogCapture log;
    Gate gate;
    int steps = 0;
    {
        TaskScope scope;
        scope.start(waitThen(gate, steps, true), QStringLiteral("stop the recorder"));
    }
    Q_EMIT gate.opened();
    ASSERT_TRUE(testing::waitUntil([&] { return steps == 1 && log.errors.size() == 1; }));
}

TEST(TaskScope, TaskThatFinishesAtOnceIsNotKept) {
    TaskScope scope;
    scope.start(
        []() -> QCoro::Task<> {
            co_return;
        }(),
        QStringLiteral("nothing"));
    // A task that completes during start() is not counted.
    EXPECT_EQ(scope.running(), 0);
}

}  // namespace
}  // namespace orvela::core

#include "task_scope_test.moc"
