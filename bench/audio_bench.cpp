// Audio path figures against the running PulseAudio server (start it with scripts/services.sh):
//   PlaybackStartLatency: from the first write of a reply's audio to the first frame the server
//                         reports as played, for the prebuffer the plug-in uses and for others.
//   CaptureChunkPeriod:   the interval between captured chunks for a chunk size.
// Both use manual time: the figure is the measured interval, not the loop's CPU time.

#include "plugins/voxlane_audio/pulse_stream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using orvela::voxlane::PulseStream;

struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    std::string error;
    bool firstFrame = false;
    Clock::time_point firstFrameAt;
    int chunks = 0;
    Clock::time_point firstChunkAt;
    Clock::time_point lastChunkAt;

    template <class F>
    bool wait(F done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, done);
    }
};

PulseStream::Events eventsFor(Signal& s) {
    PulseStream::Events events;
    events.opened = [&s](const std::string& error) {
        std::lock_guard lock(s.mutex);
        s.opened = error.empty();
        if (!error.empty())
            s.error = error;
        s.changed.notify_all();
    };
    events.progress = [&s](std::int64_t) {
        std::lock_guard lock(s.mutex);
        if (!s.firstFrame) {
            s.firstFrame = true;
            s.firstFrameAt = Clock::now();
        }
        s.changed.notify_all();
    };
    events.captured = [&s](std::string) {
        std::lock_guard lock(s.mutex);
        const auto now = Clock::now();
        if (s.chunks == 0)
            s.firstChunkAt = now;
        s.lastChunkAt = now;
        ++s.chunks;
        s.changed.notify_all();
    };
    return events;
}

void PlaybackStartLatency(benchmark::State& state) {
    const std::string chunk(3200, '\x10');  // 100 ms of audio, as a network piece might bring
    for (auto _ : state) {
        Signal s;
        PulseStream::Options options;
        options.prebufferBytes = static_cast<std::uint32_t>(state.range(0));
        options.bufferBytes = static_cast<std::uint32_t>(state.range(1));
        options.progressIntervalMs = 2;
        auto stream = PulseStream::create(PulseStream::Direction::playback, options, eventsFor(s));
        stream->open();
        if (!s.wait([&] { return s.opened || !s.error.empty(); }) || !s.opened) {
            state.SkipWithError(("no sound server: " + s.error).c_str());
            return;
        }
        const auto start = Clock::now();
        stream->write(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
        if (!s.wait([&] { return s.firstFrame; })) {
            state.SkipWithError("nothing played");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(s.firstFrameAt - start).count());
        stream->close();
    }
}
// {prebuffer bytes, target buffer bytes}; the plug-in uses {640, 1920}.
BENCHMARK(PlaybackStartLatency)
    ->Args({640, 1920})
    ->Args({3200, 4096})
    ->Args({0, 8000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void CaptureChunkPeriod(benchmark::State& state) {
    for (auto _ : state) {
        Signal s;
        PulseStream::Options options;
        options.bufferBytes = static_cast<std::uint32_t>(state.range(0));
        auto stream = PulseStream::create(PulseStream::Direction::capture, options, eventsFor(s));
        stream->open();
        if (!s.wait([&] { return s.opened || !s.error.empty(); }) || !s.opened) {
            state.SkipWithError(("no sound server: " + s.error).c_str());
            return;
        }
        constexpr int kChunks = 20;
        if (!s.wait([&] { return s.chunks >= kChunks + 1; }, std::chrono::seconds(20))) {
            state.SkipWithError("capture stalled");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(s.lastChunkAt - s.firstChunkAt).count() /
                               (s.chunks - 1));
        stream->close();
    }
}
// Chunk size in bytes; the recorder asks for 2048 (64 ms).
BENCHMARK(CaptureChunkPeriod)
    ->Arg(640)
    ->Arg(2048)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
