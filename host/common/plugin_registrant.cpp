#include "host/common/plugin_registrant.h"

#include "plugins/file_picker/file_picker_plugin_c_api.h"
#include "plugins/permora/permora_plugin_c_api.h"
#include "plugins/relivo/relivo_plugin_c_api.h"
#include "plugins/url_launcher/url_launcher_plugin_c_api.h"
#include "plugins/voxlane/voxlane_plugin_c_api.h"

namespace orvela::host {

void registerPlugins(client::PluginRegistry* registry) {
    RelivoPluginCApiRegisterWithRegistrar(registry->registrarForPlugin(kRelivoPluginName));
    VoxlanePluginCApiRegisterWithRegistrar(registry->registrarForPlugin(kVoxlanePluginName));
    FilePickerPluginRegisterWithRegistrar(registry->registrarForPlugin(kFilePickerPluginName));
    PermoraPluginCApiRegisterWithRegistrar(registry->registrarForPlugin(kPermoraPluginName));
    // Crash reporting keeps its registrar; nothing registers with it on this platform.
    [[maybe_unused]] OrvelaPluginRegistrarRef crashReporting =
        registry->registrarForPlugin(kCrashReportingPluginName);
    UrlLauncherPluginRegisterWithRegistrar(registry->registrarForPlugin(kUrlLauncherPluginName));
}

}  // namespace orvela::host
