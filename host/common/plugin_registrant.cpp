/*
 * Expands the plug-in list macro: entries with a registration function receive their named
 * registrar, and the others only request theirs and discard the result.
 */
#include "host/common/plugin_registrant.h"

#include "host/common/plugin_headers.h"

namespace orvela::host {

void registerPlugins(client::PluginRegistry* registry) {
#define ORVELA_REGISTER_PLUGIN(name, function) function(registry->registrarForPlugin(name));
#define ORVELA_KEEP_REGISTRAR(name) static_cast<void>(registry->registrarForPlugin(name));
    ORVELA_FOR_EACH_PLUGIN(ORVELA_REGISTER_PLUGIN, ORVELA_KEEP_REGISTRAR)
#undef ORVELA_REGISTER_PLUGIN
#undef ORVELA_KEEP_REGISTRAR
}

}  // namespace orvela::host
