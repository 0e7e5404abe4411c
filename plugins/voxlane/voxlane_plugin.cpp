// The audio plug-in: microphone capture and playback of synthesised speech behind the
// application's "com.mavrin.voxlane/..." channels.
// A skeleton so far: it registers and keeps its place in the engine; its channel handlers come
// with the bridges, and until then the application's calls find no handler.
#include "plugins/voxlane/voxlane_plugin_c_api.h"

#include "engine/client/plugin_registrar.h"

#include <memory>

namespace orvela::voxlane {
namespace {

class VoxlanePlugin final : public client::Plugin {};

}  // namespace
}  // namespace orvela::voxlane

void VoxlanePluginCApiRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::voxlane::VoxlanePlugin>());
    }
}
