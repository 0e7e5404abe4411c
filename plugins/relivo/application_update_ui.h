#pragma once
// The update plug-in's messages as the application shows them: the offer of a new version and
// the up-to-date notice go to the application over the "relivo" channel ("showUpdateOffer",
// "showUpToDate"), which answers with its own alert over its window. An application that does
// not answer them (no handler, "Not implemented", any error) gets the plug-in's own dialogs
// instead, so either side may be older. Progress and the verified download stay with those.
//
//   options.ui = std::make_shared<ApplicationUpdateUi>(registrar,
//   std::make_shared<DialogUpdateUi>(registrar));
//
// Thread contract: UI thread only; lives as long as the registrar.

#include "engine/client/native_method_channel.h"
#include "engine/client/plugin_registrar.h"
#include "plugins/relivo/relivo_updater.h"

#include <memory>
#include <optional>

namespace orvela::relivo {

class ApplicationUpdateUi final : public UpdateUi {
public:
    ApplicationUpdateUi(client::PluginRegistrar* registrar, std::shared_ptr<UpdateUi> fallback);

    [[nodiscard]] QCoro::Task<bool> offerUpdate(AppcastItem update, QString runningVersion) override;
    QCoro::Task<> showUpToDate(QString runningVersion) override;
    void showProgress(const UpdateProgress& progress) override { fallback_->showProgress(progress); }
    void hideProgress() override { fallback_->hideProgress(); }
    void revealDownload(const QString& filePath) override { fallback_->revealDownload(filePath); }

private:
    // The application's answer, or nothing when it does not handle `method`.
    [[nodiscard]] QCoro::Task<std::optional<codec::EncodableValue>> ask(std::string method,
                                                                        codec::EncodableMap arguments);

    client::NativeMethodChannel channel_;
    std::shared_ptr<UpdateUi> fallback_;
};

}  // namespace orvela::relivo
