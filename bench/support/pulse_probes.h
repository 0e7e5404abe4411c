#pragma once
// What a benchmark asks the running PulseAudio server: a null sink of its own for the duration
// of a run, the latencies the server reports for each client's streams, and a monitor that dates
// the first sound played to a sink.
//
// Thread contract: the main thread (with a Qt event loop); the monitor's stream calls back on
// PulseAudio's thread and is read under a lock.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvela::voxlane {
class PulseStream;
}

namespace orvela::bench {

// A null sink loaded for as long as this lives (pactl load-module module-null-sink).
class NullSink {
public:
    // `arguments` follow the sink's name on the module's line ("rate=16000 channels=1").
    NullSink(std::string name, const std::string& arguments);
    NullSink(const NullSink&) = delete;
    NullSink& operator=(const NullSink&) = delete;
    ~NullSink();

    // Whether the server loaded it (false without a running server).
    [[nodiscard]] bool loaded() const { return !module_.empty(); }
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string module_;
};

// Latencies the server reports for one client's stream.
struct ReportedLatency {
    double bufferMs = 0;  // queued in the stream, not yet taken by the device
    double deviceMs = 0;  // taken by the device (the sink or source), not yet played or read
};

// By client application name: for playback streams (sink inputs) the stream's buffer and the
// sink's latency, for recording streams (source outputs) the same on the source side. Asked on a
// private main loop; empty when the server does not answer within two seconds.
[[nodiscard]] std::map<std::string, ReportedLatency> reportedLatency(bool sinkInputs);

// Hears a sink through its monitor, dating each read.
class SinkMonitor {
public:
    using Clock = std::chrono::steady_clock;
    // The application name its recording stream carries, to find it in `reportedLatency(false)`.
    static constexpr char kName[] = "orvela-bench-monitor";

    SinkMonitor();
    SinkMonitor(const SinkMonitor&) = delete;
    SinkMonitor& operator=(const SinkMonitor&) = delete;
    ~SinkMonitor();

    // Opens the monitor of `sink` in 5 ms reads; false when it does not open.
    bool open(const std::string& sink);
    void clear();
    // When the first read that held something other than silence came.
    [[nodiscard]] std::optional<Clock::time_point> firstSound();

private:
    struct Chunk {
        Clock::time_point at;
        std::string data;
    };
    std::unique_ptr<voxlane::PulseStream> stream_;
    std::mutex mutex_;
    std::vector<Chunk> chunks_;
    bool opened_ = false;
    std::string openError_;
};

}  // namespace orvela::bench
