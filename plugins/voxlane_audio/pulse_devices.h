#pragma once
// The sound server's input and output devices, kept current: PulseAudio sources (monitors of
// outputs left out) and sinks with their descriptions, and the server's defaults. A change that
// matters to a user (a device added or removed, a description or a default changed) is reported
// once; volume changes and the like are not.
//
//   PulseDevices::Events events;
//   events.changed = [](const DeviceSnapshot& now) { ... };   // first snapshot included
//   auto devices = PulseDevices::create({}, std::move(events));
//   devices->open();
//
// Thread contract: call the methods from one thread. Events run on the watcher's audio thread
// with its lock held: hand them to another thread and never call back into the watcher from
// inside them. After close() (or destruction) no event runs any more. snapshot() may be called
// from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvela::voxlane {

struct AudioDevice {
    // The server's name for the device, stable while it exists.
    std::string name;
    // What the user is shown.
    std::string description;
    bool operator==(const AudioDevice&) const = default;
};

struct DeviceSnapshot {
    std::vector<AudioDevice> inputs;
    std::vector<AudioDevice> outputs;
    std::string defaultInput;
    std::string defaultOutput;
    bool operator==(const DeviceSnapshot&) const = default;

    [[nodiscard]] bool hasInput(const std::string& name) const;
    [[nodiscard]] bool hasOutput(const std::string& name) const;
};

class PulseDevices {
public:
    struct Options {
        std::string applicationName = "Orvela";
        // Sound server address; empty for the default.
        std::string server;
    };

    struct Events {
        // Every snapshot that differs from the one before, starting with the first.
        std::function<void(const DeviceSnapshot& snapshot)> changed;
        // The server could not be reached or was lost; no snapshot follows.
        std::function<void(const std::string& error)> failed;
    };

    static std::unique_ptr<PulseDevices> create(Options options, Events events);
    virtual ~PulseDevices() = default;

    virtual void open() = 0;
    virtual void close() = 0;
    // The latest complete snapshot, none before the first one.
    [[nodiscard]] virtual std::optional<DeviceSnapshot> snapshot() const = 0;
};

}  // namespace orvela::voxlane
