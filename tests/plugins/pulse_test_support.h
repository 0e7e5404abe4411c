#pragma once
// Helpers for tests against a PulseAudio daemon: a thread-safe event log that tests wait on
// with a deadline, a listener on the null speaker, a daemon of a test's own, PCM tones and the
// energy of one frequency (Goertzel).

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvela::voxlane {
class PulseStream;
}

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

    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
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

// Hears everything played to the null sink "orvela_speaker", through its monitor.
class SpeakerMonitor {
public:
    SpeakerMonitor();
    ~SpeakerMonitor();
    SpeakerMonitor(const SpeakerMonitor&) = delete;
    SpeakerMonitor& operator=(const SpeakerMonitor&) = delete;

    // Opens the monitor and waits until it records; false when it could not be opened in time.
    bool listen(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void close();
    std::size_t heardBytes();
    // What was heard from byte `from` on (PCM16 mono, at the monitor's rate).
    std::string heard(std::size_t from = 0);
    bool waitForBytes(std::size_t bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    EventLog log_;
    std::string heard_;
    bool listening_ = false;
    std::unique_ptr<voxlane::PulseStream> stream_;
};

// A PulseAudio daemon of a test's own, off the session bus (where the shared daemon owns
// PulseAudio's name): a test may change its defaults or kill it without disturbing the others.
class PrivatePulseDaemon {
public:
    PrivatePulseDaemon() = default;
    PrivatePulseDaemon(const PrivatePulseDaemon&) = delete;
    PrivatePulseDaemon& operator=(const PrivatePulseDaemon&) = delete;
    ~PrivatePulseDaemon();

    // Starts it with these modules ("name arguments" each) and the native protocol on a socket
    // of its own, and waits until a client gets an answer.
    bool start(const QStringList& modules);
    void kill();
    // The address clients pass as their server.
    [[nodiscard]] std::string server() const;
    bool pactl(const QStringList& arguments);

private:
    QTemporaryDir dir_;
    QString socket_;
    QProcess daemon_;
};

// PCM16 little-endian mono samples of a sine tone.
std::string pcmTone(double frequency, double seconds, double amplitude = 0.5, int rate = 16000);

// Relative power of `frequency` in PCM16 mono `pcm` (Goertzel), normalised by the sample count.
double tonePower(const std::string& pcm, double frequency, int rate = 16000);

}  // namespace orvela::testing
