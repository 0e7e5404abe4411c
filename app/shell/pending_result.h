#pragma once
// The result of a pushed page, awaited by whoever pushed it. The stack completes it once, when
// the page leaves (with the popped value, or none); the awaiting coroutine resumes on the next
// turn of the event loop, never inside the pop itself, and not at all if `context` is gone by
// then (the program is ending).
// Thread contract: UI thread only.

#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace orvela::shell {

class PendingResult {
public:
    explicit PendingResult(QObject* context) : context_(context) {}

    void complete(std::optional<QVariant> value) {
        if (done_)
            return;
        done_ = true;
        value_ = std::move(value);
        if (waiter_ && context_)
            QTimer::singleShot(0, context_, [waiter = std::exchange(waiter_, {})] { waiter.resume(); });
    }
    [[nodiscard]] bool isDone() const { return done_; }

    // The awaiter holds a plain pointer: the awaiting coroutine keeps the PendingResult alive in
    // a named local (GCC 12 may destroy a temporary awaiter with a non-trivial destructor twice).
    struct Awaiter {
        PendingResult* pending;
        bool await_ready() const noexcept { return pending->done_; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { pending->waiter_ = waiter; }
        std::optional<QVariant> await_resume() const { return pending->value_; }
    };
    [[nodiscard]] Awaiter wait() { return Awaiter{this}; }

private:
    QPointer<QObject> context_;
    bool done_ = false;
    std::optional<QVariant> value_;
    std::coroutine_handle<> waiter_;
};

}  // namespace orvela::shell
