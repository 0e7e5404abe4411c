#pragma once
// Registers the native plug-ins with the engine, in their fixed order, each with the registrar
// of its name. Shared by the Linux and the Windows host.

#include "engine/client/view_controller.h"

namespace orvela::host {

// The registrar names, in registration order.
inline constexpr const char* kRelivoPluginName = "RelivoPluginCApi";
inline constexpr const char* kVoxlanePluginName = "VoxlanePluginCApi";
inline constexpr const char* kFilePickerPluginName = "FilePickerPlugin";
inline constexpr const char* kPermoraPluginName = "PermoraPluginCApi";
inline constexpr const char* kCrashReportingPluginName = "CrashReportingPlugin";
inline constexpr const char* kUrlLauncherPluginName = "UrlLauncherPlugin";

void registerPlugins(client::PluginRegistry* registry);

}  // namespace orvela::host
