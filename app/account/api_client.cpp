/*
 * Implements the lesson service's client. Each operation builds a Request with a path under the
 * API prefix, an optional JSON or form body and an authorization mode, and hands it to send().
 * send() makes a fresh QNetworkAccessManager from the factory, applies the shared TLS
 * configuration, adds the authorization header, awaits the reply and keeps only its status, body
 * and content type. outcome() then turns that Response into a Result: ok for 2xx, with the body
 * decoded by the given reader, or else an ApiException carrying the service's error detail.
 * Requests share only the prefix, base URL, factory, TLS configuration and provider.
 */
#include "app/account/api_client.h"

#include "app/account/tls_configuration.h"
#include "app/shell/logger.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace orvela::account {

namespace {

using Json = nlohmann::ordered_json;

const QByteArray kJsonContentType = QByteArrayLiteral("application/json; charset=utf-8");
const QByteArray kFormContentType = QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8");

// Produces "Token <token>", the same form AuthRepository's provider yields, so a request with an
// explicit token and one authorized through the provider send identical headers.
QByteArray tokenHeader(const Secret<>& token) {
    return QByteArrayLiteral("Token ") + token.reveal().toUtf8();
}

// The body is decoded according to its content type before the reader runs, so a body that is not
// JSON fails here and no field is read. The reader's own error is returned unchanged.
template <class T, class Reader>
Result<T> readBody(const QByteArray& body, const QByteArray& contentType, Reader reader) {
    const Result<Json> doc = jsonResponseBody(body, contentType);
    if (!doc)
        return Result<T>::error(doc.error());
    return reader(doc.value());
}

// The service's {"code","detail"} body is attached only when it parses. An empty or non-JSON body
// still gives an ApiException, without detail, so its toString() falls back to "[status] message".
Error apiException(const QString& message, int statusCode, const QByteArray& body) {
    return makeError<ApiException>(message, statusCode, ApiErrorDetail::fromBody(body));
}

}  // namespace

ApiClient::ApiClient(QString apiPrefix, QUrl baseUrl, HttpClientFactory httpClientFactory,
                     QSslConfiguration tls)
    : apiPrefix_(std::move(apiPrefix)),
      baseUrl_(std::move(baseUrl)),
      httpClientFactory_(std::move(httpClientFactory)),
      tls_(std::move(tls)) {}

// Each call of the returned factory makes a new manager with no parent. send() owns it through a
// unique_ptr and destroys it when its request is done.
HttpClientFactory ApiClient::defaultHttpClientFactory() {
    return [] {
        return std::make_unique<QNetworkAccessManager>();
    };
}

// The CA file is checked before the client is built. If tlsConfiguration fails, no client is made
// and its error is returned instead.
Result<std::unique_ptr<ApiClient>> ApiClient::create(const shell::Settings& settings) {
    using Out = Result<std::unique_ptr<ApiClient>>;
    Result<QSslConfiguration> tls = tlsConfiguration(settings.extraCaCertificateFile);
    if (!tls)
        return Out::error(tls.error());
    return Out::ok(std::make_unique<ApiClient>(shell::kApiPrefix, settings.serviceBaseUrl,
                                               defaultHttpClientFactory(), std::move(tls).value()));
}

QUrl ApiClient::endpoint(const QString& path) const {
    QUrl url;
    url.setScheme(baseUrl_.scheme());
    url.setUserInfo(baseUrl_.userInfo());
    url.setHost(baseUrl_.host());
    url.setPort(baseUrl_.port());
    url.setPath(apiPrefix_ + path);
    return url;
}

QCoro::Task<Result<ApiClient::Response>> ApiClient::send(Request request) {
    QNetworkRequest networkRequest(request.url);
    networkRequest.setSslConfiguration(tls_);
    // An explicit token is sent whatever the request's authorization mode. The provider is
    // consulted only for ifAny requests and only once one is installed; if it yields none, no
    // authorization header is sent.
    if (request.explicitToken) {
        networkRequest.setRawHeader(QByteArrayLiteral("authorization"), tokenHeader(*request.explicitToken));
    } else if (request.authorization == Authorization::ifAny && authorization_) {
        if (const std::optional<QString> value = authorization_()) {
            networkRequest.setRawHeader(QByteArrayLiteral("authorization"), value->toUtf8());
        }
    }
    // Extra headers are set after authorization, so one with the same name would overwrite it.
    for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);

    // Declared first so that it is destroyed last: the reply must go before its client.
    const std::unique_ptr<QNetworkAccessManager> http = httpClientFactory_();
    std::unique_ptr<QNetworkReply> reply;
    switch (request.method) {
        case Method::get:
            reply.reset(http->get(networkRequest));
            break;
        case Method::post:
            reply.reset(http->post(networkRequest, request.body));
            break;
        case Method::put:
            reply.reset(http->put(networkRequest, request.body));
            break;
        case Method::deleteResource:
            reply.reset(http->deleteResource(networkRequest));
            break;
    }
    // Suspends until the reply has finished; the coroutine resumes on the UI thread with the reply
    // complete.
    co_await reply.get();

    // A missing status attribute means no HTTP response arrived at all (connection, DNS or TLS
    // failure), which becomes a NetworkFailure with Qt's error text. Any status that did arrive,
    // 4xx and 5xx included, is passed on for outcome() to judge.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        co_return Result<Response>::error(makeError<NetworkFailure>(reply->errorString()));
    }
    Response response;
    response.statusCode = status.toInt();
    response.body = reply->readAll();
    // Kept so that the body can later be decoded according to its declared type.
    response.contentType = reply->rawHeader("content-type");
    co_return Result<Response>::ok(std::move(response));
}

// For operations without a result: the body of a 2xx answer is ignored.
Result<void> ApiClient::outcome(const Result<Response>& response, const QString& failure) {
    if (!response)
        return Result<void>::error(response.error());
    const Response& r = response.value();
    if (!r.isSuccess())
        return Result<void>::error(apiException(failure, r.statusCode, r.body));
    return Result<void>::ok();
}

// The reader runs only on a 2xx answer; a transport error or another status never reaches it.
template <class T>
Result<T> ApiClient::outcome(const Result<Response>& response, const QString& failure,
                             Result<T> (*reader)(const nlohmann::ordered_json&)) {
    if (!response)
        return Result<T>::error(response.error());
    const Response& r = response.value();
    if (!r.isSuccess())
        return Result<T>::error(apiException(failure, r.statusCode, r.body));
    return readBody<T>(r.body, r.contentType, reader);
}

QCoro::Task<Result<AuthUser>> ApiClient::login(LoginCredentials credentials) {
    // Sent with Authorization::none, so a token still held from an earlier session never goes out
    // with the credentials.
    Request request(Method::post, endpoint(QStringLiteral("/auth/login/")), Authorization::none);
    request.headers = {{QByteArrayLiteral("content-type"), kJsonContentType}};
    request.body = QByteArray::fromStdString(credentials.toJson().dump());
    const Result<Response> response = co_await send(std::move(request));
    co_return outcome(response, QStringLiteral("Login failed"), &AuthUser::fromJson);
}

QCoro::Task<Result<void>> ApiClient::sendSmsCode(QString phone) {
    Request request(Method::post, endpoint(QStringLiteral("/auth/otc/")), Authorization::ifAny);
    request.headers = {{QByteArrayLiteral("content-type"), kJsonContentType}};
    request.body = QByteArray::fromStdString(Json{{"phone", phone.toStdString()}}.dump());
    const Result<Response> response = co_await send(std::move(request));
    co_return outcome(response, QStringLiteral("SendSmsCode failed"));
}

// An explicit token lets quick login check a token against the service before it becomes the
// session's token.
QCoro::Task<Result<AuthUser>> ApiClient::getAuthUser(std::optional<Secret<>> token) {
    Request request(Method::get, endpoint(QStringLiteral("/user/")), Authorization::ifAny);
    request.explicitToken = std::move(token);
    const Result<Response> response = co_await send(std::move(request));
    co_return outcome(response, QStringLiteral("GetAuthUser failed"), &AuthUser::fromJson);
}

QCoro::Task<Result<void>> ApiClient::deleteAccount() {
    Request request(Method::deleteResource, endpoint(QStringLiteral("/user/")), Authorization::ifAny);
    const Result<Response> response = co_await send(std::move(request));
    co_return outcome(response, QStringLiteral("DeleteAccount failed"));
}

QCoro::Task<Result<classroom::ChatCheckResult>> ApiClient::getChatCheck() {
    Request request(Method::get, endpoint(QStringLiteral("/ws/chat/check/")), Authorization::ifAny);
    const Result<Response> response = co_await send(std::move(request));
    co_return outcome(response, QStringLiteral("GetChatCheck failed"), &classroom::ChatCheckResult::fromJson);
}

QCoro::Task<Result<PresignResult>> ApiClient::presignDiagnosticUpload() {
    Request request(Method::post, endpoint(QStringLiteral("/diagnostics/files/")), Authorization::ifAny);
    request.headers = {{QByteArrayLiteral("content-type"), kFormContentType}};
    // The form body is "contentType=application%2Fjson", because percent-encoding escapes the
    // slash.
    request.body = QUrl::toPercentEncoding(QStringLiteral("contentType")) + '=' +
                   QUrl::toPercentEncoding(QStringLiteral("application/json"));
    const Result<Response> response = co_await send(std::move(request));
    co_return outcome(response, QStringLiteral("PresignDiagnosticUpload failed"), &PresignResult::fromJson);
}

QCoro::Task<Result<void>> ApiClient::putObject(QUrl url, QString text) {
    // The address comes from the service's answer: what is uploaded (the child's boards) only
    // ever leaves over TLS, to a named host.
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        co_return Result<void>::error(
            makeError<NetworkFailure>(QStringLiteral("PutObject refused an address that is not HTTPS")));
    }
    // Sent with Authorization::none, so the session token never goes to the presigned host.
    Request request(Method::put, std::move(url), Authorization::none);
    request.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    request.body = text.toUtf8();
    const Result<Response> response = co_await send(std::move(request));
    if (!response)
        co_return Result<void>::error(response.error());
    const Response& r = response.value();
    if (!r.isSuccess()) {
        // The error body is logged decoded when possible, and otherwise read as Latin-1, which
        // accepts any bytes.
        const Result<QString> body = decodeResponseBody(r.body, r.contentType);
        appLogger().error(
            QStringLiteral("Failed to put object: [%1] %2")
                .arg(QString::number(r.statusCode), body ? body.value() : QString::fromLatin1(r.body)));
        co_return Result<void>::error(apiException(QStringLiteral("PutObject failed"), r.statusCode, r.body));
    }
    co_return Result<void>::ok();
}

}  // namespace orvela::account
