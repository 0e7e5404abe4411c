/*
 * Tests AsyncCommand and ValueHolder. AsyncCommand runs a coroutine action, reports running() and
 * the last result(), and emits changed twice per run. A second run() while one is in progress
 * returns a ready task and does not call the action. The actions wait on a Gate signal or a short
 * sleep, so a run stays suspended while the test checks state, and testing::run drives the
 * returned task to completion.
 */
#include "app/core/async_command.h"
#include "app/core/value_holder.h"
#include "tests/support/test_support.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvela::core {
namespace {

// A signal the test fires to let the action finish.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

TEST(AsyncCommandTest, RunTracksRunningAndStoresTheResult) {
    Gate gate;
    int calls = 0;
    AsyncCommand<int> command([&]() -> QCoro::Task<Result<int>> {
        ++calls;
        co_await qCoro(&gate, &Gate::opened);
        co_return Result<int>::ok(42);
    });
    QSignalSpy changed(&command, &AsyncCommandNotifier::changed);

    auto first = command.run();
    EXPECT_TRUE(command.running());
    EXPECT_FALSE(command.result().has_value());
    auto second = command.run();  // ignored while running
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(calls, 1);

    // Queued with zero delay so the gate opens once testing::run spins the event loop, by which
    // time the action is already suspended waiting on it.
    QTimer::singleShot(0, &gate, &Gate::opened);
    testing::run(std::move(first));
    EXPECT_FALSE(command.running());
    ASSERT_TRUE(command.result().has_value());
    EXPECT_EQ(command.result()->value(), 42);
    // One change when the run started and one when it finished.
    EXPECT_EQ(changed.count(), 2);
}

TEST(AsyncCommandTest, ThrowingActionLeavesNoResultAndRethrows) {
    AsyncCommand<int> command([]() -> QCoro::Task<Result<int>> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("boom");
    });
    QSignalSpy changed(&command, &AsyncCommandNotifier::changed);
    // The exception reaches whoever runs the returned task, and running is cleared anyway.
    EXPECT_THROW(testing::run(command.run()), std::runtime_error);
    EXPECT_FALSE(command.running());
    EXPECT_FALSE(command.result().has_value());
    EXPECT_EQ(changed.count(), 2);
}

TEST(AsyncCommandTest, ANewRunClearsThePreviousResult) {
    int n = 0;
    AsyncCommand<int> command([&]() -> QCoro::Task<Result<int>> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return Result<int>::ok(++n);
    });
    testing::run(command.run());
    auto again = command.run();
    // Starting a run drops the old result before the new one arrives.
    EXPECT_FALSE(command.result().has_value());
    testing::run(std::move(again));
    // n counts calls to the action, so the second run stores 2.
    EXPECT_EQ(command.result()->value(), 2);
}

TEST(ValueHolderTest, NotifiesOnChangeOnlyAndStopsWritingOnceDisposed) {
    ValueHolder<QString> status;
    QSignalSpy changed(&status, &ValueNotifier::changed);
    // Setting the same value a second time emits nothing.
    status.setValue(QStringLiteral("连接中"));
    status.setValue(QStringLiteral("连接中"));
    EXPECT_EQ(changed.count(), 1);
    status.dispose();
    // After dispose(), the write is ignored and no signal is emitted.
    status.setValue(QStringLiteral("late"));
    EXPECT_EQ(status.value(), QStringLiteral("连接中"));
    EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace orvela::core

#include "async_command_test.moc"
