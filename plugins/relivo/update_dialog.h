#pragma once
// The update plug-in's own dialogs, for an application that does not show its messages itself: the offer of a
// new version ("更新" / "稍后"), the up-to-date notice of a check the user asked for, the progress of the
// download and its check (a window that does not block the lesson), and revealing a verified download in the
// file manager. Thread contract: UI thread only.

#include "engine/client/plugin_registrar.h"
#include "plugins/relivo/relivo_updater.h"

#include <QPointer>
#include <QProgressDialog>

class QWidget;

namespace orvela::relivo {

class DialogUpdateUi final : public UpdateUi {
public:
    // Dialogs are modal over the registrar's window.
    explicit DialogUpdateUi(client::PluginRegistrar* registrar) : registrar_(registrar) {}

    [[nodiscard]] QCoro::Task<bool> offerUpdate(AppcastItem update, QString runningVersion) override;
    QCoro::Task<> showUpToDate(QString runningVersion) override;
    void showProgress(const UpdateProgress& progress) override;
    void hideProgress() override;
    void revealDownload(const QString& filePath) override;

    // The progress window while one is shown (for tests).
    [[nodiscard]] QProgressDialog* progressDialog() const { return progress_; }

private:
    [[nodiscard]] QWidget* parentWindow() const;

    client::PluginRegistrar* registrar_;
    QPointer<QProgressDialog> progress_;
};

}  // namespace orvela::relivo
