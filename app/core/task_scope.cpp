#include "app/core/task_scope.h"

#include "app/shell/failure.h"
#include "app/shell/logger.h"

#include <map>

namespace orvela::core {

struct TaskScope::State {
    bool alive = true;
    int nextId = 0;
    // Suspended tasks live here until they end; a finished task removes itself.
    std::map<int, QCoro::Task<>> tasks;
};

namespace {

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.toString();
    } catch (const std::exception& exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

}  // namespace

TaskScope::TaskScope() : state_(std::make_shared<State>()) {}

TaskScope::~TaskScope() {
    state_->alive = false;
    // Dropping a suspended task's handle lets it run on and free itself at its end.
    state_->tasks.clear();
}

TaskScope& TaskScope::process() {
    static TaskScope scope;
    return scope;
}

int TaskScope::running() const {
    return static_cast<int>(state_->tasks.size());
}

void TaskScope::logFailure(const QString& what, const std::exception_ptr& error) {
    appLogger().error(QStringLiteral("Failed to ") + what + QStringLiteral(": ") + describe(error));
}

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, QString what, std::weak_ptr<void> state, int id,
                      void (*finished)(const std::shared_ptr<void>&, int)) {
    try {
        co_await std::move(task);
    } catch (...) {
        TaskScope::logFailure(what, std::current_exception());
    }
    if (const auto owner = state.lock())
        finished(owner, id);
}

}  // namespace

void TaskScope::startWrapped(QCoro::Task<> task, QString what) {
    const int id = state_->nextId++;
    auto finished = [](const std::shared_ptr<void>& owner, int taskId) {
        auto* state = static_cast<State*>(owner.get());
        if (!state->alive)
            return;
        // Dropping the handle of the coroutine that is still running this line is safe: it frees
        // itself when it reaches its end.
        state->tasks.erase(taskId);
    };
    QCoro::Task<> running =
        guarded(std::move(task), std::move(what), std::static_pointer_cast<void>(state_), id, finished);
    if (running.isReady())
        return;
    state_->tasks.emplace(id, std::move(running));
}

}  // namespace orvela::core
