/*
 * Registers a named factory for each service in the registry and builds the classroom controller's
 * bundle of services from it. The factories that need other services fetch them through the
 * registry they are given, so ApiClient, ChatSocketClient and LocalStore are fetched before the
 * authorization repository that wires them together. A factory that cannot build its service
 * throws through failCreation, so the failure reaches whichever caller asked for that service.
 */
#include "app/app_services.h"

#include "app/account/account_repository.h"
#include "app/account/api_client.h"
#include "app/account/auth_repository.h"
#include "app/account/tls_configuration.h"
#include "app/board/board_store.h"
#include "app/bridges/audio_recorder.h"
#include "app/bridges/audio_session.h"
#include "app/bridges/permission_bridge.h"
#include "app/bridges/sign_in_channels.h"
#include "app/bridges/update_bridge.h"
#include "app/classroom/chat_repository.h"
#include "app/classroom/chat_socket_client.h"
#include "app/shell/local_store.h"
#include "app/shell/logger.h"
#include "app/shell/preferences_repository.h"

#include <memory>
#include <stdexcept>

namespace orvela::app {

namespace {

using shell::ServiceRegistry;

// A failed creation reaches the screen that asked, as the registry's error.
[[noreturn]] void failCreation(const QString& service, const Error& error) {
    // A null error is written as "null" instead of being dereferenced.
    throw std::runtime_error(QStringLiteral("Failed to create %1: %2")
                                 .arg(service, error ? error->toString() : QStringLiteral("null"))
                                 .toStdString());
}

}  // namespace

// The factory lambdas may run after this function returns, so they capture copies or shared
// pointers rather than the environment reference; the crash reporter pointer is the exception and
// must outlive every factory that uses it.
void registerServices(ServiceRegistry& registry, const ServiceEnvironment& environment) {
    // Computed once and shared by every factory.
    const auto settings = std::make_shared<const shell::Settings>(environment.settings);
    // The addresses are derived once from the service base URL and shared by every factory that
    // needs them.
    const auto addresses = std::make_shared<const shell::Addresses>(settings->serviceBaseUrl);
    const engine::Messenger messenger = environment.messenger;
    shell::CrashReporter* crashReporter = &environment.crashReporter;

    registry.add<account::ApiClient>(QStringLiteral("ApiClient"), [settings](ServiceRegistry&) {
        Result<std::unique_ptr<account::ApiClient>> api = account::ApiClient::create(*settings);
        // On failure the factory throws instead of returning, so no ApiClient comes out of this
        // call.
        if (!api)
            failCreation(QStringLiteral("ApiClient"), api.error());
        return std::move(api).value();
    });
    registry.add<classroom::ChatSocketClient>(
        QStringLiteral("ChatSocketClient"), [settings, addresses, crashReporter](ServiceRegistry&) {
            const Result<QSslConfiguration> tls = account::tlsConfiguration(settings->extraCaCertificateFile);
            // A bad extra CA leaves the socket client unbuilt, and with it the authorization and
            // chat repositories, which fetch it.
            if (!tls)
                failCreation(QStringLiteral("ChatSocketClient"), tls.error());
            classroom::ChatSocketClient::Options options =
                classroom::ChatSocketClient::optionsFor(*addresses, tls.value());
            // Each lesson message that cannot be read is logged and also sent to the crash
            // reporter.
            options.reportError = [crashReporter](const Error& error) {
                appLogger().error(QStringLiteral("Failed to read a lesson message: ") + error->toString(),
                                  error);
                crashReporter->report(error);
            };
            return std::make_unique<classroom::ChatSocketClient>(std::move(options));
        });
    registry.add<shell::LocalStore>(QStringLiteral("LocalStore"),
                                    [](ServiceRegistry&) { return shell::LocalStore::createDefault(); });
    registry.add<bridges::WechatSdk>(QStringLiteral("WechatSdk"), [messenger, addresses](ServiceRegistry&) {
        // The link is taken from the shared addresses and passed as a string.
        return std::make_unique<bridges::WechatSdk>(messenger, addresses->wechatUniversalLink.toString());
    });
    registry.add<bridges::AppleSignIn>(QStringLiteral("AppleSignIn"), [messenger](ServiceRegistry&) {
        return std::make_unique<bridges::AppleSignIn>(messenger);
    });
    registry.add<bridges::HuaweiSignIn>(QStringLiteral("HuaweiSignIn"), [messenger](ServiceRegistry&) {
        return std::make_unique<bridges::HuaweiSignIn>(messenger);
    });
    registry.add<board::BoardStore>(QStringLiteral("BoardStore"),
                                    [](ServiceRegistry&) { return std::make_unique<board::BoardStore>(); });
    registry.add<account::AuthRepository>(
        QStringLiteral("AuthRepository"), [crashReporter](ServiceRegistry& r) {
            // The three dependencies are fetched first, and built if needed; the socket client is
            // captured by reference below and must stay alive for as long as the repository's
            // callback can reach it.
            auto& api = r.get<account::ApiClient>();
            auto& socketClient = r.get<classroom::ChatSocketClient>();
            auto& store = r.get<shell::LocalStore>();
            auto auth = std::make_unique<account::AuthRepository>(api, store, *crashReporter);
            // The repository passes its authorization provider through this callback, so the
            // socket client is given the same provider the repository exposes.
            auth->installAuthorizationInto([&socketClient](account::AuthorizationProvider provider) {
                socketClient.setAuthorizationProvider(provider);
            });
            return auth;
        });
    registry.add<account::AccountRepository>(QStringLiteral("AccountRepository"), [](ServiceRegistry& r) {
        return std::make_unique<account::AccountRepository>(r.get<account::ApiClient>());
    });
    registry.add<classroom::ChatRepository>(QStringLiteral("ChatRepository"), [](ServiceRegistry& r) {
        // Chat depends on both the HTTP client and the socket client.
        return std::make_unique<classroom::ChatRepository>(r.get<account::ApiClient>(),
                                                           r.get<classroom::ChatSocketClient>());
    });
    registry.add<shell::PreferencesRepository>(
        QStringLiteral("PreferencesRepository"), [](ServiceRegistry& r) {
            return std::make_unique<shell::PreferencesRepository>(r.get<shell::LocalStore>());
        });

    registry.add<bridges::AudioSession>(QStringLiteral("AudioSession"), [messenger](ServiceRegistry&) {
        return std::make_unique<bridges::AudioSession>(messenger);
    });
    registry.add<bridges::AudioRecorder>(QStringLiteral("AudioRecorder"), [messenger](ServiceRegistry&) {
        return std::make_unique<bridges::AudioRecorder>(messenger);
    });
    registry.add<bridges::PermissionBridge>(
        QStringLiteral("PermissionBridge"),
        [messenger](ServiceRegistry&) { return std::make_unique<bridges::PermissionBridge>(messenger); });
    registry.add<bridges::UpdateBridge>(
        QStringLiteral("UpdateBridge"), [messenger, settings, addresses](ServiceRegistry&) {
            // The update plug-in gets its endpoints as strings derived from the shared addresses,
            // plus the app store ID from settings.
            bridges::UpdateConfiguration configuration;
            configuration.versionQueryUrl = addresses->versionQueryUrl.toString();
            configuration.iosAppStoreAppId = settings->iosAppStoreAppId;
            configuration.sparkleMacFeedUrl = addresses->appcastMacUrl.toString();
            configuration.sparkleWinFeedUrl = addresses->appcastWindowsUrl.toString();
            // The plug-in trusts the service as the application does.
            configuration.extraCaCertificateFile = settings->extraCaCertificateFile;
            return std::make_unique<bridges::UpdateBridge>(messenger, std::move(configuration));
        });
}

// Each get may build a service on first use and may throw what failCreation throws; the classroom
// page calls this through its controllerServices callback.
classroom::ClassroomController::Services classroomServices(ServiceRegistry& registry,
                                                           const ServiceEnvironment& environment) {
    // The messenger is copied from the environment; the crash reporter is bound by reference.
    return classroom::ClassroomController::Services{
        .auth = registry.get<account::AuthRepository>(),
        .chat = registry.get<classroom::ChatRepository>(),
        .preferences = registry.get<shell::PreferencesRepository>(),
        .boardStore = registry.get<board::BoardStore>(),
        .audioSession = registry.get<bridges::AudioSession>(),
        .recorder = registry.get<bridges::AudioRecorder>(),
        .permissions = registry.get<bridges::PermissionBridge>(),
        .messenger = environment.messenger,
        .crashReporter = environment.crashReporter,
    };
}

}  // namespace orvela::app
