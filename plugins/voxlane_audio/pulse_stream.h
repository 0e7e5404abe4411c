#pragma once
// One PulseAudio stream of 16 kHz mono PCM16, playback or capture, with its own connection and
// threaded main loop. The audio plug-in makes one per "start" and drops it on "stop".
//
//   PulseStream::Events events;
//   events.opened = [](const std::string& error) { ... };         // empty error: the stream is open
//   events.progress = [](std::int64_t frames) { ... };            // playback: frames played so far
//   auto stream = PulseStream::create(PulseStream::Direction::playback, {}, std::move(events));
//   stream->open();
//   stream->write(bytes.data(), bytes.size());
//   stream->finish();   // play out what is queued; `drained` follows
//
// Playback keeps its own queue and feeds the server in small pieces, so the server holds only
// about `targetBufferBytes` and playback starts after `prebufferBytes`. The played position comes
// from the stream's timing (interpolated, monotonic) and never exceeds what was written.
// Capture delivers chunks of whole samples.
//
// Thread contract: call the methods from one thread (the plug-in's UI thread). Events run with the
// stream's lock held, on its audio thread (a failed write also inside write()): hand them to
// another thread and never call back into the stream from inside them. After close() (or destruction) no
// event runs any more.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvela::voxlane {

class PulseStream {
public:
    enum class Direction { playback, capture };

    struct Options {
        // Application name shown by the sound server.
        std::string applicationName = "Orvela";
        // Sound server address; empty for the default (PULSE_SERVER, the user's daemon).
        std::string server;
        // Device name; empty for the server's default.
        std::string device;
        // Playback: bytes the server keeps queued (target length); capture: bytes per chunk.
        std::uint32_t bufferBytes = 4096;
        // Playback: bytes that must be queued before play starts (and restarts after an underrun).
        std::uint32_t prebufferBytes = 640;
        // How often played progress is sampled.
        int progressIntervalMs = 20;
        // Opening fails when the server has not answered by then.
        int openTimeoutMs = 5000;
    };

    struct Events {
        // Once per open(): an empty text when the stream is open, else why it could not open.
        std::function<void(const std::string& error)> opened;
        // After a successful open: the server or the stream failed; nothing more will play or arrive.
        std::function<void(const std::string& error)> failed;
        // Playback: total frames played, growing; reported when it changes.
        std::function<void(std::int64_t frames)> progress;
        // Playback after finish(): everything written has been played.
        std::function<void()> drained;
        // Capture: PCM16 little-endian bytes, an even count.
        std::function<void(std::string data)> captured;
    };

    static std::unique_ptr<PulseStream> create(Direction direction, Options options, Events events);
    virtual ~PulseStream() = default;

    virtual void open() = 0;
    // Playback: queues PCM16 bytes (a stray odd byte waits for its partner).
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
    // Playback: no more writes; play out the queue, then report `drained`.
    virtual void finish() = 0;
    // Releases the device and the connection; idempotent.
    virtual void close() = 0;

    // Frames written so far (playback).
    [[nodiscard]] virtual std::int64_t framesWritten() const = 0;
    // Whether the stream failed after opening, or could not open.
    [[nodiscard]] virtual bool hasFailed() const = 0;
};

}  // namespace orvela::voxlane
