/*
 * Keeps a live picture of a PulseAudio server's devices using its own threaded mainloop. open()
 * connects a context. Once the context is ready, it subscribes to sink, source and server events,
 * and each event calls query(). query() sends three requests and counts down outstanding_ as each
 * one finishes. When the count reaches zero, the snapshot built from the replies replaces current_
 * under snapshotMutex_, and changed fires only if it differs from the previous one. Failures are
 * reported once through failed. close() detaches the callbacks under the mainloop lock and then
 * stops the thread.
 */
#include "plugins/voxlane_audio/pulse_devices.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <mutex>

namespace orvela::voxlane {

namespace {

// Compares server names only; descriptions play no part in the match.
bool contains(const std::vector<AudioDevice>& devices, const std::string& name) {
    return std::any_of(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.name == name; });
}

// A null or empty description falls back to the device name, so the user is always shown some
// text.
std::string describe(const char* description, const char* name) {
    return description && *description ? description : name;
}

class PulseDevicesImpl final : public PulseDevices {
public:
    PulseDevicesImpl(Options options, Events events)
        : options_(std::move(options)), events_(std::move(events)) {}
    ~PulseDevicesImpl() override { close(); }

    // A second open() does nothing while a mainloop exists. If the thread cannot start, failed
    // runs right here on the caller's thread, not on an audio thread.
    void open() override {
        if (mainloop_)
            return;
        mainloop_ = pa_threaded_mainloop_new();
        if (!mainloop_ || pa_threaded_mainloop_start(mainloop_) < 0) {
            if (events_.failed)
                events_.failed("cannot start the audio thread");
            return;
        }
        pa_threaded_mainloop_lock(mainloop_);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, options_.applicationName.c_str());
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_),
                                                options_.applicationName.c_str(), props);
        pa_proplist_free(props);
        pa_context_set_state_callback(context_, &PulseDevicesImpl::onContextState, this);
        pa_context_set_subscribe_callback(context_, &PulseDevicesImpl::onServerEvent, this);
        // PA_CONTEXT_NOAUTOSPAWN means no server is started on demand. A synchronous connect error
        // is still reported from the audio thread through a one-shot event.
        if (pa_context_connect(context_, options_.server.empty() ? nullptr : options_.server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            pa_mainloop_api_once(pa_threaded_mainloop_get_api(mainloop_),
                                 &PulseDevicesImpl::reportConnectFailure, this);
        }
        pa_threaded_mainloop_unlock(mainloop_);
    }

    void close() override {
        if (!mainloop_)
            return;
        pa_threaded_mainloop_lock(mainloop_);
        // closed_ is set under the lock, so query(), partDone() and fail() turn into no-ops for
        // any reply that is already queued.
        closed_ = true;
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(mainloop_);
        pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }

    [[nodiscard]] std::optional<DeviceSnapshot> snapshot() const override {
        std::lock_guard lock(snapshotMutex_);
        return current_;
    }

private:
    // --- audio thread (lock held) ---

    static void reportConnectFailure(pa_mainloop_api*, void* self) {
        auto* s = static_cast<PulseDevicesImpl*>(self);
        s->fail(std::string("cannot connect to the sound server: ") +
                pa_strerror(pa_context_errno(s->context_)));
    }

    static void onContextState(pa_context* context, void* self) {
        auto* s = static_cast<PulseDevicesImpl*>(self);
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY: {
                // Subscribing comes before the first reading, so a device that changes while the
                // first reading runs still triggers another one.
                const auto mask = static_cast<pa_subscription_mask_t>(
                    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
                if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr))
                    pa_operation_unref(op);
                s->query();
                break;
            }
            // Both states end the watcher. fail() sets failed_, so later events and queries stop,
            // and the owner must create a new watcher.
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                s->fail(std::string("sound server connection lost: ") +
                        pa_strerror(pa_context_errno(context)));
                break;
            default:
                break;
        }
    }

    static void onServerEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
        // Any event may change what the user sees; the snapshot comparison sorts out which did.
        static_cast<PulseDevicesImpl*>(self)->query();
    }

    // Reads the defaults and both device lists; events during a reading start one more after it.
    void query() {
        // Once closed or failed, no new requests go out.
        if (closed_ || failed_)
            return;
        // Events that arrive during a reading are merged. For example, five sink events during one
        // reading cause exactly one more reading after it.
        if (outstanding_ > 0) {
            again_ = true;
            return;
        }
        building_ = DeviceSnapshot{};
        // The count is set before any request goes out, so a request that track() sees fail at
        // once can already decrement it.
        outstanding_ = 3;
        track(pa_context_get_server_info(context_, &PulseDevicesImpl::onServerInfo, this));
        track(pa_context_get_sink_info_list(context_, &PulseDevicesImpl::onSink, this));
        track(pa_context_get_source_info_list(context_, &PulseDevicesImpl::onSource, this));
    }

    void track(pa_operation* op) {
        if (op) {
            pa_operation_unref(op);
        } else {
            partDone();  // the reply will never come; the reading completes without it
        }
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* s = static_cast<PulseDevicesImpl*>(self);
        if (info) {
            // Missing defaults become empty strings, and then no listed device matches as the
            // default.
            s->building_.defaultOutput = info->default_sink_name ? info->default_sink_name : "";
            s->building_.defaultInput = info->default_source_name ? info->default_source_name : "";
        }
        s->partDone();
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* s = static_cast<PulseDevicesImpl*>(self);
        // A nonzero eol marks the end of the list or an error. Both finish this part, so the
        // reading still completes.
        if (eol != 0) {
            s->partDone();
            return;
        }
        if (info && info->name)
            s->building_.outputs.push_back({info->name, describe(info->description, info->name)});
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* s = static_cast<PulseDevicesImpl*>(self);
        if (eol != 0) {
            s->partDone();
            return;
        }
        // A monitor hears an output; it is no microphone.
        if (info && info->name && info->monitor_of_sink == PA_INVALID_INDEX)
            s->building_.inputs.push_back({info->name, describe(info->description, info->name)});
    }

    // Runs once per finished request. Only the third call, with the count at zero, publishes the
    // snapshot.
    void partDone() {
        if (--outstanding_ > 0 || closed_)
            return;
        bool differs;
        {
            std::lock_guard lock(snapshotMutex_);
            // The first complete reading always counts as different because current_ is empty, so
            // changed fires for it.
            differs = !current_ || *current_ != building_;
            if (differs)
                current_ = building_;
        }
        if (differs && events_.changed)
            events_.changed(building_);
        if (again_) {
            again_ = false;
            query();
        }
    }

    // Reports only the first failure, and never after close().
    void fail(const std::string& error) {
        if (failed_ || closed_)
            return;
        failed_ = true;
        if (events_.failed)
            events_.failed(error);
    }

    Options options_;
    Events events_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    DeviceSnapshot building_;
    // The number of the three requests still unanswered in the current reading; zero means idle.
    int outstanding_ = 0;
    // Set when an event arrives during a reading; partDone() clears it and starts one more
    // reading.
    bool again_ = false;
    bool closed_ = false;
    bool failed_ = false;
    // The only state shared with other threads: snapshot() reads current_ under this mutex from
    // any thread.
    mutable std::mutex snapshotMutex_;
    std::optional<DeviceSnapshot> current_;
};

}  // namespace

// Exact name match against the inputs; monitors were never added, so they never match.
bool DeviceSnapshot::hasInput(const std::string& name) const {
    return contains(inputs, name);
}

bool DeviceSnapshot::hasOutput(const std::string& name) const {
    return contains(outputs, name);
}

std::unique_ptr<PulseDevices> PulseDevices::create(Options options, Events events) {
    return std::make_unique<PulseDevicesImpl>(std::move(options), std::move(events));
}

}  // namespace orvela::voxlane
