// The permission plug-in behind the application's "permora" channel. Linux desktops have no
// per-application microphone consent: the microphone counts as granted when the sound server
// offers a capture device and as restricted when it offers none. "openAppSettings" opens the
// desktop's sound settings when one of the known settings programs is installed.
#include "plugins/permora/permora_plugin_c_api.h"

#include "app/bridges/permora_protocol.h"
#include "engine/client/method_channel.h"
#include "engine/client/plugin_registrar.h"

#include <pulse/pulseaudio.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace orvela::permora {
namespace {

namespace wire = permora_protocol;
using codec::EncodableMap;
using codec::EncodableValue;

// Whether the sound server has a capture device other than a monitor of an output. Asks once,
// with a short deadline, on a private main loop.
bool hasInputDevice() {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Orvela");
    bool found = false;
    bool done = false;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const pa_usec_t deadline = pa_rtclock_now() + 2 * PA_USEC_PER_SEC;
        pa_operation* listing = nullptr;
        struct State {
            bool* found;
            bool* done;
        } state{&found, &done};
        while (!done && pa_rtclock_now() < deadline) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(s))
                break;
            if (s == PA_CONTEXT_READY && !listing) {
                listing = pa_context_get_source_info_list(
                    context,
                    [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                        auto* st = static_cast<State*>(userdata);
                        if (eol) {
                            *st->done = true;
                        } else if (info && info->monitor_of_sink == PA_INVALID_INDEX) {
                            *st->found = true;
                        }
                    },
                    &state);
            }
            // Wait at most 50 ms for the next event, so the deadline is honoured.
            if (pa_mainloop_prepare(loop, 50000) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        if (listing) {
            pa_operation_cancel(listing);
            pa_operation_unref(listing);
        }
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return found;
}

std::int64_t microphoneStatus() {
    return hasInputDevice() ? wire::kGranted : wire::kRestricted;
}

// The first sound settings program that is installed, started detached.
bool openSoundSettings() {
    const QList<QPair<QString, QStringList>> candidates{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
        {QStringLiteral("pavucontrol-qt"), {}},
        {QStringLiteral("pavucontrol"), {}},
        {QStringLiteral("xfce4-settings-manager"), {}},
    };
    for (const auto& [program, arguments] : candidates) {
        const QString path = QStandardPaths::findExecutable(program);
        if (!path.isEmpty() && QProcess::startDetached(path, arguments))
            return true;
    }
    return false;
}

class PermoraPlugin final : public client::Plugin {
public:
    explicit PermoraPlugin(client::PluginRegistrar* registrar)
        : channel_(registrar->messenger(), wire::kChannel) {
        channel_.setMethodCallHandler([](const codec::MethodCall& call,
                                         std::unique_ptr<client::MethodResult> result) {
            const auto* map = call.arguments.getIf<EncodableMap>();
            if (call.method == wire::kCheckPermissionStatus) {
                const auto* permission = map ? map->find(wire::kPermission) : nullptr;
                const auto code = permission ? permission->asInt64() : std::nullopt;
                // Only the microphone is a question on this system; everything else is allowed.
                return result->success(
                    EncodableValue::fromInt(code == wire::kMicrophone ? microphoneStatus() : wire::kGranted));
            }
            if (call.method == wire::kRequestPermissions) {
                EncodableMap statuses;
                const auto* list = map ? map->find(wire::kPermissions) : nullptr;
                if (const auto* codes = list ? list->getIf<codec::EncodableList>() : nullptr) {
                    for (const auto& code : *codes) {
                        const auto permission = code.asInt64();
                        if (!permission)
                            continue;
                        statuses.set(
                            std::to_string(*permission),
                            EncodableValue::fromInt(*permission == wire::kMicrophone ? microphoneStatus()
                                                                                     : wire::kGranted));
                    }
                }
                return result->success(statuses);
            }
            if (call.method == wire::kOpenAppSettings)
                return result->success(openSoundSettings());
            result->notImplemented();
        });
    }
    ~PermoraPlugin() override { channel_.setMethodCallHandler(nullptr); }

private:
    client::MethodChannel channel_;
};

}  // namespace
}  // namespace orvela::permora

void PermoraPluginCApiRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::permora::PermoraPlugin>(wrapper));
    }
}
