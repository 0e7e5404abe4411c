// The URL launcher: opens web pages and mail addresses in the user's programs, behind the
// channel "orvela/url_launcher" ("launch" {"url": text} → whether it was handed over).
// Only http, https and mailto addresses are opened: nothing the application passes can make
// the desktop run a local file or a program.
#include "plugins/url_launcher/url_launcher_plugin_c_api.h"

#include "engine/client/method_channel.h"
#include "engine/client/plugin_registrar.h"

#include <QDesktopServices>
#include <QUrl>

#include <memory>

namespace orvela::url_launcher {
namespace {

class UrlLauncherPlugin final : public client::Plugin {
public:
    explicit UrlLauncherPlugin(client::PluginRegistrar* registrar)
        : channel_(registrar->messenger(), "orvela/url_launcher") {
        channel_.setMethodCallHandler(
            [](const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
                if (call.method != "launch")
                    return result->notImplemented();
                const auto* map = call.arguments.getIf<codec::EncodableMap>();
                const auto* value = map ? map->find("url") : nullptr;
                const auto* text = value ? value->getIf<std::string>() : nullptr;
                const QUrl url(text ? QString::fromStdString(*text) : QString(), QUrl::StrictMode);
                const QString scheme = url.scheme().toLower();
                if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                                       scheme != QLatin1String("mailto"))) {
                    return result->error("INVALID_URL", "only http, https and mailto addresses are opened");
                }
                result->success(QDesktopServices::openUrl(url));
            });
    }
    ~UrlLauncherPlugin() override { channel_.setMethodCallHandler(nullptr); }

private:
    client::MethodChannel channel_;
};

}  // namespace
}  // namespace orvela::url_launcher

void UrlLauncherPluginRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::url_launcher::UrlLauncherPlugin>(wrapper));
    }
}
