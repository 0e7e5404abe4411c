// The audio plug-in: microphone capture and playback of synthesised speech behind the
// application's "com.mavrin.voxlane/..." channels, on PulseAudio (voxlane_audio).
//
// "start" answers only once the stream is open, or with an error naming why it could not open.
// Audio threads never touch a channel: every stream event is posted to the UI thread, where it
// is dropped if the stream it came from has been stopped in the meantime.
#include "plugins/voxlane/voxlane_plugin_c_api.h"

#include "channels/voxlane_protocol.h"
#include "engine/client/native_method_channel.h"
#include "engine/client/plugin_registrar.h"
#include "engine/client/ui_task_runner.h"
#include "plugins/voxlane_audio/pulse_devices.h"
#include "plugins/voxlane_audio/pulse_stream.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvela::voxlane {
namespace {

using codec::EncodableMap;
using codec::EncodableValue;

using namespace voxlane_protocol;

// Playback holds about 60 ms at the server and starts after 20 ms are queued, so the first
// sound follows the first chunk quickly while a network hiccup of a few tens of ms is absorbed.
constexpr std::uint32_t kPlaybackTargetBytes = 1920;
// startPlayer passes these as the stream's bufferBytes and prebufferBytes. PulseStream uses the
// prebuffer size as minreq as well, so the server asks for more audio in 640-byte steps.
constexpr std::uint32_t kPlaybackPrebufferBytes = 640;

// Returns null both when the arguments are not a map and when the key is missing; callers treat
// the two the same way.
const EncodableValue* argument(const EncodableValue& arguments, const char* key) {
    const auto* map = arguments.getIf<EncodableMap>();
    return map ? map->find(key) : nullptr;
}

// Returns an empty string when the value is missing or is not text. For player ids that means
// missing, and for device choices it means the default device.
std::string textArgument(const EncodableValue& arguments, const char* key) {
    const auto* value = argument(arguments, key);
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    return text ? *text : std::string();
}

// Each device becomes a map holding its server name as id, its description, and isDefault set when
// the name equals the server's default.
EncodableValue deviceList(const std::vector<AudioDevice>& devices, const std::string& defaultName) {
    codec::EncodableList list;
    for (const AudioDevice& device : devices) {
        list.emplace_back(EncodableMap{{kId, device.name},
                                       {kDescription, device.description},
                                       {kIsDefault, device.name == defaultName}});
    }
    return EncodableValue(std::move(list));
}

EncodableValue deviceMap(const DeviceSnapshot& snapshot) {
    return EncodableMap{{kInputs, deviceList(snapshot.inputs, snapshot.defaultInput)},
                        {kOutputs, deviceList(snapshot.outputs, snapshot.defaultOutput)}};
}

// One open stream and what the UI thread knows about it.
struct Stream {
    // Taken from the plug-in's shared serial_ counter, so it is unique among players, the recorder
    // and device watchers. Posted events carry it, and tasks from a replaced stream are dropped.
    std::uint64_t serial = 0;
    std::unique_ptr<PulseStream> pulse;
    // Holds the start reply until the opened event arrives; null once that reply has been
    // answered.
    std::unique_ptr<client::MethodResult> pendingStart;
    // Set only by a successful opened event. Until then, writes are refused and captured data is
    // dropped.
    bool open = false;
    // Set by writeDone. If the stream fails after this, onPlayerFailed sends a final progress
    // report.
    bool writeDone = false;
    // Error text from a failed event after opening. For players, every later write answers with
    // it; for the recorder, stop does.
    std::string failure;
};

class VoxlanePlugin final : public client::Plugin {
public:
    explicit VoxlanePlugin(client::PluginRegistrar* registrar)
        : runner_(std::make_unique<client::UiTaskRunner>(registrar->messenger()->ref())),
          player_(registrar->messenger(), kAudioPlayerChannel),
          recorder_(registrar->messenger(), kAudioRecorderChannel),
          windowsManager_(registrar->messenger(), kWindowsAudioManagerChannel),
          devicesChannel_(registrar->messenger(), kAudioDevicesChannel) {
        player_.setMethodCallHandler(
            [this](const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
                onPlayerCall(call, std::move(result));
            });
        recorder_.setMethodCallHandler(
            [this](const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
                onRecorderCall(call, std::move(result));
            });
        // Every call on this channel succeeds and does nothing.
        windowsManager_.setMethodCallHandler(
            [](const codec::MethodCall&, std::unique_ptr<client::MethodResult> result) {
                result->success();
            });
        devicesChannel_.setMethodCallHandler(
            [this](const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
                onDevicesCall(call, std::move(result));
            });
    }

    ~VoxlanePlugin() override {
        // Streams first, so that no audio thread posts to a runner that is gone.
        players_.clear();
        capture_.reset();
        // The device watcher also posts through runner_, so it has to go before runner_ too.
        devices_.reset();
        runner_.reset();
        player_.setMethodCallHandler(nullptr);
        recorder_.setMethodCallHandler(nullptr);
        windowsManager_.setMethodCallHandler(nullptr);
        devicesChannel_.setMethodCallHandler(nullptr);
    }

private:
    // --- devices ---

    void onDevicesCall(const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
        // Starts watching if needed. The reply is sent at once when a snapshot exists; otherwise
        // it waits in pendingLists_ for the first snapshot or a failure.
        if (call.method == kListDevices) {
            watchDevices();
            if (const auto snapshot = devices_->snapshot())
                return result->success(deviceMap(*snapshot));
            pendingLists_.push_back(std::move(result));
            return;
        }
        // Empty names mean the default device. streamOptions reads these names only when a stream
        // starts, so streams already open keep their device.
        if (call.method == kSelectDevices) {
            chosenInput_ = textArgument(call.arguments, kInput);
            chosenOutput_ = textArgument(call.arguments, kOutput);
            // Starting the watcher here gives streamOptions a snapshot to check the chosen names
            // against.
            watchDevices();
            return result->success();
        }
        result->notImplemented();
    }

    // Watching starts when the application first asks about devices, and starts again after the
    // server was lost.
    void watchDevices() {
        // A live watcher is kept; one that has failed is replaced by a fresh one.
        if (devices_ && !devicesFailed_)
            return;
        devices_.reset();
        devicesFailed_ = false;
        // The new serial makes any event still queued from the previous watcher fail the check in
        // onDevicesChanged and onDevicesFailed.
        const std::uint64_t serial = ++serial_;
        devicesSerial_ = serial;
        PulseDevices::Events events;
        // These run on the audio thread with the watcher's lock held, so they only copy the data
        // and post it to the UI thread.
        events.changed = [this, serial](const DeviceSnapshot& snapshot) {
            runner_->post([this, serial, snapshot] { onDevicesChanged(serial, snapshot); });
        };
        events.failed = [this, serial](const std::string& error) {
            runner_->post([this, serial, error] { onDevicesFailed(serial, error); });
        };
        devices_ = PulseDevices::create({}, std::move(events));
        devices_->open();
    }

    void onDevicesChanged(std::uint64_t serial, const DeviceSnapshot& snapshot) {
        // Events from a replaced watcher are ignored.
        if (serial != devicesSerial_)
            return;
        const EncodableValue map = deviceMap(snapshot);
        if (!pendingLists_.empty()) {
            for (auto& pending : std::exchange(pendingLists_, {})) pending->success(map);
        }
        // std::exchange returns the old value, so the very first snapshot only answers waiting
        // list calls. Every later one is pushed as onDevicesChanged, including the first snapshot
        // of a restarted watcher, because seenDevices_ stays true.
        if (std::exchange(seenDevices_, true))
            devicesChannel_.invokeMethod(kOnDevicesChanged, map);
    }

    void onDevicesFailed(std::uint64_t serial, const std::string& error) {
        if (serial != devicesSerial_)
            return;
        // The watcher is not retried by itself. The next listDevices or selectDevices call
        // replaces it, and any waiting list calls get the error now.
        devicesFailed_ = true;
        for (auto& pending : std::exchange(pendingLists_, {})) pending->error(kDeviceUnavailable, error);
    }

    // The user's sound server (libpulse honours PULSE_SERVER and friends) and the chosen device,
    // or the default one while the chosen device is not there.
    PulseStream::Options streamOptions(PulseStream::Direction direction) const {
        // An empty options.device means the server's default device.
        PulseStream::Options options;
        const bool capture = direction == PulseStream::Direction::capture;
        const std::string& chosen = capture ? chosenInput_ : chosenOutput_;
        if (chosen.empty())
            return options;
        // With no snapshot yet, the chosen name is used as given. If a snapshot lacks it, for
        // example a chosen microphone that was unplugged, the default device is used.
        const auto snapshot = devices_ ? devices_->snapshot() : std::nullopt;
        if (!snapshot || (capture ? snapshot->hasInput(chosen) : snapshot->hasOutput(chosen)))
            options.device = chosen;
        return options;
    }

    // --- playback ---

    void onPlayerCall(const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
        // Every player method needs an id, so even an unknown method without one gets
        // kBadArguments.
        const std::string id = textArgument(call.arguments, kId);
        if (id.empty())
            return result->error(kBadArguments, "missing player id");
        if (call.method == kStart)
            return startPlayer(id, std::move(result));
        if (call.method == kStop) {
            // Removing the entry destroys its PulseStream, which closes it. Stop also succeeds for
            // an unknown id, and any events still queued for this stream fail the serial check in
            // playerFor.
            players_.erase(id);  // closing releases the device
            return result->success();
        }
        const auto found = players_.find(id);
        // A player that is missing or still opening refuses writes with kNotStarted; any other
        // method is not implemented.
        if (found == players_.end() || !found->second->open) {
            if (call.method == kWriteData || call.method == kWriteDone) {
                return result->error(kNotStarted, "no open player " + id);
            }
            return result->notImplemented();
        }
        Stream& stream = *found->second;
        // After a failure, every write and writeDone answers with the stored failure.
        if (!stream.failure.empty())
            return result->error(kStreamFailed, stream.failure);
        if (call.method == kWriteData) {
            const auto* data = argument(call.arguments, kData);
            const auto* bytes = data ? data->getIf<std::vector<std::uint8_t>>() : nullptr;
            if (!bytes)
                return result->error(kBadArguments, "writeData needs \"data\" bytes");
            // PulseStream copies the bytes into its own queue before write() returns.
            stream.pulse->write(bytes->data(), bytes->size());
            return result->success();
        }
        if (call.method == kWriteDone) {
            // After finish(), the stream ignores any later write() and drains once its queue is
            // empty.
            stream.writeDone = true;
            stream.pulse->finish();
            return result->success();
        }
        result->notImplemented();
    }

    void startPlayer(const std::string& id, std::unique_ptr<client::MethodResult> result) {
        // A player still opening counts as started too.
        if (players_.contains(id))
            return result->error(kBadArguments, "player " + id + " is already started");
        auto stream = std::make_unique<Stream>();
        stream->serial = ++serial_;
        stream->pendingStart = std::move(result);
        const std::uint64_t serial = stream->serial;

        PulseStream::Options options = streamOptions(PulseStream::Direction::playback);
        options.applicationName = "Orvela";
        options.bufferBytes = kPlaybackTargetBytes;
        options.prebufferBytes = kPlaybackPrebufferBytes;
        PulseStream::Events events;
        // Each lambda captures copies of id and serial, so nothing on the audio thread touches
        // players_.
        events.opened = [this, id, serial](const std::string& error) {
            runner_->post([this, id, serial, error] { onPlayerOpened(id, serial, error); });
        };
        events.failed = [this, id, serial](const std::string& error) {
            runner_->post([this, id, serial, error] { onPlayerFailed(id, serial, error); });
        };
        // Progress from a stopped or replaced player is dropped on the UI thread.
        events.progress = [this, id, serial](std::int64_t frames) {
            runner_->post([this, id, serial, frames] {
                if (playerFor(id, serial))
                    reportProgress(id, frames);
            });
        };
        stream->pulse = PulseStream::create(PulseStream::Direction::playback, options, std::move(events));
        // The entry is stored before open(). This lets the posted opened event find it by id and
        // serial, even when open() fails at once.
        PulseStream* pulse = stream->pulse.get();
        players_[id] = std::move(stream);
        pulse->open();
    }

    Stream* playerFor(const std::string& id, std::uint64_t serial) {
        const auto found = players_.find(id);
        return found != players_.end() && found->second->serial == serial ? found->second.get() : nullptr;
    }

    // The start reply is answered once. A stream without a waiting reply ignores any further
    // opened event.
    void onPlayerOpened(const std::string& id, std::uint64_t serial, const std::string& error) {
        Stream* stream = playerFor(id, serial);
        if (!stream || !stream->pendingStart)
            return;
        auto result = std::move(stream->pendingStart);
        if (!error.empty()) {
            // A failed open removes the entry, so the same id can be started again.
            players_.erase(id);
            return result->error(kDeviceUnavailable, error);
        }
        stream->open = true;
        result->success();
    }

    // PulseStream reports a failure before opening through opened, so this only sees failures
    // after the start was answered.
    void onPlayerFailed(const std::string& id, std::uint64_t serial, const std::string& error) {
        Stream* stream = playerFor(id, serial);
        if (!stream)
            return;
        stream->failure = error;
        // Nothing more will play: a stop that waits for the end is released rather than left hanging.
        if (stream->writeDone)
            reportProgress(id, stream->pulse->framesWritten());
    }

    // Frame positions are in 16 kHz mono frames.
    void reportProgress(const std::string& id, std::int64_t frames) {
        player_.invokeMethod(kOnFrameProgress,
                             EncodableMap{{kId, id}, {kFramePosition, EncodableValue::fromInt(frames)}});
    }

    // --- capture ---

    void onRecorderCall(const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
        // Only one recording can exist at a time; a second start is refused until stop.
        if (call.method == kStart) {
            if (capture_)
                return result->error(kBadArguments, "the recorder is already started");
            const auto* size = argument(call.arguments, kBufferSize);
            // A missing or non-integer bufferSize means 2048 bytes.
            const std::int64_t bufferSize = size && size->asInt64() ? *size->asInt64() : 2048;
            auto stream = std::make_unique<Stream>();
            stream->serial = ++serial_;
            stream->pendingStart = std::move(result);
            const std::uint64_t serial = stream->serial;
            // The chunk size is clamped and made even. For example, 2049 becomes 2048, 100 becomes
            // 320 and 50000 becomes 32000.
            PulseStream::Options options = streamOptions(PulseStream::Direction::capture);
            // Whole samples per chunk, between 10 ms and one second.
            options.bufferBytes = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(bufferSize, 320, 32000) & ~std::int64_t{1});
            PulseStream::Events events;
            events.opened = [this, serial](const std::string& error) {
                runner_->post([this, serial, error] { onCaptureOpened(serial, error); });
            };
            // A failure during recording is only stored here; it is reported as the answer to
            // stop.
            events.failed = [this, serial](const std::string& error) {
                runner_->post([this, serial, error] {
                    if (capture_ && capture_->serial == serial)
                        capture_->failure = error;
                });
            };
            // Chunks are dropped until the start has been answered successfully, and they are also
            // dropped from a recorder that was replaced.
            events.captured = [this, serial](std::string data) {
                runner_->post([this, serial, data = std::move(data)] {
                    if (!capture_ || capture_->serial != serial || !capture_->open)
                        return;
                    recorder_.invokeMethod(
                        kOnDataCaptured,
                        EncodableMap{{kData, std::vector<std::uint8_t>(data.begin(), data.end())}});
                });
            };
            stream->pulse = PulseStream::create(PulseStream::Direction::capture, options, std::move(events));
            capture_ = std::move(stream);
            // Stored before open(), so the opened event posted by open() finds the recorder by
            // serial.
            capture_->pulse->open();
            return;
        }
        if (call.method == kStop) {
            // The stored failure is read before reset() destroys the stream. A stop without a
            // start succeeds.
            const std::string failure = capture_ ? capture_->failure : std::string();
            capture_.reset();
            if (!failure.empty())
                return result->error(kStreamFailed, failure);
            return result->success();
        }
        result->notImplemented();
    }

    // Ignores events from a replaced recorder and any opened event after the first.
    void onCaptureOpened(std::uint64_t serial, const std::string& error) {
        if (!capture_ || capture_->serial != serial || !capture_->pendingStart)
            return;
        auto result = std::move(capture_->pendingStart);
        if (!error.empty()) {
            // A failed open clears the recorder, so start can be called again.
            capture_.reset();
            return result->error(kDeviceUnavailable, error);
        }
        capture_->open = true;
        result->success();
    }

    std::unique_ptr<client::UiTaskRunner> runner_;
    client::NativeMethodChannel player_;
    client::NativeMethodChannel recorder_;
    client::NativeMethodChannel windowsManager_;
    client::NativeMethodChannel devicesChannel_;
    std::unique_ptr<PulseDevices> devices_;
    // The serial of the current device watcher; events carrying any other serial are ignored.
    std::uint64_t devicesSerial_ = 0;
    // Set when the watcher reports a failure; watchDevices() then replaces the watcher.
    bool devicesFailed_ = false;
    // Becomes true after the first snapshot, and from then on changes are pushed to the
    // application.
    bool seenDevices_ = false;
    // listDevices replies waiting for the first snapshot or for a failure.
    std::vector<std::unique_ptr<client::MethodResult>> pendingLists_;
    std::string chosenInput_;
    std::string chosenOutput_;
    std::map<std::string, std::unique_ptr<Stream>> players_;
    std::unique_ptr<Stream> capture_;
    // One counter shared by players, the recorder and device watchers, so serials never repeat
    // among them.
    std::uint64_t serial_ = 0;
};

}  // namespace
}  // namespace orvela::voxlane

void VoxlanePluginCApiRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    // If the registrar cannot be wrapped, no plug-in is added.
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::voxlane::VoxlanePlugin>(wrapper));
    }
}
