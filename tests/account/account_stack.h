#pragma once
// One user's account services over a lesson service given by its address: the real API client,
// a local store whose credentials are kept in memory, sign-in and preferences. What the settings
// and classroom tests sign in with.
//
//   TlsTestServer server;
//   testing::AccountStack account{dir.path(), server.baseUrl(), TlsTestServer::clientTls(), crashReporter};
//   account.signIn(account::LoginCredentials::phone(phone, code));
//   SettingsViewModel model(account.auth, account.preferences, ...);
//
// Thread contract: UI thread only.

#include "app/account/api_client.h"
#include "app/account/auth_repository.h"
#include "app/account/login_credentials.h"
#include "app/shell/crash_reporter.h"
#include "app/shell/credential_protector.h"
#include "app/shell/local_store.h"
#include "app/shell/preferences_repository.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QSslConfiguration>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace orvela::testing {

struct AccountStack {
    // The store's file lives under `dir`.
    AccountStack(const QString& dir, const QUrl& serviceUrl, const QSslConfiguration& tls,
                 shell::CrashReporter& crashReporter,
                 account::HttpClientFactory httpClients = account::ApiClient::defaultHttpClientFactory())
        : localStore(std::make_shared<shell::CredentialProtector>(
                         std::make_unique<MemoryKeyStore>(std::make_shared<MemoryKeyStore::State>())),
                     QDir(dir).filePath(QStringLiteral("data/local_store.json"))),
          api(QStringLiteral("/api"), serviceUrl, std::move(httpClients), tls),
          auth(api, localStore, crashReporter),
          preferences(localStore) {}

    // Signs in as the login screen would; fails the test (use ASSERT_NO_FATAL_FAILURE) when the
    // service refuses.
    void signIn(account::LoginCredentials credentials) {
        const Result<void> signedIn = run(auth.login(std::move(credentials)));
        ASSERT_TRUE(signedIn.isOk()) << signedIn.toString().toStdString();
    }

    shell::LocalStore localStore;
    account::ApiClient api;
    account::AuthRepository auth;
    shell::PreferencesRepository preferences;
};

}  // namespace orvela::testing
