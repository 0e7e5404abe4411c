#pragma once
// The root of the application's view tree: everything the application keeps while its root view
// lives. It owns the crash reporter, the service registry and the router for the life of the
// program, registers the routes (with the placeholder pages of screens still to come), listens
// for later starts that hand over a location, and turns a failed start into a message in the
// window instead of an end through std::terminate.
//
//   new ApplicationRoot({.settings = settings(), .messenger = context->messenger,
//                        .location = locationFromArguments(context->arguments)}, context->rootView);
//
// Thread contract: UI thread only. Child of the root view; the pages go first, then the
// services in reverse creation order, then the crash reporter. Route changes become the crash
// reporter's navigation breadcrumbs, and the signed-in user's token is never sent in a report.

#include "app/app_services.h"
#include "app/core/task_scope.h"
#include "app/crash/crash_client.h"
#include "app/shell/crash_reporter.h"
#include "app/shell/router.h"
#include "app/shell/service_registry.h"
#include "app/shell/settings.h"
#include "engine/messenger.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace orvela::shell {
class InstanceLock;
class SingleInstance;
}  // namespace orvela::shell

namespace orvela::bridges {
class UrlLauncher;
}

namespace orvela::app {

// Starts the crash-reporting client of these settings, its queue in the per-user data folder;
// the argument error "DSN is required." when the settings name no DSN.
[[nodiscard]] Result<std::shared_ptr<crash::CrashClient>> startCrashReporting(
    const shell::Settings& settings);

class ApplicationRoot final : public QObject {
    Q_OBJECT

public:
    struct Options {
        shell::Settings settings;
        engine::Messenger messenger;
        // Where to start: the location given on the command line, else home.
        std::optional<QString> location = std::nullopt;
        // Registers the services; the real table unless a test brings its own.
        std::function<void(shell::ServiceRegistry&, const ServiceEnvironment&)> registerServices =
            app::registerServices;
        // Listens for later starts on this socket (none: no listening).
        std::optional<QString> instanceServerName = std::nullopt;
        // The single-instance lock this start holds, kept as long as the root lives.
        std::shared_ptr<shell::InstanceLock> instanceLock = nullptr;
        // The crash-reporting client (none: reports go nowhere).
        std::shared_ptr<crash::CrashClient> crashClient = nullptr;
    };

    ApplicationRoot(Options options, QWidget* rootView);
    ~ApplicationRoot() override;

    [[nodiscard]] shell::Router& router() const { return *router_; }
    [[nodiscard]] shell::ServiceRegistry& registry() { return registry_; }
    [[nodiscard]] const ServiceEnvironment& environment() const { return environment_; }

    // Tells the user, in the window, that part of the program could not start, and logs why.
    void reportStartupFailure(const QString& what, const QString& cause);

private:
    void registerRoutes();

    // First, so that it goes last: no later start runs while this one still tears down.
    std::shared_ptr<shell::InstanceLock> instanceLock_;
    QPointer<QWidget> rootView_;
    std::shared_ptr<crash::CrashClient> crashClient_;
    shell::NoCrashReporter noCrashReporter_;
    ServiceEnvironment environment_;
    shell::ServiceRegistry registry_;
    std::unique_ptr<bridges::UrlLauncher> urlLauncher_;
    QPointer<shell::Router> router_;
    std::unique_ptr<shell::SingleInstance> instance_;
    core::TaskScope tasks_;
};

}  // namespace orvela::app
