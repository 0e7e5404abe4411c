/*
 * Sets up the application's root: starts crash reporting from settings, builds the root object
 * that owns the service registry, the router and the single-instance listener, and registers the
 * routes the router can show. The constructor's order matters. Services are registered before the
 * routes whose page factories use them. The crash client gets navigation breadcrumbs and a source
 * of secrets once the router exists, and the first navigation comes last. Legal documents are
 * downloaded through fetchDocument with the application's trust settings and a size cap.
 */
#include "app/app_root.h"

#include "app/account/auth_repository.h"
#include "app/account/tls_configuration.h"
#include "app/app_pages.h"
#include "app/bridges/desktop_services.h"
#include "app/core/task_scope.h"
#include "app/shell/deep_link.h"
#include "app/shell/instance_lock.h"
#include "app/shell/legal_page.h"
#include "app/shell/logger.h"
#include "app/shell/root_view.h"
#include "app/shell/router.h"
#include "app/shell/settings_panel.h"
#include "app/shell/single_instance.h"
#include "app/ui/external_link.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace orvela::app {

namespace {

// A legal document is a page of text; anything far larger is not one.
constexpr qint64 kMaxDocumentBytes = 4 * 1024 * 1024;
// A transfer that receives no data for 20 000 ms is aborted and ends in the network-error branch
// below.
constexpr int kDocumentTimeoutMs = 20000;

// Fetches a document with the application's trust settings (the extra CA included).
QCoro::Task<Result<QString>> fetchDocument(QString extraCaCertificateFile, QUrl address) {
    using Out = Result<QString>;
    // A bad extra CA file fails the fetch outright instead of falling back to default trust.
    const Result<QSslConfiguration> tls = account::tlsConfiguration(extraCaCertificateFile);
    if (!tls)
        co_return Out::error(tls.error());
    // Declared first so that it is destroyed last: the reply must go before its client.
    QNetworkAccessManager http;
    QNetworkRequest request(address);
    request.setSslConfiguration(tls.value());
    request.setTransferTimeout(kDocumentTimeoutMs);
    // Redirects are followed only when they do not go from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(http.get(request));
    // The await resumes once the reply has finished, whether or not it succeeded.
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError)
        co_return Out::error(makeError<NetworkFailure>(reply->errorString()));
    // A reply with no status yields 0 here, which the range check rejects; a 404, for example,
    // gives the error "HTTP status 404".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300)
        co_return Out::error(makeError<NetworkFailure>(QStringLiteral("HTTP status %1").arg(status)));
    // By the time the reply has finished the whole body is buffered, so bytesAvailable is its full
    // size; anything over 4 MiB is refused before it is decoded.
    if (reply->bytesAvailable() > kMaxDocumentBytes)
        co_return Out::error(makeError<FormatFailure>(QStringLiteral("The document is too large")));
    // The body is decoded as UTF-8.
    co_return Out::ok(QString::fromUtf8(reply->readAll()));
}

}  // namespace

Result<std::shared_ptr<crash::CrashClient>> startCrashReporting(const shell::Settings& settings) {
    using Out = Result<std::shared_ptr<crash::CrashClient>>;
    crash::CrashClient::Options options;
    // An empty DSN is passed on as it is, for CrashClient::create to reject.
    options.dsn = settings.crashReportDsn;
    options.catchCrashes = true;
    // Queued reports go into a crash-reports folder under the per-user application data location.
    options.folder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                         .filePath(QStringLiteral("crash-reports"));
#ifdef ORVELA_DEV_LOGS
    // Builds with ORVELA_DEV_LOGS tag reports as development; all other builds tag them as
    // production.
    options.environment = QStringLiteral("development");
#else
    options.environment = QStringLiteral("production");
#endif
    const Result<QSslConfiguration> tls = account::tlsConfiguration(settings.extraCaCertificateFile);
    // Unlike in fetchDocument, a bad extra CA only logs a warning here, and options.tls is left
    // unset.
    if (tls)
        options.tls = tls.value();
    else
        appLogger().warning(QStringLiteral("Failed to load the extra CA for crash reports"), tls.error());
    Result<std::unique_ptr<crash::CrashClient>> client = crash::CrashClient::create(std::move(options));
    if (!client)
        return Out::error(client.error());
    // The unique client becomes shared, so the root and whoever started it can both hold it.
    return Out::ok(std::shared_ptr<crash::CrashClient>(std::move(client).value()));
}

// Members are initialised in declaration order, so crashClient_ already holds the moved client
// when environment_ picks its reporter: the client if one was given, else the no-op reporter. Both
// are declared before environment_ and so outlive it. The root is a child of rootView and is
// deleted with it.
ApplicationRoot::ApplicationRoot(Options options, QWidget* rootView)
    : QObject(rootView),
      instanceLock_(std::move(options.instanceLock)),
      rootView_(rootView),
      crashClient_(std::move(options.crashClient)),
      environment_{options.settings, options.messenger,
                   crashClient_ ? static_cast<shell::CrashReporter&>(*crashClient_) : noCrashReporter_},
      urlLauncher_(std::make_unique<bridges::UrlLauncher>(options.messenger)) {
    shell::configureApplication();
    shell::configureRootWindow(rootView);
    // Services must be registered before registerRoutes, because the route factories look them up
    // in the registry.
    options.registerServices(registry_, environment_);

    // The router is a child of the root view, but the destructor deletes it first, explicitly.
    router_ = new shell::Router(rootView);
    registerRoutes();
    if (crashClient_) {
        crash::CrashClient* client = crashClient_.get();
        // The client is the connection's context, so breadcrumbs stop if the client is destroyed
        // first.
        connect(router_, &shell::Router::locationChanged, client, [client](const QString& location) {
            client->addBreadcrumb(QStringLiteral("navigation"), location);
        });
        // The registry goes before the client: ask it only while this root lives.
        client->addSecretSource([self = QPointer<ApplicationRoot>(this)]() -> QStringList {
            // The secret source may run after the root is gone, hence the QPointer; the isCreated
            // check stops the query from building the authorization repository, and the services
            // it depends on, just to answer.
            if (!self || !self->registry_.isCreated(QStringLiteral("AuthRepository")))
                return {};
            const std::optional<QString> authorization =
                self->registry_.get<account::AuthRepository>().authorizationProvider()();
            // The current authorization, if any, is the only secret given; with no signed-in user
            // the list is empty.
            return authorization ? QStringList{*authorization} : QStringList{};
        });
    }

    if (options.instanceServerName) {
        instance_ = std::make_unique<shell::SingleInstance>(*options.instanceServerName);
        // If listening fails, this start simply receives no locations from later starts.
        if (instance_->listen()) {
            connect(instance_.get(), &shell::SingleInstance::received, this, [this](const QString& location) {
                // An empty location only brings the window forward; any other location is opened
                // by the router first.
                if (!location.isEmpty() && router_)
                    router_->go(location);
                if (rootView_) {
                    QWidget* window = rootView_->window();
                    window->showNormal();
                    window->raise();
                    window->activateWindow();
                }
            });
        }
    }

    // With no location given, an empty string is passed and startLocation decides where to start.
    router_->go(shell::startLocation(options.location.value_or(QString())));
}

// After this body, the members go in reverse declaration order: tasks, listener, launcher,
// registry, environment, crash client and finally the instance lock.
ApplicationRoot::~ApplicationRoot() {
    // The pages first: they use the services.
    delete router_.data();
}

void ApplicationRoot::reportStartupFailure(const QString& what, const QString& cause) {
    // The cause is for whoever reads the log; the page that failed says so in plain words.
    appLogger().error(QStringLiteral("Failed to start %1: %2").arg(what, cause));
}

void ApplicationRoot::registerRoutes() {
    using shell::PagePresentation;
    using shell::Route;
    using shell::RouteMatch;
    // The addresses come from the service base URL; they supply the legal document links and are
    // copied into every page's services.
    const shell::Addresses addresses(environment_.settings.serviceBaseUrl);
    const QString caFile = environment_.settings.extraCaCertificateFile;
    // The fetcher captures a copy of the CA path, not the root.
    const shell::DocumentFetcher fetch = [caFile](QUrl address) {
        return fetchDocument(caFile, std::move(address));
    };
    // PageServices holds references to the root, the registry and the environment; every route
    // factory copies it, and those copies are valid only while the root lives.
    const PageServices services{
        .root = *this,
        .registry = registry_,
        .environment = environment_,
        .openLink =
            [this](QWidget* context, QUrl address) {
                // The launcher is looked up when a link is opened; the task is kept in the root's
                // task scope, under a label for its log.
                const bridges::UrlLauncher* launcher = urlLauncher_.get();
                tasks_.start(
                    ui::openExternalLink(context, std::move(address),
                                         [launcher](QUrl url) { return launcher->launch(std::move(url)); }),
                    QStringLiteral("open a link"));
            },
        .addresses = addresses,
    };

    router_->addRoute({QStringLiteral("/login"), QStringLiteral("login"), PagePresentation::modalOpaque,
                       [services](const RouteMatch&, QWidget* parent) {
                           return makeLoginPage(services, parent);
                       }});
    router_->addRoute({QStringLiteral("/classroom"), QStringLiteral("classroom"), PagePresentation::fading,
                       [services](const RouteMatch&, QWidget* parent) {
                           return makeClassroomPage(services, parent);
                       }});
    // Built once here, so every settings panel this route makes shares the same page table.
    auto settingsPages = std::make_shared<shell::SettingsPages>(makeSettingsPages(services));
    router_->addRoute({QStringLiteral("/settings"), QStringLiteral("settings"), PagePresentation::modalPanel,
                       [settingsPages](const RouteMatch&, QWidget* parent) {
                           return new shell::SettingsPanel(settingsPages, parent);
                       }});
    router_->addRoute({QStringLiteral("/terms"), QStringLiteral("terms"), PagePresentation::standard,
                       [fetch, services](const RouteMatch&, QWidget* parent) {
                           return new shell::LegalDocumentPage(shell::LegalDocumentKind::termsOfService,
                                                               services.addresses.termsOfServiceUrl, fetch,
                                                               services.openLink, parent);
                       }});
    router_->addRoute({QStringLiteral("/privacy"), QStringLiteral("privacy"), PagePresentation::standard,
                       [fetch, services](const RouteMatch&, QWidget* parent) {
                           return new shell::LegalDocumentPage(shell::LegalDocumentKind::privacyPolicy,
                                                               services.addresses.privacyPolicyUrl, fetch,
                                                               services.openLink, parent);
                       }});
}

}  // namespace orvela::app
