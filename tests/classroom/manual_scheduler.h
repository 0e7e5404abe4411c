#pragma once
// A Scheduler for tests: short delays run on the next turn of the event loop (so retries go
// fast), long ones (the 10 s handshake limit, the 30 s ping) wait until the test fires them.
// Every requested delay is recorded.

#include "app/core/scheduler.h"

#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace orvela::testing {

class ManualScheduler final : public core::Scheduler {
public:
    explicit ManualScheduler(std::chrono::milliseconds holdFrom = std::chrono::seconds(10))
        : holdFrom_(holdFrom) {}

    std::unique_ptr<core::ScheduledCall> schedule(std::chrono::milliseconds delay,
                                                  std::function<void()> callback) override {
        auto entry = std::make_shared<Entry>(Entry{delay, std::move(callback)});
        requested.push_back(delay);
        if (delay < holdFrom_) {
            QTimer::singleShot(0, [entry] { run(*entry); });
        } else {
            held_.push_back(entry);
        }
        return std::make_unique<Handle>(entry);
    }

    // Whether a call of this delay is waiting.
    [[nodiscard]] bool isHeld(std::chrono::milliseconds delay) const {
        return std::any_of(held_.begin(), held_.end(),
                           [&](const auto& e) { return e->delay == delay && !e->cancelled && !e->ran; });
    }

    // Runs the waiting calls of this delay; returns how many ran.
    int fire(std::chrono::milliseconds delay) {
        std::vector<std::shared_ptr<Entry>> due;
        for (const auto& e : held_) {
            if (e->delay == delay && !e->cancelled && !e->ran)
                due.push_back(e);
        }
        held_.erase(
            std::remove_if(held_.begin(), held_.end(), [&](const auto& e) { return e->delay == delay; }),
            held_.end());
        for (const auto& e : due) run(*e);
        return static_cast<int>(due.size());
    }

    std::vector<std::chrono::milliseconds> requested;

private:
    struct Entry {
        std::chrono::milliseconds delay;
        std::function<void()> callback;
        bool cancelled = false;
        bool ran = false;
    };
    struct Handle final : core::ScheduledCall {
        explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
        ~Handle() override { entry->cancelled = true; }
        std::shared_ptr<Entry> entry;
    };
    static void run(Entry& entry) {
        if (entry.cancelled || entry.ran)
            return;
        entry.ran = true;
        auto callback = entry.callback;  // the callback may drop its own handle
        callback();
    }

    std::chrono::milliseconds holdFrom_;
    std::vector<std::shared_ptr<Entry>> held_;
};

}  // namespace orvela::testing
