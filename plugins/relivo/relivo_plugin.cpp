// The update plug-in: reads the appcast, shows its update dialogs, downloads and verifies
// installers, and reports progress on the application's "relivo" channel.
// A skeleton so far: it registers and keeps its place in the engine; its channel handlers come
// with the bridges, and until then the application's calls find no handler.
#include "plugins/relivo/relivo_plugin_c_api.h"

#include "engine/client/plugin_registrar.h"

#include <memory>

namespace orvela::relivo {
namespace {

class RelivoPlugin final : public client::Plugin {};

}  // namespace
}  // namespace orvela::relivo

void RelivoPluginCApiRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::relivo::RelivoPlugin>());
    }
}
