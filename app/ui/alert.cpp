#include "app/ui/alert.h"

#include "app/ui/alert_overlay.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <coroutine>
#include <memory>
#include <stdexcept>
#include <utility>

namespace orvela::ui {
namespace {

// The closing value of one alert, awaited by showAlert. The waiting coroutine resumes from the
// event loop, never inside the click that answered, so the caller's code does not run in the
// middle of the alert's own event handling.
struct AlertAnswer {
    bool answered = false;
    bool value = false;
    std::coroutine_handle<> waiter;

    void deliver(bool v) {
        answered = true;
        value = v;
        if (const std::coroutine_handle<> handle = std::exchange(waiter, nullptr)) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

struct AnswerAwaiter {
    std::shared_ptr<AlertAnswer> answer;

    [[nodiscard]] bool await_ready() const noexcept { return answer->answered; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { answer->waiter = handle; }
    [[nodiscard]] bool await_resume() const noexcept { return answer->value; }
};

}  // namespace

QCoro::Task<bool> showAlert(QWidget* context, AlertOptions options) {
    if (!context)
        throw std::invalid_argument("showAlert needs a widget inside a window");
    auto answer = std::make_shared<AlertAnswer>();
    auto* overlay =
        new AlertOverlay(context, std::move(options), [answer](bool value) { answer->deliver(value); });
    overlay->open();
    // A named awaiter: GCC 12 can destroy a temporary inside a co_await expression twice.
    AnswerAwaiter awaiter{std::move(answer)};
    const bool value = co_await awaiter;
    co_return value;
}

}  // namespace orvela::ui
