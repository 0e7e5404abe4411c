#pragma once
// The update plug-in's work behind the application's "relivo" channel: reads the appcast feed
// given at "init", offers a newer version, downloads it into a per-user folder, verifies its
// Ed25519 signature with the key this build carries and only then reveals it to the user.
//
//   relivo::UpdaterOptions options;
//   options.publicKeyBase64 = buildPublicKey;          // never taken from the network
//   options.runningVersion = QStringLiteral("1.1.7");
//   options.ui = std::make_shared<relivo::DialogUpdateUi>(registrar);
//   relivo::registerUpdater(registrar, std::move(options));
//
// "checkForUpdate" answers once the whole check is over: true when a newer version exists
// (whether or not the user took it), false when not, or an error reply ("network_error",
// "service_error", "plugin_error") when the feed or the download failed. Nothing unverified is
// kept on disk. A check that arrives while one runs joins it and gets the same answer.
//
// Thread contract: UI thread only.

#include "engine/client/plugin_registrar.h"
#include "plugins/relivo_core/appcast.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace orvela::relivo {

// How far an accepted update has come: bytes while it downloads, then the signature check.
struct UpdateProgress {
    enum class Stage { downloading, verifying };
    Stage stage = Stage::downloading;
    // Bytes received of `total` while downloading; both 0 while verifying.
    qint64 received = 0;
    qint64 total = 0;
};

// Where the updater meets the user: dialogs in the product, a script in tests.
class UpdateUi {
public:
    virtual ~UpdateUi() = default;
    // Whether to download `update` now; the user may decline ("稍后"). The check waits for it.
    [[nodiscard]] virtual QCoro::Task<bool> offerUpdate(AppcastItem update, QString runningVersion) = 0;
    // A check the user asked for found nothing newer; the check ends once the user has seen it.
    virtual QCoro::Task<> showUpToDate(QString runningVersion) = 0;
    // Shows how far the accepted update has come; called often while it downloads.
    virtual void showProgress(const UpdateProgress& progress) { (void)progress; }
    // The download and its check are over, whether they worked or not.
    virtual void hideProgress() {}
    // Shows the user the verified download (opens the folder that holds it).
    virtual void revealDownload(const QString& filePath) = 0;
};

struct UpdaterOptions {
    // Base64 of the 32-byte Ed25519 key that updates must be signed with. Empty or malformed:
    // checks still work, but no download is accepted.
    QString publicKeyBase64;
    // The running application's version ("1.1.7") and build ("37", may be empty).
    QString runningVersion;
    QString runningBuild;
    // Where downloads go; empty for "updates" under the per-user cache folder.
    QString downloadFolder;
    std::shared_ptr<UpdateUi> ui;
};

// Installs the "relivo" handlers; the plug-in lives as long as the registrar.
void registerUpdater(client::PluginRegistrar* registrar, UpdaterOptions options);

}  // namespace orvela::relivo
