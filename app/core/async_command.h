#pragma once
// An observable asynchronous action: the way every screen runs its operations and
// disables its controls meanwhile.
//
//   AsyncCommand<AuthUser> login([this] { return auth.login(credentials()); });
//   connect(&login, &AsyncCommandNotifier::changed, button, [&] { button->setEnabled(!login.running()); });
//   co_await login.run();
//   if (login.result() && !*login.result()) showError(...);
//
// run(): ignored while running; otherwise sets running, clears the result and notifies;
// awaits the action; on a throw clears running, notifies and rethrows to the caller;
// else stores the Result, clears running and notifies.
// Thread contract: UI thread only. The command may be destroyed while the action is
// suspended; the finished action then touches nothing.

#include "app/shell/result.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace orvela::core {

class AsyncCommandNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] bool running() const { return running_; }

Q_SIGNALS:
    void changed();

protected:
    bool running_ = false;
};

template <class T>
class AsyncCommand final : public AsyncCommandNotifier {
public:
    using Action = std::function<QCoro::Task<Result<T>>()>;

    explicit AsyncCommand(Action action, QObject* parent = nullptr)
        : AsyncCommandNotifier(parent), action_(std::move(action)) {}

    [[nodiscard]] const std::optional<Result<T>>& result() const { return result_; }

    QCoro::Task<> run() {
        if (running_)
            co_return;
        running_ = true;
        result_.reset();
        Q_EMIT changed();

        QPointer<AsyncCommand> self(this);
        const Action action = action_;  // the command may go away while the action runs
        std::optional<Result<T>> outcome;
        try {
            outcome.emplace(co_await action());
        } catch (...) {
            if (self) {
                running_ = false;
                Q_EMIT changed();
            }
            throw;
        }
        if (!self)
            co_return;
        result_ = std::move(outcome);
        running_ = false;
        Q_EMIT changed();
    }

private:
    Action action_;
    std::optional<Result<T>> result_;
};

}  // namespace orvela::core
