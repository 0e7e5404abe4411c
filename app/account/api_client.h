#pragma once
// The one HTTP client of the lesson service. Each operation is one HTTPS request under
// the base URL and the API prefix, sent through a fresh HTTP client that is destroyed
// before the operation returns; every outcome, a non-2xx status included, is a Result.
//
//   ApiClient api(kApiPrefix, addresses().serviceBaseUrl, ApiClient::defaultHttpClientFactory(), tls);
//   const Result<AuthUser> user = co_await api.getAuthUser();
//
// Thread contract: UI thread only. Nothing is shared between requests but the provider.

#include "app/account/api_exception.h"
#include "app/account/auth_user.h"
#include "app/account/authorization.h"
#include "app/account/login_credentials.h"
#include "app/account/presign_result.h"
#include "app/account/response_body.h"
#include "app/classroom/chat_check_result.h"
#include "app/shell/result.h"
#include "app/shell/secret.h"
#include "app/shell/settings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvela::account {

using HttpClientFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;

class ApiClient {
public:
    // `tls` is applied to every request (see tlsConfiguration()).
    ApiClient(QString apiPrefix, QUrl baseUrl, HttpClientFactory httpClientFactory,
              QSslConfiguration tls = QSslConfiguration::defaultConfiguration());
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    [[nodiscard]] static HttpClientFactory defaultHttpClientFactory();
    // The application's client: "/api" under the configured service, trusting the
    // configured extra CA. An unusable CA file is an error.
    [[nodiscard]] static Result<std::unique_ptr<ApiClient>> create(const shell::Settings& settings);

    // Read when each request is built; empty until AuthRepository installs its own.
    void setAuthorizationProvider(AuthorizationProvider provider) { authorization_ = std::move(provider); }

    // POST /auth/login/ without authorization.
    QCoro::Task<Result<AuthUser>> login(LoginCredentials credentials);
    // POST /auth/otc/ {"phone": phone}.
    QCoro::Task<Result<void>> sendSmsCode(QString phone);
    // GET /user/; an explicit token replaces the provider's.
    QCoro::Task<Result<AuthUser>> getAuthUser(std::optional<Secret<>> token = std::nullopt);
    // DELETE /user/.
    QCoro::Task<Result<void>> deleteAccount();
    // GET /ws/chat/check/.
    QCoro::Task<Result<classroom::ChatCheckResult>> getChatCheck();
    // POST /diagnostics/files/ with the form field contentType=application/json.
    QCoro::Task<Result<PresignResult>> presignDiagnosticUpload();
    // PUT `text` as UTF-8 to an absolute (presigned) address, without authorization.
    QCoro::Task<Result<void>> putObject(QUrl url, QString text);

private:
    enum class Method { get, post, put, deleteResource };
    enum class Authorization { none, ifAny };

    struct Request {
        Request(Method m, QUrl u, Authorization a) : method(m), url(std::move(u)), authorization(a) {}
        Method method;
        QUrl url;
        Authorization authorization;
        std::optional<Secret<>> explicitToken;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    struct Response {
        int statusCode = 0;
        QByteArray body;
        QByteArray contentType;
        [[nodiscard]] bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
        static QString typeName() { return QStringLiteral("Response"); }
    };

    [[nodiscard]] QUrl endpoint(const QString& path) const;
    // Sends one request on its own HTTP client; network failures become NetworkFailure.
    QCoro::Task<Result<Response>> send(Request request);

    // An operation's outcome from its response: ok for 2xx (with the body read by `reader`),
    // else an ApiException carrying the operation's `failure` message.
    [[nodiscard]] static Result<void> outcome(const Result<Response>& response, const QString& failure);
    template <class T>
    [[nodiscard]] static Result<T> outcome(const Result<Response>& response, const QString& failure,
                                           Result<T> (*reader)(const nlohmann::ordered_json&));

    QString apiPrefix_;
    QUrl baseUrl_;
    HttpClientFactory httpClientFactory_;
    QSslConfiguration tls_;
    AuthorizationProvider authorization_;
};

}  // namespace orvela::account
