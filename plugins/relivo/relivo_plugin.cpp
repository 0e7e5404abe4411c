// The update plug-in's registration: the updater (relivo_updater.h) with this build's signing key
// and version; its messages shown by the application, or by its own dialogs.
#include "plugins/relivo/relivo_plugin_c_api.h"

#include "orvela_version.h"
#include "plugins/relivo/application_update_ui.h"
#include "plugins/relivo/relivo_updater.h"
#include "plugins/relivo/update_dialog.h"

#if defined(_WIN32)
#include "plugins/relivo/update_key_resource.h"
#endif

#include <QCoreApplication>

#include <memory>

void RelivoPluginCApiRegisterWithRegistrar(OrvelaPluginRegistrarRef registrar) {
    auto* wrapper = orvela::client::PluginRegistrar::forRegistrar(registrar);
    if (!wrapper)
        return;
    orvela::relivo::UpdaterOptions options;
    // A build setting (ORVELA_UPDATE_PUBLIC_KEY): the key is never taken from the network. On
    // Windows the host program carries it as a resource.
#if defined(_WIN32)
    options.publicKeyBase64 = QString::fromStdString(
        orvela::relivo::updatePublicKeyFromResource(GetModuleHandleW(nullptr)).value_or(std::string()));
#else
    options.publicKeyBase64 = QStringLiteral(ORVELA_UPDATE_PUBLIC_KEY);
#endif
    // "1.1.7+37" when the host names its version, else the version this build was made as.
    const QString version = QCoreApplication::applicationVersion().isEmpty()
                                ? QStringLiteral(ORVELA_VERSION)
                                : QCoreApplication::applicationVersion();
    options.runningVersion = version.section(QLatin1Char('+'), 0, 0);
    options.runningBuild = version.section(QLatin1Char('+'), 1);
    options.ui = std::make_shared<orvela::relivo::ApplicationUpdateUi>(
        wrapper, std::make_shared<orvela::relivo::DialogUpdateUi>(wrapper));
    orvela::relivo::registerUpdater(wrapper, std::move(options));
}
