#pragma once
// Shared test helpers: running coroutines to completion, waiting on the event loop,
// and skipping tests whose outside services (Xvfb, PulseAudio, keyring) are absent (failing them
// under CI).

#include <QCoroTask>
#include <QEventLoop>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace orvela::testing {

namespace detail {
template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error,
                    QEventLoop& loop, bool& done) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> drive(QCoro::Task<> task, std::exception_ptr& error, QEventLoop& loop, bool& done) {
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

// Runs the loop until `done`, failing the test after `timeout`.
void spin(QEventLoop& loop, const bool& done, std::chrono::milliseconds timeout);
}  // namespace detail

// Runs the task on a nested event loop until it finishes; returns its value or rethrows
// what it threw. (QCoro::waitFor loses exceptions and then never returns.) A task still
// running after `timeout` throws std::runtime_error so a broken test fails instead of hanging.
template <class T>
T run(QCoro::Task<T>&& task, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto driver = detail::drive(std::move(task), error, loop, done);
        detail::spin(loop, done, timeout);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto driver = detail::drive(std::move(task), result, error, loop, done);
        detail::spin(loop, done, timeout);
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Spins the event loop until `done` holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Processes pending events (queued invocations, deferred deletes) without waiting.
void drainEvents();

// The temporary per-process application data folder the test main set up.
QString testDataRoot();

// Empty when the named service is there; otherwise why the test cannot run, naming the service.
// Services: "x11" (an X display that answers), "pulseaudio", "keyring" (Secret Service on the
// session bus).
QString missingService(const QString& service);

// Under CI (CI=true) every outside service must be there: a missing one fails the test instead
// of skipping it, so that a green run cannot hide an untested half.
bool servicesRequired();

}  // namespace orvela::testing

// Skips the current test with a clear message when a needed outside service is missing; fails it
// under CI.
#define ORVELA_REQUIRE_SERVICE(name)                                                           \
    do {                                                                                       \
        const QString orvelaMissing = ::orvela::testing::missingService(QStringLiteral(name)); \
        if (!orvelaMissing.isEmpty()) {                                                        \
            if (::orvela::testing::servicesRequired())                                         \
                GTEST_FAIL() << "CI=true and " << orvelaMissing.toStdString();                 \
            GTEST_SKIP() << orvelaMissing.toStdString();                                       \
        }                                                                                      \
    } while (false)
