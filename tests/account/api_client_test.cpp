/*
 * Drives ApiClient against a local TLS test server that records every request it receives. The
 * tests check the method, path, headers and body of each operation, and how success bodies are
 * decoded by charset and validated. They also check how error statuses and malformed bodies become
 * typed errors, and how TLS trust and address rules stop requests before they are sent. The
 * fixture's server answers with serviceReply unless a test installs its own handler, and tests
 * clear or inspect server.requests() to see exactly what left the client. Each coroutine task is
 * run to completion by testing::run before its result is checked.
 */
#include "app/account/api_client.h"
#include "app/account/tls_configuration.h"
#include "app/shell/logger.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"
#include "tests/support/tls_test_server.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryFile>

namespace orvela::account {
namespace {

using classroom::ChatCheckResult;
using classroom::LessonSubject;
using testing::HttpReply;
using testing::HttpRequest;
using testing::TlsTestServer;

// A complete, valid user record for the success paths; other tests splice replacements into it so
// that only one member differs.
const QByteArray kUserJson =
    R"({"id":7,"avatarUrl":null,"name":"小明","phone":"13800000000","backgroundColor":"#336699",)"
    R"("clientId":"c-7","token":"server-token","isBound":false,"isTrialOver":false,"lessonCount":3,"rankTitle":null})";

// The chat check body; SuccessBodiesAreRead expects the subject value here to read as
// LessonSubject::math.
const QByteArray kChatCheckJson =
    R"({"isTrial":true,"connectionToken":"ct-1","serverTime":"2026-01-02T03:04:05.678Z","subject":1})";

// Answers every endpoint of the service with a well-formed body.
HttpReply serviceReply(const HttpRequest& r) {
    // Login and the user endpoint share one reply. A DELETE on the user path gets 204 with no
    // body, which deleteAccount is expected to treat as success.
    if (r.target == "/api/auth/login/" || r.target == "/api/user/") {
        if (r.method == "DELETE")
            return HttpReply{204, {}, {}};
        return HttpReply{200, "application/json", kUserJson};
    }
    if (r.target == "/api/ws/chat/check/")
        return HttpReply{200, "application/json", kChatCheckJson};
    if (r.target == "/api/diagnostics/files/") {
        return HttpReply{201, "application/json",
                         R"({"url":"https://localhost/put","method":"PUT","objectKey":"k/1.json"})"};
    }
    // Any other path, such as the upload address used by putObject, gets an empty 200.
    return HttpReply{200, {}, {}};
}

class ApiClientTest : public ::testing::Test {
protected:
    ApiClientTest() { server.setHandler(serviceReply); }

    ApiClient makeClient(QUrl base) {
        return ApiClient(QStringLiteral("/api"), std::move(base), ApiClient::defaultHttpClientFactory(),
                         TlsTestServer::clientTls());
    }

    // Each case expects exactly one request. Returning the last one still lets the field checks
    // run and report when the count is wrong.
    const HttpRequest& onlyRequest() {
        EXPECT_EQ(server.requests().size(), 1);
        return server.requests().back();
    }

    TlsTestServer server;
    ApiClient api{QStringLiteral("/api"), server.baseUrl(), ApiClient::defaultHttpClientFactory(),
                  TlsTestServer::clientTls()};
};

TEST_F(ApiClientTest, EveryOperationSendsItsMethodPathHeadersAndBody) {
    // The provider's text is sent as the authorization header unchanged. In the table below, login
    // and putObject are the two cases that must not carry it.
    api.setAuthorizationProvider([] { return std::optional(QStringLiteral("Token held")); });
    struct Case {
        const char* what;
        std::function<QCoro::Task<bool>()> call;
        QByteArray method;
        QByteArray target;
        QByteArray authorization;  // null: no header
        QByteArray contentType;    // null: no header
        QByteArray body;
    };
    const QByteArray json = "application/json; charset=utf-8";
    // The space encoded as %20 in the path and the query string must reach the server exactly as
    // given, so the presigned address is used without being re-encoded.
    const QUrl putUrl = server.baseUrl().resolved(QUrl(QStringLiteral("/bucket/k%201.json?sig=abc")));
    const Case cases[] = {
        {"login",
         [&]() -> QCoro::Task<bool> {
             co_return (co_await api.login(
                            LoginCredentials::phone(QStringLiteral("13800000000"), QStringLiteral("123456"))))
                 .isOk();
         },
         "POST",
         "/api/auth/login/",
         {},
         json,
         R"({"phone":"13800000000","code":"123456","type":"phone"})"},
        {"sendSmsCode",
         [&]() -> QCoro::Task<bool> {
             co_return (co_await api.sendSmsCode(QStringLiteral("13800000000"))).isOk();
         },
         "POST", "/api/auth/otc/", "Token held", json, R"({"phone":"13800000000"})"},
        {"getAuthUser",
         [&]() -> QCoro::Task<bool> { co_return (co_await api.getAuthUser()).isOk(); },
         "GET",
         "/api/user/",
         "Token held",
         {},
         ""},
        {"getAuthUser with a token",
         [&]() -> QCoro::Task<bool> {
             co_return (co_await api.getAuthUser(Secret<>(QStringLiteral("saved")))).isOk();
         },
         "GET",
         "/api/user/",
         "Token saved",
         {},
         ""},
        {"deleteAccount",
         [&]() -> QCoro::Task<bool> { co_return (co_await api.deleteAccount()).isOk(); },
         "DELETE",
         "/api/user/",
         "Token held",
         {},
         ""},
        {"getChatCheck",
         [&]() -> QCoro::Task<bool> { co_return (co_await api.getChatCheck()).isOk(); },
         "GET",
         "/api/ws/chat/check/",
         "Token held",
         {},
         ""},
        {"presignDiagnosticUpload",
         [&]() -> QCoro::Task<bool> { co_return (co_await api.presignDiagnosticUpload()).isOk(); }, "POST",
         "/api/diagnostics/files/", "Token held", "application/x-www-form-urlencoded; charset=utf-8",
         "contentType=application%2Fjson"},
        {"putObject",
         [&]() -> QCoro::Task<bool> {
             co_return (co_await api.putObject(putUrl, QStringLiteral("{\"a\":\"é\"}"))).isOk();
         },
         "PUT",
         "/bucket/k%201.json?sig=abc",
         {},
         "application/json",
         "{\"a\":\"é\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        // The server is cleared before each case so onlyRequest sees just this call.
        EXPECT_TRUE(testing::run(c.call()));
        const HttpRequest& r = onlyRequest();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.header("authorization"), c.authorization);
        EXPECT_EQ(r.header("content-type"), c.contentType);
        EXPECT_EQ(r.body, c.body);
        // Header names are compared as sent on the wire: lowercase for the service calls, but
        // Content-Type as written for the PUT to the upload address.
        if (r.hasHeader("authorization")) {
            EXPECT_EQ(r.headerSpelling("authorization"), "authorization");
        }
        if (!c.contentType.isNull()) {
            EXPECT_EQ(r.headerSpelling("content-type"),
                      c.method == "PUT" ? QByteArray("Content-Type") : QByteArray("content-type"));
        }
    }
}

TEST_F(ApiClientTest, ProviderIsReadWhenEachRequestIsBuilt) {
    std::optional<QString> held;
    // The provider is called as each request is built, not when it is set. An empty optional
    // leaves the header out entirely, and changing the captured value changes the very next
    // request.
    api.setAuthorizationProvider([&] { return held; });
    EXPECT_TRUE(testing::run(api.sendSmsCode(QStringLiteral("13800000000"))).isOk());
    held = QStringLiteral("Token t1");
    EXPECT_TRUE(testing::run(api.getAuthUser()).isOk());
    held = QStringLiteral("Token t2");
    EXPECT_TRUE(testing::run(api.getChatCheck()).isOk());
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_FALSE(server.requests()[0].hasHeader("authorization"));
    EXPECT_EQ(server.requests()[1].header("authorization"), "Token t1");
    EXPECT_EQ(server.requests()[2].header("authorization"), "Token t2");
}

TEST_F(ApiClientTest, SuccessBodiesAreRead) {
    const Result<AuthUser> user = testing::run(api.getAuthUser());
    ASSERT_TRUE(user.isOk()) << user.toString().toStdString();
    EXPECT_EQ(user.value().name, QStringLiteral("小明"));
    EXPECT_EQ(user.value().token.reveal(), QStringLiteral("server-token"));

    const Result<ChatCheckResult> check = testing::run(api.getChatCheck());
    ASSERT_TRUE(check.isOk()) << check.toString().toStdString();
    EXPECT_TRUE(check.value().isTrial);
    EXPECT_EQ(check.value().subject, LessonSubject::math);

    const Result<PresignResult> presign = testing::run(api.presignDiagnosticUpload());
    ASSERT_TRUE(presign.isOk());
    EXPECT_EQ(presign.value().toString(),
              QStringLiteral("PresignResult(url: https://localhost/put, method: PUT, objectKey: k/1.json)"));
}

TEST_F(ApiClientTest, ErrorStatusesBecomeApiExceptions) {
    struct Case {
        const char* what;
        int status;
        QByteArray contentType;
        QByteArray body;
        QString text;
        bool hasDetail;
    };
    // With a JSON error body, a detail becomes the text and a code alone reads as "Error: CODE".
    // Any other body falls back to "[status] message" with no detail.
    const Case cases[] = {
        {"code only", 400, "application/json", R"({"code":"TRIAL_OVER"})",
         QStringLiteral("Error: TRIAL_OVER"), true},
        {"code and detail", 400, "application/json", R"({"code":"X","detail":"余额不足"})",
         QStringLiteral("余额不足"), true},
        {"html", 502, "text/html", "<html><body>Bad Gateway</body></html>",
         QStringLiteral("[502] Login failed"), false},
        {"empty", 500, {}, "", QStringLiteral("[500] Login failed"), false},
        {"json of another shape", 401, "application/json", "[1,2]", QStringLiteral("[401] Login failed"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler captures the case by reference; each request completes inside this
        // iteration, so the reference is still valid when it is read.
        server.setHandler([&](const HttpRequest&) { return HttpReply{c.status, c.contentType, c.body}; });
        const Result<AuthUser> r = testing::run(api.login(
            LoginCredentials::password(QStringLiteral("13800000000"), QStringLiteral("secret-pw"))));
        ASSERT_TRUE(r.isError());
        const auto e = errorAs<ApiException>(r.error());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->statusCode(), c.status);
        // The message names the operation whatever the body says; only the text and the detail
        // come from the body.
        EXPECT_EQ(e->message(), QStringLiteral("Login failed"));
        EXPECT_EQ(e->toString(), c.text);
        EXPECT_EQ(e->detail().has_value(), c.hasDetail);
    }
}

TEST_F(ApiClientTest, EachOperationNamesItsFailure) {
    server.setHandler([](const HttpRequest&) { return HttpReply{503, {}, {}}; });
    // Failure texts are compared whole, so the status prefix and the operation name are both
    // pinned.
    const auto text = [](const Error& e) {
        return e->toString();
    };
    EXPECT_EQ(text(testing::run(api.sendSmsCode(QStringLiteral("1"))).error()),
              QStringLiteral("[503] SendSmsCode failed"));
    EXPECT_EQ(text(testing::run(api.getAuthUser()).error()), QStringLiteral("[503] GetAuthUser failed"));
    EXPECT_EQ(text(testing::run(api.deleteAccount()).error()), QStringLiteral("[503] DeleteAccount failed"));
    EXPECT_EQ(text(testing::run(api.getChatCheck()).error()), QStringLiteral("[503] GetChatCheck failed"));
    EXPECT_EQ(text(testing::run(api.presignDiagnosticUpload()).error()),
              QStringLiteral("[503] PresignDiagnosticUpload failed"));

    // The log is checked only for putObject. Its failure text stays short while the log line keeps
    // the server's explanation from the body.
    QStringList lines;
    {
        // The sink lives only in this block, so only the putObject call's log lines are captured.
        const testing::ScopedLogSink capture([&](LogLevel, const QString& m, const QString&) { lines << m; });
        server.setHandler([](const HttpRequest&) {
            return HttpReply{403, "text/plain", "expired signature"};
        });
        EXPECT_EQ(text(testing::run(api.putObject(server.baseUrl(), QStringLiteral("{}"))).error()),
                  QStringLiteral("[403] PutObject failed"));
    }
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("expired signature")));
}

// A charset given in content-type is used, and a quoted value is unquoted first. Without one, JSON
// is read as UTF-8 and other types as Latin-1. Either byte form of the name must decode to the
// same text.
TEST_F(ApiClientTest, BodiesAreDecodedByTheirCharset) {
    struct Case {
        const char* what;
        QByteArray contentType;
        QByteArray body;
    };
    const Case cases[] = {
        {"json without charset is UTF-8", "application/json", "\"Jos\xc3\xa9\""},
        {"explicit latin-1", "application/json; charset=ISO-8859-1", "\"Jos\xe9\""},
        {"quoted charset", "application/json;charset=\"utf-8\"", "\"Jos\xc3\xa9\""},
        {"non-json without charset is Latin-1", "text/plain", "\"Jos\xe9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray body = kUserJson;
        // Only the name's bytes change, so any difference in the result comes from decoding.
        body.replace("\"小明\"", c.body);
        server.setHandler([&](const HttpRequest&) { return HttpReply{200, c.contentType, body}; });
        const Result<AuthUser> r = testing::run(api.getAuthUser());
        ASSERT_TRUE(r.isOk()) << r.toString().toStdString();
        EXPECT_EQ(r.value().name, QStringLiteral("José"));
    }
}

// A 200 whose body fails to parse or validate is a FormatFailure, and its message names what was
// wrong or which member failed.
TEST_F(ApiClientTest, MalformedSuccessBodiesAreFormatErrors) {
    struct Case {
        const char* what;
        QByteArray body;
        const char* mentions;
    };
    const Case cases[] = {
        {"not json", "<html>ok</html>", "not valid JSON"},
        {"empty", "", "not valid JSON"},
        {"array", "[]", "must be a JSON object"},
        {"missing name", R"({"id":1})", "\"name\""},
        {"token of another type", QByteArray(kUserJson).replace("\"server-token\"", "5"),
         "\"token\" must be a text"},
        {"bad colour", QByteArray(kUserJson).replace("#336699", "#33669"), "backgroundColor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.setHandler([&](const HttpRequest&) { return HttpReply{200, "application/json", c.body}; });
        const Result<AuthUser> r = testing::run(api.getAuthUser());
        ASSERT_TRUE(r.isError());
        const auto format = errorAs<FormatFailure>(r.error());
        ASSERT_TRUE(format) << r.toString().toStdString();
        EXPECT_TRUE(format->message().contains(QString::fromUtf8(c.mentions)))
            << format->message().toStdString();
    }
    // A chat check body missing required members fails the same way.
    server.setHandler([](const HttpRequest&) {
        return HttpReply{200, "application/json", R"({"isTrial":true})"};
    });
    EXPECT_TRUE(errorAs<FormatFailure>(testing::run(api.getChatCheck()).error()));
}

TEST_F(ApiClientTest, EachRequestHasItsOwnClientDestroyedBeforeReturning) {
    // A QPointer turns null when its object is deleted. Both pointers being null after the calls
    // shows that each request made its own manager and deleted it before the result came back.
    QList<QPointer<QNetworkAccessManager>> made;
    ApiClient counting(
        QStringLiteral("/api"), server.baseUrl(),
        [&] {
            auto http = std::make_unique<QNetworkAccessManager>();
            made << http.get();
            return http;
        },
        TlsTestServer::clientTls());
    EXPECT_TRUE(testing::run(counting.getAuthUser()).isOk());
    EXPECT_TRUE(testing::run(counting.getAuthUser()).isOk());
    ASSERT_EQ(made.size(), 2);
    EXPECT_TRUE(made[0].isNull());
    EXPECT_TRUE(made[1].isNull());
}

// A closed local port fails before any HTTP status exists, so the error is a NetworkFailure and
// not an ApiException.
TEST_F(ApiClientTest, UnreachableServiceIsANetworkFailure) {
    ApiClient unreachable =
        makeClient(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(testing::closedLoopbackPort())));
    const Result<AuthUser> r = testing::run(unreachable.getAuthUser());
    ASSERT_TRUE(r.isError());
    EXPECT_TRUE(errorAs<NetworkFailure>(r.error())) << r.toString().toStdString();
}

// The upload address comes from the service's answer; the child's boards never leave in clear.
TEST_F(ApiClientTest, PutObjectSendsOnlyToAbsoluteHttpsAddresses) {
    const QUrl served = server.baseUrl();
    QUrl plain = served;
    plain.setScheme(QStringLiteral("http"));
    // Plain HTTP, a relative path, another scheme and HTTPS with no host are each refused without
    // connecting.
    for (const QUrl& url :
         {plain, QUrl(QStringLiteral("/bucket/k.json")), QUrl(QStringLiteral("ftp://127.0.0.1/k")),
          QUrl(QStringLiteral("https:///k.json"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        const Result<void> r = testing::run(api.putObject(url, QStringLiteral("{}")));
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.error()->toString(),
                  QStringLiteral("NetworkFailure: PutObject refused an address that is not HTTPS"));
    }
    // No refused address produced a request.
    EXPECT_TRUE(server.requests().isEmpty());
    // The same call to the served HTTPS address succeeds, so the refusals come from the address
    // rules and not from the server.
    EXPECT_TRUE(testing::run(api.putObject(served, QStringLiteral("{}"))).isOk());
}

TEST_F(ApiClientTest, UntrustedCertificatesAreRefused) {
    // The handshake fails against this certificate, so the handler never sees a request.
    TlsTestServer untrusted(TlsTestServer::Certificate::untrusted);
    untrusted.setHandler(serviceReply);
    ApiClient toUntrusted = makeClient(untrusted.baseUrl());
    const Result<AuthUser> r = testing::run(toUntrusted.getAuthUser());
    ASSERT_TRUE(r.isError());
    EXPECT_TRUE(errorAs<NetworkFailure>(r.error())) << r.toString().toStdString();
    EXPECT_TRUE(untrusted.requests().isEmpty());

    // Without the extra CA the trusted test server is a stranger too.
    const Result<QSslConfiguration> systemOnly = tlsConfiguration(QString());
    ASSERT_TRUE(systemOnly.isOk());
    ApiClient withoutCa(QStringLiteral("/api"), server.baseUrl(), ApiClient::defaultHttpClientFactory(),
                        systemOnly.value());
    // A configuration built from an empty CA file name does not trust the test server's
    // certificate either, so the request never reaches its handler.
    EXPECT_TRUE(errorAs<NetworkFailure>(testing::run(withoutCa.getAuthUser()).error()));
    EXPECT_TRUE(server.requests().isEmpty());

    // The configured CA file is what makes it trusted.
    const Result<QSslConfiguration> withCa = tlsConfiguration(testing::TestPki::get().caFile);
    ASSERT_TRUE(withCa.isOk());
    ApiClient trusting(QStringLiteral("/api"), server.baseUrl(), ApiClient::defaultHttpClientFactory(),
                       withCa.value());
    EXPECT_TRUE(testing::run(trusting.getAuthUser()).isOk());
}

TEST_F(ApiClientTest, CreatedFromSettingsTrustsTheConfiguredCa) {
    // create takes the base URL and the CA file from settings; the recorded target shows it still
    // sends under the /api prefix.
    shell::Settings settings = shell::Settings::defaults();
    settings.serviceBaseUrl = server.baseUrl();
    settings.extraCaCertificateFile = testing::TestPki::get().caFile;
    const Result<std::unique_ptr<ApiClient>> created = ApiClient::create(settings);
    ASSERT_TRUE(created.isOk());
    EXPECT_TRUE(testing::run(created.value()->getAuthUser()).isOk());
    EXPECT_EQ(server.requests().back().target, "/api/user/");

    // A CA file that does not exist makes create fail before any request is made.
    settings.extraCaCertificateFile = QStringLiteral("/nonexistent/ca.pem");
    EXPECT_TRUE(ApiClient::create(settings).isError());
}

// A missing file and a file that holds no certificate are both FormatFailure.
TEST(TlsConfigurationTest, UnusableCaFilesAreErrors) {
    EXPECT_TRUE(errorAs<FormatFailure>(tlsConfiguration(QStringLiteral("/nonexistent/ca.pem")).error()));
    QTemporaryFile notPem;
    ASSERT_TRUE(notPem.open());
    notPem.write("not a certificate");
    notPem.close();
    EXPECT_TRUE(errorAs<FormatFailure>(tlsConfiguration(notPem.fileName()).error()));
}

}  // namespace
}  // namespace orvela::account
