/*
 * Probes for audio benchmarks on PulseAudio: a null sink that a NullSink loads through pactl and
 * unloads when destroyed, a query of the latency the server reports for each client's playback or
 * capture stream, and a SinkMonitor that records a sink's monitor output to find when sound first
 * arrives. SinkMonitor is opened first; its capture callback appends timestamped chunks under the
 * mutex that clear and firstSound also take. reportedLatency needs no object: each call makes its
 * own main loop and connection and frees both before returning.
 */
#include "bench/support/pulse_probes.h"

#include "plugins/voxlane_audio/pulse_stream.h"
#include "tests/support/test_support.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orvela::bench {

namespace {
using namespace std::chrono_literals;
using voxlane::PulseStream;
}  // namespace

// The module index is the number pactl prints on its first output line; it is kept only when pactl
// exits with status 0, so a failed load leaves module_ empty.
NullSink::NullSink(std::string name, const std::string& arguments) : name_(std::move(name)) {
    const std::string load = "pactl load-module module-null-sink sink_name=" + name_ + " " + arguments;
    if (FILE* pactl = ::popen(load.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pactl))
            module_ = std::to_string(std::atoi(line));
        if (::pclose(pactl) != 0)
            module_.clear();
    }
}

NullSink::~NullSink() {
    // An empty module_ means the load failed, so there is nothing to unload.
    if (module_.empty())
        return;
    if (std::system(("pactl unload-module " + module_).c_str()) != 0)
        std::fprintf(stderr, "could not unload the sink's module %s\n", module_.c_str());
}

// Streams are keyed by application name, with buffer and sink or source latency converted from
// microseconds to milliseconds; streams without that property are skipped, and a later stream with
// the same name replaces an earlier one. On a failed connection or after two seconds, whatever was
// found so far is returned.
std::map<std::string, ReportedLatency> reportedLatency(bool sinkInputs) {
    std::map<std::string, ReportedLatency> found;
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "orvela-bench-probe");
    bool done = false;
    pa_operation* listing = nullptr;
    // The callbacks are captureless lambdas so they convert to C function pointers; they reach the
    // map and the flag only through this struct, passed as userdata.
    struct State {
        std::map<std::string, ReportedLatency>* found;
        bool* done;
    } state{&found, &done};
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // One turn of the private main loop per poll, until the listing ends or the server fails.
        testing::waitUntil(
            [&] {
                const pa_context_state_t s = pa_context_get_state(context);
                if (!PA_CONTEXT_IS_GOOD(s))
                    return true;
                // The listing is requested once, on the first poll that sees the context ready.
                if (s == PA_CONTEXT_READY && !listing) {
                    if (sinkInputs) {
                        listing = pa_context_get_sink_input_info_list(
                            context,
                            [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
                                auto* st = static_cast<State*>(userdata);
                                if (eol) {
                                    *st->done = true;
                                } else if (const char* name =
                                               pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME)) {
                                    (*st->found)[name] = {double(info->buffer_usec) / 1000.0,
                                                          double(info->sink_usec) / 1000.0};
                                }
                            },
                            &state);
                    } else {
                        listing = pa_context_get_source_output_info_list(
                            context,
                            [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
                                auto* st = static_cast<State*>(userdata);
                                if (eol) {
                                    *st->done = true;
                                } else if (const char* name =
                                               pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME)) {
                                    (*st->found)[name] = {double(info->buffer_usec) / 1000.0,
                                                          double(info->source_usec) / 1000.0};
                                }
                            },
                            &state);
                    }
                }
                // Iterating without blocking keeps each poll short; a negative result means the
                // main loop failed, which also ends the wait.
                return pa_mainloop_iterate(loop, 0, nullptr) < 0 || done;
            },
            2s);
        if (listing)
            pa_operation_unref(listing);
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return found;
}

SinkMonitor::SinkMonitor() = default;
SinkMonitor::~SinkMonitor() = default;

bool SinkMonitor::open(const std::string& sink) {
    PulseStream::Options options;
    options.applicationName = kName;
    options.device = sink + ".monitor";
    options.bufferBytes = 160;  // 5 ms chunks
    PulseStream::Events events;
    events.opened = [this](const std::string& error) {
        std::lock_guard lock(mutex_);
        openError_ = error;
        opened_ = true;
    };
    events.captured = [this](std::string data) {
        // The arrival time is taken before the lock, so waiting for it does not shift the stamp.
        const Clock::time_point at = Clock::now();
        std::lock_guard lock(mutex_);
        chunks_.push_back({at, std::move(data)});
    };
    stream_ = PulseStream::create(PulseStream::Direction::capture, options, std::move(events));
    stream_->open();
    // Open succeeds only if the opened event arrives within 20 seconds with an empty error.
    testing::waitUntil(
        [this] {
            std::lock_guard lock(mutex_);
            return opened_;
        },
        20s);
    std::lock_guard lock(mutex_);
    return opened_ && openError_.empty();
}

void SinkMonitor::clear() {
    std::lock_guard lock(mutex_);
    // Dropping earlier chunks makes firstSound look only at sound captured after this call.
    chunks_.clear();
}

std::optional<SinkMonitor::Clock::time_point> SinkMonitor::firstSound() {
    std::lock_guard lock(mutex_);
    for (const auto& chunk : chunks_) {
        // Samples are read as signed 16-bit values, size/2 per chunk, so a trailing odd byte is
        // ignored; the time returned is the chunk's arrival, not the sample's own position in it.
        const auto* samples = reinterpret_cast<const std::int16_t*>(chunk.data.data());
        if (std::any_of(samples, samples + chunk.data.size() / 2, [](std::int16_t v) { return v != 0; }))
            return chunk.at;
    }
    return std::nullopt;
}

}  // namespace orvela::bench
