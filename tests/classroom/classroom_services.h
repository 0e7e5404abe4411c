#pragma once
// What a classroom runs on in tests: the local lesson service over TLS, the real API, lesson
// socket, store, sign-in, preferences and board store, and the audio and permission plug-ins
// played by a FakeNative that grants the microphone and opens every stream.
//
//   ClassroomServices services;
//   ASSERT_NO_FATAL_FAILURE(services.start(dir.path(), crashReporter));
//   services.login(kTrial);
//   ClassroomController controller(services.controllerServices(), ...);
#include "app/account/api_client.h"
#include "app/account/auth_repository.h"
#include "app/account/tls_configuration.h"
#include "app/board/board_store.h"
#include "app/bridges/audio_recorder.h"
#include "app/bridges/audio_session.h"
#include "app/bridges/permission_bridge.h"
#include "app/classroom/chat_repository.h"
#include "app/classroom/chat_socket_client.h"
#include "app/classroom/classroom_controller.h"
#include "app/shell/local_store.h"
#include "app/shell/preferences_repository.h"
#include "channels/voxlane_protocol.h"
#include "devserver/devserver.h"
#include "tests/account/account_stack.h"
#include "tests/bridges/fake_native.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvela::classroom::testing {

struct ClassroomServices {
    struct Options {
        account::HttpClientFactory httpClients = account::ApiClient::defaultHttpClientFactory();
        // Where the lesson socket goes: the service unless a test peer stands in.
        std::optional<QUrl> chatSocketBaseUrl;
        // Trusted besides the service's CA (a test peer's).
        QList<QSslCertificate> extraCaCertificates;
        core::Scheduler* socketScheduler = &core::Scheduler::system();
    };

    // Starts the service with its data under `dir` and builds everything on it. Fails the test
    // (use ASSERT_NO_FATAL_FAILURE) when the service cannot start.
    void start(const QString& dir, shell::CrashReporter& crashReporter) {
        start(dir, crashReporter, Options{});
    }
    void start(const QString& dir, shell::CrashReporter& crashReporter, Options options) {
        crashReporter_ = &crashReporter;
        try {
            service =
                std::make_unique<devserver::testing::TestServer>([&dir](devserver::DevServerOptions& o) {
                    o.dataDir = QDir(dir).filePath(QStringLiteral("service"));
                });
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        server = &**service;

        const Result<QSslConfiguration> tls = account::tlsConfiguration(server->caCertificateFile());
        ASSERT_TRUE(tls);
        accountStack = std::make_unique<orvela::testing::AccountStack>(
            dir, QUrl(server->baseUrl()), tls.value(), crashReporter, std::move(options.httpClients));
        api = &accountStack->api;
        store = &accountStack->localStore;
        auth = &accountStack->auth;
        preferences = &accountStack->preferences;
        ChatSocketClient::Options socketOptions;
        socketOptions.serviceBaseUrl = QUrl(server->baseUrl());
        socketOptions.chatSocketBaseUrl = options.chatSocketBaseUrl.value_or(QUrl(server->baseUrl()));
        socketOptions.transport.ssl = tls.value();
        socketOptions.transport.ssl.setCaCertificates(tls.value().caCertificates() +
                                                      options.extraCaCertificates);
        socketOptions.transport.scheduler = options.socketScheduler;
        socketClient = std::make_unique<ChatSocketClient>(socketOptions);

        auth->installAuthorizationInto([this](account::AuthorizationProvider provider) {
            socketClient->setAuthorizationProvider(provider);
        });
        chat = std::make_unique<ChatRepository>(*api, *socketClient);
        boardStore = std::make_unique<board::BoardStore>(QDir(dir).filePath(QStringLiteral("app")));

        for (const char* channel :
             {voxlane_protocol::kAudioRecorderChannel, voxlane_protocol::kAudioPlayerChannel})
            native.succeed(channel);
        native.handle("permora", [](const codec::MethodCall&) { return engine::MethodResponse::success(1); });
        audioSession = std::make_unique<bridges::AudioSession>(native.appMessenger());
        recorder = std::make_unique<bridges::AudioRecorder>(native.appMessenger());
        permissions = std::make_unique<bridges::PermissionBridge>(native.appMessenger());
    }

    [[nodiscard]] ClassroomController::Services controllerServices() {
        return {*auth,     *chat,        *preferences,          *boardStore,    *audioSession,
                *recorder, *permissions, native.appMessenger(), *crashReporter_};
    }

    [[nodiscard]] qint64 userId(const QString& phone) const { return server->accounts().byPhone(phone)->id; }

    // Signs `phone` in with the service's seeded password, as the login screen would.
    void login(const QString& phone) {
        accountStack->signIn(account::LoginCredentials::password(phone, server->options().seedPassword));
    }

    std::unique_ptr<devserver::testing::TestServer> service;
    devserver::DevServer* server = nullptr;  // the service's, while it runs
    std::unique_ptr<ChatSocketClient> socketClient;
    std::unique_ptr<orvela::testing::AccountStack> accountStack;
    // The account stack's parts, by their short names.
    account::ApiClient* api = nullptr;
    shell::LocalStore* store = nullptr;
    account::AuthRepository* auth = nullptr;
    shell::PreferencesRepository* preferences = nullptr;
    std::unique_ptr<ChatRepository> chat;
    std::unique_ptr<board::BoardStore> boardStore;
    orvela::testing::FakeNative native;
    std::unique_ptr<bridges::AudioSession> audioSession;
    std::unique_ptr<bridges::AudioRecorder> recorder;
    std::unique_ptr<bridges::PermissionBridge> permissions;

private:
    shell::CrashReporter* crashReporter_ = nullptr;
};

}  // namespace orvela::classroom::testing
