/*
 * Runs one mono 16-bit 16 kHz PulseAudio stream, for playback or capture, on its own threaded
 * mainloop. open() connects a context under a timeout; when the context is ready, connectStream()
 * creates the stream, and its ready state fires opened with an empty error. Every failure goes
 * through fail(), which reports through opened before the stream opened and through failed after
 * that. For playback, write() queues bytes under the mainloop lock and feed() hands whole frames
 * to the server. After finish(), feed() drains, and a timer reports played frames. For capture,
 * the read callback sends whole frames through captured.
 */
#include "plugins/voxlane_audio/pulse_stream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace orvela::voxlane {
namespace {

// Together with kBytesPerFrame this gives 32000 bytes per second, so 320 bytes is 10 ms.
constexpr std::uint32_t kSampleRate = 16000;
constexpr std::uint32_t kBytesPerFrame = 2;

class PulseStreamImpl final : public PulseStream {
public:
    PulseStreamImpl(Direction direction, Options options, Events events)
        : direction_(direction), options_(std::move(options)), events_(std::move(events)) {}

    ~PulseStreamImpl() override { close(); }

    // A second open() does nothing. If the thread cannot start, opened runs right here on the
    // caller's thread with the error.
    void open() override {
        if (mainloop_)
            return;
        mainloop_ = pa_threaded_mainloop_new();
        if (!mainloop_ || pa_threaded_mainloop_start(mainloop_) < 0) {
            failed_ = true;
            if (events_.opened)
                events_.opened("cannot start the audio thread");
            return;
        }
        pa_threaded_mainloop_lock(mainloop_);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, options_.applicationName.c_str());
        context_ = pa_context_new_with_proplist(api, options_.applicationName.c_str(), props);
        pa_proplist_free(props);
        pa_context_set_state_callback(context_, &PulseStreamImpl::onContextState, this);
        // After openTimeoutMs without a ready stream, onOpenTimeout fails the open.
        timeout_ =
            pa_context_rttime_new(context_, pa_rtclock_now() + pa_usec_t(options_.openTimeoutMs) * 1000,
                                  &PulseStreamImpl::onOpenTimeout, this);
        if (pa_context_connect(context_, options_.server.empty() ? nullptr : options_.server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            // Report from the audio thread, like every other outcome.
            pendingError_ =
                std::string("cannot connect to the sound server: ") + pa_strerror(pa_context_errno(context_));
            pa_mainloop_api_once(api, &PulseStreamImpl::reportPendingError, this);
        }
        pa_threaded_mainloop_unlock(mainloop_);
    }

    void write(const std::uint8_t* data, std::size_t size) override {
        if (!mainloop_ || size == 0)
            return;
        pa_threaded_mainloop_lock(mainloop_);
        // After finish(), any written bytes are ignored. writtenBytes_ counts the accepted bytes
        // and caps every progress report.
        if (!finishing_) {
            queue_.append(reinterpret_cast<const char*>(data), size);
            writtenBytes_ += size;
            feed();
        }
        pa_threaded_mainloop_unlock(mainloop_);
    }

    void finish() override {
        if (!mainloop_)
            return;
        pa_threaded_mainloop_lock(mainloop_);
        finishing_ = true;
        // A stray odd byte can never become a sample.
        if (queue_.size() % kBytesPerFrame != 0) {
            queue_.pop_back();
            writtenBytes_ -= 1;
        }
        feed();
        pa_threaded_mainloop_unlock(mainloop_);
    }

    void close() override {
        if (!mainloop_)
            return;
        pa_threaded_mainloop_lock(mainloop_);
        closed_ = true;
        // Timers are freed and the stream callbacks are detached before disconnecting, so no state
        // change during teardown reaches fail(). closed_ makes late drain and timing replies do
        // nothing.
        stopTimer(progressTimer_);
        stopTimer(timeout_);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(mainloop_);
        pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }

    [[nodiscard]] std::int64_t framesWritten() const override {
        // Readable from any thread, because writtenBytes_ is atomic.
        return static_cast<std::int64_t>(writtenBytes_.load() / kBytesPerFrame);
    }
    [[nodiscard]] bool hasFailed() const override { return failed_.load(); }

private:
    // --- audio thread (lock held) ---

    static void reportPendingError(pa_mainloop_api*, void* self) {
        auto* s = static_cast<PulseStreamImpl*>(self);
        s->fail(s->pendingError_);
    }

    // The timer is freed first. If the stream opened in the meantime, the timeout does nothing.
    static void onOpenTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* s = static_cast<PulseStreamImpl*>(self);
        s->stopTimer(s->timeout_);
        if (!s->opened_)
            s->fail("the sound server did not answer in time");
    }

    static void onContextState(pa_context* context, void* self) {
        auto* s = static_cast<PulseStreamImpl*>(self);
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY:
                s->connectStream();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                s->fail(std::string("sound server connection lost: ") +
                        pa_strerror(pa_context_errno(context)));
                break;
            default:
                break;
        }
    }

    void connectStream() {
        // S16LE, 16000 Hz, one channel: the format every caller's bytes must already be in.
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kSampleRate, 1};
        stream_ = pa_stream_new(context_, direction_ == Direction::playback ? "Playback" : "Capture", &spec,
                                nullptr);
        if (!stream_) {
            fail(std::string("cannot create the stream: ") + pa_strerror(pa_context_errno(context_)));
            return;
        }
        pa_stream_set_state_callback(stream_, &PulseStreamImpl::onStreamState, this);
        const char* device = options_.device.empty() ? nullptr : options_.device.c_str();
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        pa_buffer_attr attr;
        // A value of -1 lets the server choose each field; only the fields set below differ from
        // that.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        int result;
        if (direction_ == Direction::playback) {
            // With the plug-in's values, tlength is 1920, prebuf is min(640, 1920) = 640 and
            // minreq is max(2, 640) = 640.
            attr.tlength = options_.bufferBytes;
            attr.prebuf = std::min(options_.prebufferBytes, options_.bufferBytes);
            attr.minreq = std::max<std::uint32_t>(kBytesPerFrame, attr.prebuf);
            pa_stream_set_write_callback(stream_, &PulseStreamImpl::onWritable, this);
            result = pa_stream_connect_playback(stream_, device, &attr, flags, nullptr, nullptr);
        } else {
            // fragsize sets the chunk size the server delivers to onReadable.
            attr.fragsize = options_.bufferBytes;
            pa_stream_set_read_callback(stream_, &PulseStreamImpl::onReadable, this);
            result = pa_stream_connect_record(stream_, device, &attr, flags);
        }
        if (result < 0)
            fail(std::string("cannot connect the stream: ") + pa_strerror(pa_context_errno(context_)));
    }

    static void onStreamState(pa_stream* stream, void* self) {
        auto* s = static_cast<PulseStreamImpl*>(self);
        switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY:
                // The progress timer and feed() apply only to playback. feed() sends whatever was
                // written before the stream became ready.
                s->stopTimer(s->timeout_);
                s->opened_ = true;
                if (s->direction_ == Direction::playback) {
                    s->progressTimer_ =
                        pa_context_rttime_new(s->context_, pa_rtclock_now() + s->progressInterval(),
                                              &PulseStreamImpl::onProgressTick, s);
                    s->feed();
                }
                // An empty error string means the stream opened.
                if (s->events_.opened)
                    s->events_.opened({});
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                s->fail(std::string("the audio stream failed: ") +
                        pa_strerror(pa_context_errno(s->context_)));
                break;
            default:
                break;
        }
    }

    static void onWritable(pa_stream*, std::size_t, void* self) {
        static_cast<PulseStreamImpl*>(self)->feed();
    }

    // Moves queued bytes to the server as far as it takes them; drains once finished and empty.
    void feed() {
        if (!opened_ || failed_ || !stream_ || direction_ != Direction::playback)
            return;
        // pa_stream_writable_size returns (size_t)-1 on error; nothing is sent then.
        std::size_t writable = pa_stream_writable_size(stream_);
        if (writable == static_cast<std::size_t>(-1))
            return;
        // Whole frames only; the remainder waits for its partner byte.
        std::size_t n = std::min(writable, queue_.size() - queueOffset_);
        // For example, with 1001 bytes writable and 1500 queued, 1000 are sent.
        n -= n % kBytesPerFrame;
        if (n > 0) {
            if (pa_stream_write(stream_, queue_.data() + queueOffset_, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                // The server refused the audio: nothing more will play, and the plug-in says so.
                fail(std::string("cannot write to the audio stream: ") +
                     pa_strerror(pa_context_errno(context_)));
                return;
            }
            queueOffset_ += n;
            // The sent prefix is erased only after more than 64 KiB has gone out and the prefix is
            // over half the buffer. For example, an offset of 70000 in a 120000-byte queue
            // triggers the erase.
            if (queueOffset_ > 65536 && queueOffset_ * 2 > queue_.size()) {
                queue_.erase(0, queueOffset_);
                queueOffset_ = 0;
            }
        }
        // draining_ makes sure only one drain is requested, however often feed() runs afterwards.
        if (finishing_ && !draining_ && queueOffset_ == queue_.size()) {
            draining_ = true;
            if (pa_operation* op = pa_stream_drain(stream_, &PulseStreamImpl::onDrained, this))
                pa_operation_unref(op);
        }
    }

    static void onDrained(pa_stream*, int success, void* self) {
        auto* s = static_cast<PulseStreamImpl*>(self);
        // A drain reply after close or failure does nothing.
        if (s->closed_ || s->failed_)
            return;
        if (!success) {
            s->fail("the audio stream could not play out");
            return;
        }
        // The final report is the full written length, so the last position seen equals every
        // frame accepted.
        s->reportProgress(s->writtenBytes_ / kBytesPerFrame);
        if (s->events_.drained)
            s->events_.drained();
    }

    static void onProgressTick(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* self) {
        auto* s = static_cast<PulseStreamImpl*>(self);
        // A fresh reading from the server, not an extrapolation: an interpolated clock runs on
        // before the first sample has been played.
        if (s->stream_) {
            if (pa_operation* op =
                    pa_stream_update_timing_info(s->stream_, &PulseStreamImpl::onTimingInfo, s)) {
                pa_operation_unref(op);
            }
        }
        // The timer is re-armed on every tick; only fail() or close() stops it.
        pa_context_rttime_restart(s->context_, event, pa_rtclock_now() + s->progressInterval());
    }

    static void onTimingInfo(pa_stream* stream, int success, void* self) {
        auto* s = static_cast<PulseStreamImpl*>(self);
        // A failed, late or unusable reading is skipped, and the next tick tries again.
        if (!success || s->closed_ || s->failed_)
            return;
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        if (!timing || timing->read_index_corrupt)
            return;
        // Bytes the sink has taken from the stream, less what is still inside the sink.
        const std::int64_t taken = timing->read_index / static_cast<std::int64_t>(kBytesPerFrame);
        // For example, a read_index of 32000 bytes gives 16000 frames; a sink_usec of 50000 gives
        // 800 frames still in the sink, so 15200 is reported.
        const auto inSink = static_cast<std::int64_t>(timing->sink_usec * kSampleRate / PA_USEC_PER_SEC);
        if (taken - inSink > 0)
            s->reportProgress(taken - inSink);
    }

    void reportProgress(std::int64_t frames) {
        // Capped at the frames written, and reported only when larger than the last report, so
        // positions never go backwards.
        frames = std::min<std::int64_t>(frames, static_cast<std::int64_t>(writtenBytes_ / kBytesPerFrame));
        if (frames <= reportedFrames_)
            return;
        reportedFrames_ = frames;
        if (events_.progress)
            events_.progress(frames);
    }

    static void onReadable(pa_stream* stream, std::size_t, void* self) {
        auto* s = static_cast<PulseStreamImpl*>(self);
        const void* data = nullptr;
        std::size_t size = 0;
        // Each peeked fragment must be dropped before the next one can be peeked.
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
                break;
            if (data) {
                s->captured_.append(static_cast<const char*>(data), size);
            } else {
                s->captured_.append(size, '\0');  // a hole in the recording reads as silence
            }
            pa_stream_drop(stream);
        }
        // An odd trailing byte stays in captured_ for the next call. For example, 1001 bytes send
        // 1000 and keep 1.
        const std::size_t whole = s->captured_.size() - s->captured_.size() % kBytesPerFrame;
        if (whole == 0)
            return;
        std::string chunk = s->captured_.substr(0, whole);
        s->captured_.erase(0, whole);
        if (s->events_.captured)
            s->events_.captured(std::move(chunk));
    }

    // Only the first failure is reported, and nothing is reported after close().
    void fail(const std::string& error) {
        if (failed_ || closed_)
            return;
        failed_ = true;
        stopTimer(timeout_);
        stopTimer(progressTimer_);
        if (!opened_) {
            if (events_.opened)
                events_.opened(error.empty() ? "the sound server is unavailable" : error);
        } else if (events_.failed) {
            events_.failed(error);
        }
    }

    // Frees the timer through the mainloop API and clears the pointer, so a second call does
    // nothing.
    void stopTimer(pa_time_event*& timer) {
        if (!timer)
            return;
        pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
        timer = nullptr;
    }

    // Converts milliseconds to the microseconds that the PulseAudio clock uses.
    [[nodiscard]] pa_usec_t progressInterval() const { return pa_usec_t(options_.progressIntervalMs) * 1000; }

    Direction direction_;
    Options options_;
    Events events_;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* timeout_ = nullptr;
    pa_time_event* progressTimer_ = nullptr;

    // Holds a connect error made in open() until the once-event reports it on the audio thread.
    std::string pendingError_;
    // Playback bytes not yet fully sent. queueOffset_ marks how far into the queue the server has
    // taken them.
    std::string queue_;
    std::size_t queueOffset_ = 0;
    // Captured bytes waiting for a whole frame; at most one byte remains between calls.
    std::string captured_;
    std::atomic<std::uint64_t> writtenBytes_{0};
    // The largest frame count reported so far; progress events only ever increase it.
    std::int64_t reportedFrames_ = 0;
    // Set when the stream becomes ready. After that, fail() reports through failed instead of
    // opened.
    bool opened_ = false;
    // Set by finish(). From then on, writes are ignored and feed() drains once the queue is empty.
    bool finishing_ = false;
    bool draining_ = false;
    bool closed_ = false;
    // Atomic so that hasFailed() can read it from any thread.
    std::atomic<bool> failed_{false};
};

}  // namespace

std::unique_ptr<PulseStream> PulseStream::create(Direction direction, Options options, Events events) {
    return std::make_unique<PulseStreamImpl>(direction, std::move(options), std::move(events));
}

}  // namespace orvela::voxlane
