// The permission plug-in behind the application's "permora" channel. Linux desktops have no
// per-application microphone consent: the microphone counts as granted when the sound server
// offers a capture device and as restricted when it offers none. The sound server is asked off
// the UI thread (MicrophoneProbe); the reply follows when it has answered. "openAppSettings" opens the
// desktop's sound settings when one of the known settings programs is installed.
#include "plugins/permora/permora_plugin_c_api.h"

#include "channels/permora_protocol.h"
#include "engine/client/native_method_channel.h"
#include "engine/client/plugin_registrar.h"
#include "plugins/permora/microphone_probe.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvela::permora {
namespace {

namespace wire = permora_protocol;
using codec::EncodableMap;
using codec::EncodableValue;

std::int64_t microphoneStatus(bool hasInputDevice) {
    return hasInputDevice ? wire::kGranted : wire::kRestricted;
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
        : channel_(registrar->messenger(), wire::kChannel), probe_(registrar->messenger()->ref()) {
        channel_.setMethodCallHandler(
            [this](const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
                onCall(call, std::move(result));
            });
    }
    ~PermoraPlugin() override { channel_.setMethodCallHandler(nullptr); }

private:
    void onCall(const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
        const auto* map = call.arguments.getIf<EncodableMap>();
        if (call.method == wire::kCheckPermissionStatus) {
            const auto* permission = map ? map->find(wire::kPermission) : nullptr;
            const auto code = permission ? permission->asInt64() : std::nullopt;
            // Only the microphone is a question on this system; everything else is allowed.
            if (code != wire::kMicrophone)
                return result->success(EncodableValue::fromInt(wire::kGranted));
            std::shared_ptr<client::MethodResult> answer(std::move(result));
            return probe_.ask([answer](bool hasInputDevice) {
                answer->success(EncodableValue::fromInt(microphoneStatus(hasInputDevice)));
            });
        }
        if (call.method == wire::kRequestPermissions) {
            std::vector<std::int64_t> permissions;
            const auto* list = map ? map->find(wire::kPermissions) : nullptr;
            if (const auto* codes = list ? list->getIf<codec::EncodableList>() : nullptr) {
                for (const auto& code : *codes) {
                    if (const auto permission = code.asInt64())
                        permissions.push_back(*permission);
                }
            }
            const auto statuses = [permissions](std::optional<bool> hasInputDevice) {
                EncodableMap reply;
                for (const std::int64_t permission : permissions) {
                    reply.set(std::to_string(permission),
                              EncodableValue::fromInt(permission == wire::kMicrophone
                                                          ? microphoneStatus(hasInputDevice.value_or(false))
                                                          : wire::kGranted));
                }
                return reply;
            };
            if (std::find(permissions.begin(), permissions.end(), wire::kMicrophone) == permissions.end())
                return result->success(statuses(std::nullopt));
            std::shared_ptr<client::MethodResult> answer(std::move(result));
            return probe_.ask(
                [answer, statuses](bool hasInputDevice) { answer->success(statuses(hasInputDevice)); });
        }
        if (call.method == wire::kOpenAppSettings)
            return result->success(openSoundSettings());
        result->notImplemented();
    }

    client::NativeMethodChannel channel_;
    MicrophoneProbe probe_;
};

}  // namespace
}  // namespace orvela::permora

void PermoraPluginCApiRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::permora::PermoraPlugin>(wrapper));
    }
}
