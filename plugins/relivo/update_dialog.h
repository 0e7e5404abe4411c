#pragma once
// The update plug-in's dialogs: the offer of a new version ("更新" / "稍后"), the up-to-date
// notice of a check the user asked for, and revealing a verified download in the file manager.
// Thread contract: UI thread only.

#include "engine/client/plugin_registrar.h"
#include "plugins/relivo/relivo_updater.h"

class QWidget;

namespace orvela::relivo {

class DialogUpdateUi final : public UpdateUi {
public:
    // Dialogs are modal over the registrar's window.
    explicit DialogUpdateUi(client::PluginRegistrar* registrar) : registrar_(registrar) {}

    [[nodiscard]] bool offerUpdate(const AppcastItem& update, const QString& runningVersion) override;
    void showUpToDate(const QString& runningVersion) override;
    void revealDownload(const QString& filePath) override;

private:
    [[nodiscard]] QWidget* parentWindow() const;

    client::PluginRegistrar* registrar_;
};

}  // namespace orvela::relivo
