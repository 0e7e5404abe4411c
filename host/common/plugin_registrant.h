#pragma once
// Registers the native plug-ins with the engine, in their fixed order, each with the registrar
// of its name. Shared by the Linux and the Windows host. The plug-ins, their names and their
// order are written in host/common/plugins.cmake.

#include "engine/client/view_controller.h"
#include "host/common/plugin_order.h"

namespace orvela::host {

void registerPlugins(client::PluginRegistry* registry);

}  // namespace orvela::host
