// The URL launcher: opens web pages and mail addresses in the user's programs, behind the
// channel "orvela/url_launcher" ("launch" {"url": text} → whether it was handed over).
// Only http, https and mailto addresses are opened: nothing the application passes can make
// the desktop run a local file or a program.
#include "plugins/url_launcher/url_launcher_plugin_c_api.h"

#include "channels/url_launcher_protocol.h"
#include "engine/client/native_method_channel.h"
#include "engine/client/plugin_registrar.h"

#include <QDesktopServices>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace orvela::url_launcher {
namespace {

#if defined(Q_OS_LINUX)
// xdg-open that is still running after this long has started a program for the address.
constexpr int kHandOverMs = 3000;

// Qt reports success as soon as xdg-open starts, even when it then finds nothing to open the
// address with (no browser installed), and the user would be left without a word. xdg-open's
// exit status says whether the address was handed over; some browsers run under it until they
// close, so one still running after a moment has it. The process is never killed: it is the
// user's browser by then, and the object goes once it ends.
void launch(const QUrl& url, std::unique_ptr<client::MethodResult> result) {
    auto pending = std::make_shared<std::unique_ptr<client::MethodResult>>(std::move(result));
    const auto answer = [pending](bool opened) {
        if (auto result = std::move(*pending))
            result->success(opened);
    };
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int exitCode, QProcess::ExitStatus status) {
                         answer(status == QProcess::NormalExit && exitCode == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answer](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             answer(false);
                             process->deleteLater();
                         }
                     });
    QTimer::singleShot(kHandOverMs, process, [answer] { answer(true); });
    process->start();
}
#else
void launch(const QUrl& url, std::unique_ptr<client::MethodResult> result) {
    result->success(QDesktopServices::openUrl(url));
}
#endif

class UrlLauncherPlugin final : public client::Plugin {
public:
    explicit UrlLauncherPlugin(client::PluginRegistrar* registrar)
        : channel_(registrar->messenger(), url_launcher_protocol::kChannel) {
        channel_.setMethodCallHandler(
            [](const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
                if (call.method != url_launcher_protocol::kLaunch)
                    return result->notImplemented();
                const auto* map = call.arguments.getIf<codec::EncodableMap>();
                const auto* value = map ? map->find(url_launcher_protocol::kUrl) : nullptr;
                const auto* text = value ? value->getIf<std::string>() : nullptr;
                const QUrl url(text ? QString::fromStdString(*text) : QString(), QUrl::StrictMode);
                const QString scheme = url.scheme().toLower();
                if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                                       scheme != QLatin1String("mailto"))) {
                    return result->error(url_launcher_protocol::kErrorInvalidUrl,
                                         "only http, https and mailto addresses are opened");
                }
                launch(url, std::move(result));
            });
    }
    ~UrlLauncherPlugin() override { channel_.setMethodCallHandler(nullptr); }

private:
    client::NativeMethodChannel channel_;
};

}  // namespace
}  // namespace orvela::url_launcher

void UrlLauncherPluginRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    if (auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar)) {
        wrapper->addPlugin(std::make_unique<orvela::url_launcher::UrlLauncherPlugin>(wrapper));
    }
}
