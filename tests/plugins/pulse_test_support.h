#pragma once
// Helpers for tests against a PulseAudio daemon: a thread-safe event log that tests wait on
// with a deadline, PCM tones and the energy of one frequency (Goertzel).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvela::testing {

// Collects what audio threads report; waitFor() blocks until a predicate over the log holds.
class EventLog {
public:
    template <class F>
    void update(F&& change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, done);
    }

    template <class F>
    auto read(F&& reader) {
        std::lock_guard lock(mutex_);
        return reader();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// PCM16 little-endian mono samples of a sine tone.
std::string pcmTone(double frequency, double seconds, double amplitude = 0.5, int rate = 16000);

// Relative power of `frequency` in PCM16 mono `pcm` (Goertzel), normalised by the sample count.
double tonePower(const std::string& pcm, double frequency, int rate = 16000);

}  // namespace orvela::testing
