#pragma once
// One-shot delayed calls on the UI thread's event loop. The lesson connection takes its retry
// delays, handshake limit and ping interval from a Scheduler, so tests can run time by hand
// instead of sleeping.
//
//   std::unique_ptr<ScheduledCall> call = scheduler.schedule(500ms, [this] { retry(); });
//   call.reset();  // cancels it if it has not run yet

#include <chrono>
#include <functional>
#include <memory>

namespace orvela::core {

// A pending call; destroying the handle cancels it.
class ScheduledCall {
public:
    virtual ~ScheduledCall() = default;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;
    [[nodiscard]] virtual std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay,
                                                                  std::function<void()> callback) = 0;

    // Real time through QTimer.
    [[nodiscard]] static Scheduler& system();
};

}  // namespace orvela::core
