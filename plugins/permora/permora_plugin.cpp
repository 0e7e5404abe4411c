// The permission plug-in: answers the application's "permora" channel about the microphone.
// A skeleton so far: it registers and keeps its place in the engine; its channel handlers come
// with the bridges, and until then the application's calls find no handler.
#include "plugins/permora/permora_plugin_c_api.h"

#include "engine/client/plugin_registrar.h"

#include <memory>

namespace orvela::permora {
namespace {

class PermoraPlugin final : public client::Plugin {};

}  // namespace
}  // namespace orvela::permora

void PermoraPluginCApiRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::permora::PermoraPlugin>());
    }
}
