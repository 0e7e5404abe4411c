// The URL-launcher plug-in: opens web pages in the user's browser.
// A skeleton so far: it registers and keeps its place in the engine; its channel handlers come
// with the bridges, and until then the application's calls find no handler.
#include "plugins/url_launcher/url_launcher_plugin_c_api.h"

#include "engine/client/plugin_registrar.h"

#include <memory>

namespace orvela::url_launcher {
namespace {

class UrlLauncherPlugin final : public client::Plugin {};

}  // namespace
}  // namespace orvela::url_launcher

void UrlLauncherPluginRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::url_launcher::UrlLauncherPlugin>());
    }
}
