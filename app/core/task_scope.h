#pragma once
// Owns the tasks an object starts without waiting for them ("fire and forget", kept honest).
//
//   core::TaskScope tasks_;
//   tasks_.start(store.saveSnapshot(elements, subject, userId), QStringLiteral("save the board"));
//
// A started task runs to its end even when nobody awaits it. What it throws is caught and
// logged as "Failed to <what>: <error>" instead of being lost. Destroying the scope does not
// stop a running task (coroutines cannot be cancelled), but from then on the task's end
// touches nothing of the scope; the task itself must guard its own object after each
// co_await, as every coroutine member does.
// Thread contract: UI thread only.

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>

namespace orvela::core {

class TaskScope final {
public:
    TaskScope();
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    template <class T>
    void start(QCoro::Task<T> task, QString what) {
        startWrapped(wrap(std::move(task)), std::move(what));
    }

    // The scope that lives as long as the process: for work that must outlive whoever started it,
    // such as releasing a native player after its owner went away.
    [[nodiscard]] static TaskScope& process();

    // Tasks started and not yet finished.
    [[nodiscard]] int running() const;

    // Logs what a started task threw; public for the scope's own wrapper only.
    static void logFailure(const QString& what, const std::exception_ptr& error);

private:
    struct State;

    template <class T>
    static QCoro::Task<> wrap(QCoro::Task<T> task) {
        co_await std::move(task);
    }
    void startWrapped(QCoro::Task<> task, QString what);

    std::shared_ptr<State> state_;
};

}  // namespace orvela::core
