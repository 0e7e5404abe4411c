/*
 * Runs the update check behind the "relivo" channel. "init" stores the feed address and the TLS
 * trust, and must succeed before "checkForUpdate" is accepted. A check fetches the feed and picks
 * the newest item for this build. It then posts events to the application and asks the UI. If the
 * user accepts, it downloads the item into a ".part" file, verifies its signature on a worker
 * thread and renames the file into place. Calls that arrive while a check runs join it, and
 * finish() answers them all with its one outcome.
 */
#include "plugins/relivo/relivo_updater.h"

#include "channels/relivo_protocol.h"
#include "engine/client/native_method_channel.h"
#include "plugins/relivo_core/update_signature.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

namespace orvela::relivo {
namespace {

namespace wire = relivo_protocol;
using codec::EncodableMap;
using codec::EncodableValue;

// A transfer that delivers nothing for this long is given up.
constexpr std::chrono::seconds kTransferTimeout(30);
// 4 * 1024 * 1024 = 4,194,304 bytes; fetchFeed aborts the transfer once more than this has
// arrived.
constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;
// No update is larger than this, whatever the feed says.
constexpr qint64 kMaxDownloadBytes = qint64(1) * 1024 * 1024 * 1024;

// A step that failed: the error reply's code and message.
struct StepFailure {
    const char* code;
    QString message;
};

// Either the step's result or why it failed; callers test with std::get_if before taking the
// value.
template <class T>
using Outcome = std::variant<T, StepFailure>;

// A missing key or a value that is not text gives an empty string, which callers treat as not
// given.
QString textArgument(const EncodableMap& map, const char* key) {
    const auto* value = map.find(key);
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    return text ? QString::fromStdString(*text) : QString();
}

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// The default trust plus `caFile`'s certificates; verification stays on either way.
Outcome<QSslConfiguration> tlsConfiguration(const QString& caFile) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (caFile.isEmpty())
        return tls;
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly))
        return StepFailure{
            wire::kErrorPlugin,
            QStringLiteral("Cannot read CA certificate file %1: %2").arg(caFile, file.errorString())};
    // A file that yields no PEM certificate is refused rather than quietly leaving only the
    // default trust.
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        return StepFailure{wire::kErrorPlugin,
                           QStringLiteral("No PEM certificate in CA certificate file %1").arg(caFile)};
    // Added alongside the default authorities, not in their place.
    tls.addCaCertificates(certificates);
    return tls;
}

QNetworkRequest requestFor(const QUrl& url, const QSslConfiguration& tls) {
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setTransferTimeout(int(std::chrono::milliseconds(kTransferTimeout).count()));
    return request;
}

// An HTTP status outside 2xx is the service's fault; no answer at all is the network's.
std::optional<StepFailure> transferFailure(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is looked at before the error. So a 404, which also sets a Qt error, is reported
    // as "HTTP 404 for …" with the service code, while a failed lookup has no status and gets the
    // network code.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        return StepFailure{
            wire::kErrorService,
            QStringLiteral("HTTP %1 for %2").arg(status.toInt()).arg(reply.url().toDisplayString())};
    }
    if (reply.error() != QNetworkReply::NoError)
        return StepFailure{wire::kErrorNetwork, reply.errorString()};
    return std::nullopt;
}

// Deletes from the event loop. A reply resumes its awaiter from inside its own "finished" signal
// (emitted from within abort() when aborted), and the awaiter's scope ends right after: deleting
// the reply (or its manager, which deletes its replies) there would pull the object out from
// under the signal.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <class T>
using LaterPtr = std::unique_ptr<T, DeleteLater>;

// Aborts later, from the event loop: aborting inside a reply's own signal would finish the reply
// (and resume its awaiter) in the middle of that signal.
void abortLater(QNetworkReply* reply) {
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

QCoro::Task<Outcome<QByteArray>> fetchFeed(QUrl url, QSslConfiguration tls) {
    // Both objects go through deleteLater; the manager is declared first, so the reply's deletion
    // is queued before the manager's.
    const LaterPtr<QNetworkAccessManager> network(new QNetworkAccessManager);
    const LaterPtr<QNetworkReply> reply(network->get(requestFor(url, tls)));
    bool tooLarge = false;
    // The slot has the reply as context, so it goes with it. tooLarge lives in the coroutine
    // frame, which stays suspended until the reply finishes.
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&tooLarge, r = reply.get()](qint64 received, qint64) {
                         // Only the first crossing queues an abort; later progress signals of the
                         // same transfer do nothing.
                         if (received > kMaxFeedBytes && !tooLarge) {
                             tooLarge = true;
                             abortLater(r);
                         }
                     });
    co_await reply.get();
    // Checked before transferFailure: the abort leaves a cancellation error that would otherwise
    // read as a network failure.
    if (tooLarge)
        co_return StepFailure{wire::kErrorService, QStringLiteral("The update feed is larger than 4 MB")};
    if (auto failure = transferFailure(*reply))
        co_return *failure;
    co_return reply->readAll();
}

// Keeps letters, digits, ".", "-" and "_" of the address's last segment: the feed names the
// file but must not choose where it goes.
QString safeFileName(const QUrl& url) {
    QString name;
    for (const QChar c : QFileInfo(url.path()).fileName()) {
        if ((c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('.') || c == QLatin1Char('-') ||
            c == QLatin1Char('_'))
            name += c;
    }
    while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    // When nothing is left, as from "/.." or an address with no path, this fixed name is used.
    return name.isEmpty() ? QStringLiteral("orvela-update") : name;
}

// Streams `update` into `path`, holding it to the length the feed gives, and tells `ui` how far
// it has come.
QCoro::Task<std::optional<StepFailure>> downloadTo(AppcastItem update, QString path, QSslConfiguration tls,
                                                   std::shared_ptr<UpdateUi> ui) {
    // Truncate overwrites a ".part" left by an earlier attempt.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return StepFailure{wire::kErrorPlugin,
                              QStringLiteral("Cannot write %1: %2").arg(path, file.errorString())};
    // The feed's length, already checked by the caller to lie between 1 byte and
    // kMaxDownloadBytes.
    const qint64 limit = update.length;
    bool tooLong = false;
    bool writeFailed = false;
    // -1 until the server's Content-Length has been seen.
    qint64 announced = -1;
    const LaterPtr<QNetworkAccessManager> network(new QNetworkAccessManager);
    const LaterPtr<QNetworkReply> reply(network->get(requestFor(update.downloadUrl, tls)));
    const auto take = [&] {
        if (tooLong || writeFailed || !reply->isOpen())  // closed: aborted for a wrong length
            return;
        const QByteArray chunk = reply->readAll();
        // Example: with limit 1000 and 900 bytes written, a chunk of 200 makes 1100 > 1000.
        // Nothing of it is written and the transfer is aborted.
        if (file.size() + chunk.size() > limit) {
            tooLong = true;
        } else if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
        } else if (ui && !chunk.isEmpty()) {
            // Progress is shown only after a chunk is written in full, counted by the file's size.
            ui->showProgress({UpdateProgress::Stage::downloading, file.size(), limit});
        }
        if (tooLong || writeFailed)
            abortLater(reply.get());
    };
    // A server that announces another length than the feed's is not waited for. (A compressed
    // transfer announces the compressed length: left to the byte count.)
    const auto checkAnnounced = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Only the first usable length is taken; later metadata changes leave it as is.
        if (announced >= 0 || !length.isValid() || reply->hasRawHeader("Content-Encoding"))
            return;
        announced = length.toLongLong();
        // Example: with limit 1000, an announced 800 aborts without tooLong, and the check below
        // reports "has 800 bytes, the feed says 1000". An announced 1200 sets tooLong instead.
        if (announced != limit && !tooLong) {
            tooLong = announced > limit;
            abortLater(reply.get());
        }
    };
    // Both slots have the reply as context, so they are disconnected when it is deleted.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), checkAnnounced);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    if (ui)
        ui->showProgress({UpdateProgress::Stage::downloading, 0, limit});
    co_await reply.get();
    // Drains what is still buffered when the reply finishes, since no readyRead may follow the
    // last data.
    take();
    // The plug-in's own reasons come before transferFailure: each of them aborted the reply, and
    // the abort alone would be reported as a network error.
    if (tooLong)
        co_return StepFailure{
            wire::kErrorService,
            QStringLiteral("The update is longer than the %1 bytes the feed says").arg(limit)};
    if (announced >= 0 && announced != limit) {
        co_return StepFailure{
            wire::kErrorService,
            QStringLiteral("The update has %1 bytes, the feed says %2").arg(announced).arg(limit)};
    }
    if (writeFailed)
        co_return StepFailure{wire::kErrorPlugin,
                              QStringLiteral("Cannot write %1: %2").arg(path, file.errorString())};
    if (auto failure = transferFailure(*reply))
        co_return failure;
    // A failed flush means bytes accepted by write() did not reach the file.
    if (!file.flush())
        co_return StepFailure{wire::kErrorPlugin,
                              QStringLiteral("Cannot write %1: %2").arg(path, file.errorString())};
    // Catches a server that ends early without an error: 600 of 1000 bytes fails here as a service
    // fault.
    if (file.size() != update.length) {
        co_return StepFailure{
            wire::kErrorService,
            QStringLiteral("The update has %1 bytes, the feed says %2").arg(file.size()).arg(update.length)};
    }
    co_return std::nullopt;
}

// Downloads `update` into `folder` and keeps it only when its signature checks out under
// `publicKey`; the path of the verified file. `ui` is told how far it has come.
QCoro::Task<Outcome<QString>> downloadVerified(AppcastItem update, QString folder, QString publicKey,
                                               QSslConfiguration tls, std::shared_ptr<UpdateUi> ui) {
    // Every check that needs no network comes first: the key, the signature, the length, the
    // address and the folder.
    const std::optional<UpdateSignature> signature = UpdateSignature::fromPublicKey(publicKey);
    if (!signature)
        co_return StepFailure{wire::kErrorPlugin,
                              QStringLiteral("This build carries no valid update public key")};
    if (update.edSignature.isEmpty())
        co_return StepFailure{wire::kErrorService, QStringLiteral("The update is not signed")};
    // The length bounds what is written to disk and mapped for the check.
    if (update.length <= 0)
        co_return StepFailure{wire::kErrorService,
                              QStringLiteral("The update feed gives no length for the update")};
    if (update.length > kMaxDownloadBytes)
        co_return StepFailure{wire::kErrorService,
                              QStringLiteral("The update feed gives a length of %1 bytes, more than %2")
                                  .arg(update.length)
                                  .arg(kMaxDownloadBytes)};
    if (!isWebAddress(update.downloadUrl))
        co_return StepFailure{wire::kErrorService,
                              QStringLiteral("The update's address is not a web address")};
    if (!QDir().mkpath(folder))
        co_return StepFailure{wire::kErrorPlugin, QStringLiteral("Cannot create %1").arg(folder)};

    // Example: folder ".../updates" and name "OrvelaSetup.exe" give ".../updates/OrvelaSetup.exe",
    // first downloaded as "OrvelaSetup.exe.part".
    const QString finalPath = QDir(folder).filePath(safeFileName(update.downloadUrl));
    const QString partPath = finalPath + QStringLiteral(".part");
    // Only the ".part" file is written until the signature is checked, so this code puts a file at
    // finalPath only after it passed.
    const std::optional<StepFailure> failed = co_await downloadTo(update, partPath, tls, ui);
    if (failed) {
        QFile::remove(partPath);
        co_return *failed;
    }
    if (ui)
        ui->showProgress({UpdateProgress::Stage::verifying, 0, 0});
    // Reading a file of many megabytes: on a worker, so that the UI keeps drawing.
    QFuture<bool> checked =
        QtConcurrent::run([signature = *signature, partPath, edSignature = update.edSignature] {
            // Everything the worker needs is copied into the lambda, so it touches nothing owned
            // by the suspended coroutine.
            return signature.verifyFile(partPath, edSignature);
        });
    const bool valid = co_await checked;
    if (!valid) {
        QFile::remove(partPath);
        co_return StepFailure{wire::kErrorService, QStringLiteral("The update's signature does not match")};
    }
    // QFile::rename does not replace an existing file, so an earlier download of the same name is
    // removed first.
    QFile::remove(finalPath);
    if (!QFile::rename(partPath, finalPath)) {
        QFile::remove(partPath);
        co_return StepFailure{wire::kErrorPlugin,
                              QStringLiteral("Cannot move the update to %1").arg(finalPath)};
    }
    co_return finalPath;
}

// QObject gives the check a QPointer to test and a context for QCoro::connect.
class Updater final : public QObject, public client::Plugin {
public:
    Updater(client::PluginRegistrar* registrar, UpdaterOptions options)
        : channel_(registrar->messenger(), wire::kChannel), options_(std::move(options)) {
        channel_.setMethodCallHandler(
            [this](const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
                onCall(call, std::move(result));
            });
    }
    // Cleared first, so the channel no longer calls into a plug-in that is being destroyed.
    ~Updater() override { channel_.setMethodCallHandler(nullptr); }

private:
    // Filled by a successful init. Each check copies it, so a later init does not change a check
    // already running.
    struct Config {
        QUrl feedUrl;
        QUrl versionQueryUrl;
        QSslConfiguration tls;
    };

    void onCall(const codec::MethodCall& call, std::unique_ptr<client::MethodResult> result) {
        const auto* arguments = call.arguments.getIf<EncodableMap>();
        if (call.method == wire::kInit)
            return init(arguments, std::move(result));
        if (call.method == wire::kCheckForUpdate) {
            if (!config_)
                return result->error(wire::kErrorPlugin, "checkForUpdate was called before init");
            const auto* silent = arguments ? arguments->find(wire::kIsSilent) : nullptr;
            // Interactive only for an explicit bool false: {"isSilent": false} shows UI, while {}
            // or {"isSilent": 0} runs silently.
            const bool interactive = silent && silent->getIf<bool>() && !*silent->getIf<bool>();
            return check(interactive, std::move(result));
        }
        result->notImplemented();
    }

    // A failed init returns before assigning, so an earlier configuration stays in force; a later
    // success replaces it.
    void init(const EncodableMap* arguments, std::unique_ptr<client::MethodResult> result) {
        if (!arguments)
            return result->error(wire::kErrorPlugin, "init needs a map of addresses");
        // In StrictMode an address with characters QUrl would otherwise tolerate is invalid, and
        // isWebAddress then refuses it.
        const QUrl feed(textArgument(*arguments, wire::kSparkleWinFeedUrl), QUrl::StrictMode);
        if (!isWebAddress(feed))
            return result->error(wire::kErrorPlugin, "init needs a web address in sparkleWinFeedUrl");
        auto tls = tlsConfiguration(textArgument(*arguments, wire::kExtraCaCertificateFile));
        if (const auto* failure = std::get_if<StepFailure>(&tls))
            return result->error(failure->code, failure->message.toStdString());
        config_ = Config{feed, QUrl(textArgument(*arguments, wire::kVersionQueryUrl)),
                         std::get<QSslConfiguration>(tls)};
        result->success();
    }

    void check(bool interactive, std::unique_ptr<client::MethodResult> result) {
        waiting_.push_back(std::move(result));
        // Sticky: one interactive call among those waiting makes the whole check interactive.
        interactive_ = interactive_ || interactive;
        // Only the call that finds no check under way starts one; the rest wait for its finish().
        // The empty continuation only lets the task run, with the plug-in as context.
        if (waiting_.size() == 1)
            QCoro::connect(runCheck(), this, [] {});
    }

    QCoro::Task<> runCheck() {
        // The plug-in can be destroyed while this coroutine is suspended. self is tested after
        // each await before any member is touched, and the locals below stay valid either way.
        QPointer<Updater> self(this);
        const Config config = *config_;
        const std::shared_ptr<UpdateUi> ui = options_.ui;

        const Outcome<QByteArray> fetched = co_await fetchFeed(config.feedUrl, config.tls);
        if (!self)
            co_return;
        if (const auto* failure = std::get_if<StepFailure>(&fetched)) {
            finish(*failure);
            co_return;
        }
        const auto parsed = parseAppcast(std::get<QByteArray>(fetched));
        if (const auto* error = std::get_if<QString>(&parsed)) {
            finish(StepFailure{wire::kErrorService, QStringLiteral("Malformed update feed: ") + *error});
            co_return;
        }
        const std::optional<AppcastItem> update =
            newestUpdate(std::get<Appcast>(parsed), options_.runningVersion, options_.runningBuild,
                         UpdateTarget::thisBuild());
        // finish(false) means no update was found. Every later path that reaches finish answers
        // true, with or without a download.
        if (!update) {
            postEvent(wire::kEventNoUpdate, nullptr);
            if (interactive_ && ui) {
                co_await ui->showUpToDate(options_.runningVersion);
                if (!self)
                    co_return;
            }
            finish(false);
            co_return;
        }
        postEvent(wire::kEventHasUpdate, &*update);
        // The offer is modal: calls that arrive meanwhile join this check.
        bool accepted = false;
        // With no UI, accepted stays false and the check ends as declined.
        if (ui)
            accepted = co_await ui->offerUpdate(*update, options_.runningVersion);
        if (!self)
            co_return;
        if (!accepted) {
            finish(true);
            co_return;
        }
        // By default, an "updates" folder under the application's cache location.
        const QString folder = options_.downloadFolder.isEmpty()
                                   ? QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                         .filePath(QStringLiteral("updates"))
                                   : options_.downloadFolder;
        const Outcome<QString> downloaded =
            co_await downloadVerified(*update, folder, options_.publicKeyBase64, config.tls, ui);
        // Runs before the self test: ui is a local copy, so the progress is closed even when the
        // plug-in is gone.
        if (ui)
            ui->hideProgress();
        if (!self)
            co_return;
        if (const auto* failure = std::get_if<StepFailure>(&downloaded)) {
            finish(*failure);
            co_return;
        }
        postEvent(wire::kEventDownloaded, &*update);
        if (ui)
            ui->revealDownload(std::get<QString>(downloaded));
        finish(true);
    }

    void finish(const std::variant<bool, StepFailure>& outcome) {
        // Emptied before any result is sent, so a reply that leads to a new checkForUpdate starts
        // a fresh check instead of landing in this list. clear() makes the moved-from vector
        // certainly empty.
        std::vector<std::unique_ptr<client::MethodResult>> waiting = std::move(waiting_);
        waiting_.clear();
        interactive_ = false;
        for (auto& result : waiting) {
            if (const auto* failure = std::get_if<StepFailure>(&outcome)) {
                result->error(failure->code, failure->message.toStdString());
            } else {
                result->success(std::get<bool>(outcome));
            }
        }
    }

    // Posts without waiting for a reply; the version and build go along only when an item is
    // given.
    void postEvent(std::int64_t code, const AppcastItem* update) {
        EncodableMap arguments{{wire::kCode, EncodableValue::fromInt(code)}};
        if (update) {
            arguments.set(wire::kVersion, update->version.toStdString());
            arguments.set(wire::kBuildNumber, update->buildNumber.toStdString());
        }
        channel_.invokeMethod(wire::kOnEvent, std::move(arguments));
    }

    client::NativeMethodChannel channel_;
    UpdaterOptions options_;
    // Empty until the first successful init; checkForUpdate is refused while it is empty.
    std::optional<Config> config_;
    // The calls waiting for the check under way; a check runs while this is not empty.
    std::vector<std::unique_ptr<client::MethodResult>> waiting_;
    bool interactive_ = false;
};

}  // namespace

// Ownership of the plug-in passes to the registrar.
void registerUpdater(client::PluginRegistrar* registrar, UpdaterOptions options) {
    registrar->addPlugin(std::make_unique<Updater>(registrar, std::move(options)));
}

}  // namespace orvela::relivo
