// Contract tests of the lesson service's HTTPS endpoints, from a client on loopback that
// trusts only the service's own CA.
#include "devserver/devserver_appcast.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QVersionNumber>

#include <tuple>

#include <gtest/gtest.h>

namespace orvela::devserver::testing {
namespace {

// The content type the tests send with JSON bodies, including a charset parameter that the service
// must accept.
const QByteArray kJson = "application/json; charset=utf-8";

// One TestServer serves every test in this suite, so used codes, replaced tokens, suspensions and
// published versions carry across tests. Tests that change an account use fresh phone numbers or
// undo the change.
class DevServerHttpTest : public ::testing::Test {
protected:
    // Created with new before the first test of the suite and deleted after the last.
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    TestServer& server() { return *server_; }

    // The JSON content type comes first, and any extra headers are appended after it.
    HttpResult postJson(const QString& path, const nlohmann::json& body, const Headers& extra = {}) {
        Headers headers = {{"content-type", kJson}};
        headers.insert(headers.end(), extra.begin(), extra.end());
        return server().fetch("POST", path, QByteArray::fromStdString(body.dump()), headers);
    }
    // Builds the Token authorization header that sign-in tokens use.
    static Headers auth(const QString& token) { return {{"authorization", "Token " + token.toLatin1()}}; }
    // Checks the error shape that every failure shares: the status, a JSON object whose code
    // matches, and a detail member, which may be null.
    static void expectError(const HttpResult& r, int status, const char* code) {
        EXPECT_EQ(r.status, status) << r.body.toStdString();
        const auto body = r.json();
        // An ASSERT failure returns only from this helper, so the calling test goes on after a
        // body that is not an object.
        ASSERT_TRUE(body.is_object()) << r.body.toStdString();
        EXPECT_EQ(body.value("code", std::string()), code);
        EXPECT_TRUE(body.contains("detail"));
    }

    static TestServer* server_;
};
TestServer* DevServerHttpTest::server_ = nullptr;

TEST_F(DevServerHttpTest, TheClientConfigurationTrustsTheGeneratedCa) {
    // The written configuration must name the same base URL and crash report DSN as the server,
    // plus an absolute CA path that holds a certificate.
    QFile file(server()->clientConfigFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto config = nlohmann::json::parse(file.readAll().toStdString());
    EXPECT_EQ(config["serviceBaseUrl"], server()->baseUrl().toStdString());
    EXPECT_EQ(config["crashReportDsn"], server()->crashReportDsn().toStdString());
    EXPECT_TRUE(QDir::isAbsolutePath(QString::fromStdString(config["extraCaCertificateFile"])));
    EXPECT_FALSE(
        QSslCertificate::fromPath(QString::fromStdString(config["extraCaCertificateFile"])).isEmpty());

    // Without that CA the TLS handshake fails: verification is real.
    QNetworkAccessManager manager;
    // A manager with default settings does not trust the generated CA, so this request must fail
    // at the handshake rather than succeed or time out.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(server()->baseUrl() + "/terms/"))));
    ASSERT_TRUE(orvela::testing::waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
}

TEST_F(DevServerHttpTest, SignsInWithACodeAPasswordOrHuawei) {
    // The code is requested by phone, and the control API's /code call then hands it to the test.
    ASSERT_EQ(postJson("/api/auth/otc/", {{"phone", "13800000001"}}).status, 200);
    const HttpResult code = server().control("GET", "/code?phone=13800000001");
    ASSERT_EQ(code.status, 200);
    // The code must be exactly six characters long.
    const std::string sixDigits = code.json()["code"];
    EXPECT_EQ(sixDigits.size(), 6u);

    const HttpResult byCode =
        postJson("/api/auth/login/", {{"type", "phone"}, {"phone", "13800000001"}, {"code", sixDigits}});
    ASSERT_EQ(byCode.status, 200) << byCode.body.toStdString();
    const auto user = byCode.json();
    // ordered_json keeps keys in the order the service wrote them, so this compares the field
    // order as well as the names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : user.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "avatarUrl", "name", "phone", "backgroundColor", "clientId",
                                        "token", "isBound", "isTrialOver", "lessonCount", "rankTitle"}));
    EXPECT_EQ(user["id"], 1001);
    EXPECT_FALSE(user["isTrialOver"].get<bool>());
    // The code is used up.
    expectError(
        postJson("/api/auth/login/", {{"type", "phone"}, {"phone", "13800000001"}, {"code", sixDigits}}), 400,
        "INVALID_CODE");

    const HttpResult byPassword = postJson(
        "/api/auth/login/", {{"type", "password"}, {"phone", "13800000002"}, {"password", "orvela123"}});
    ASSERT_EQ(byPassword.status, 200);
    EXPECT_TRUE(byPassword.json()["isTrialOver"].get<bool>());
    // Two users signing in must get different tokens.
    EXPECT_NE(byPassword.json()["token"], user["token"]);

    // This sign-in kind uses an openId that the test expects to find an account that is already
    // bound.
    const HttpResult byHuawei = postJson("/api/auth/login/", {{"type", "huawei"},
                                                              {"authorizationCode", "a"},
                                                              {"idToken", "i"},
                                                              {"openId", "hw-open-1003"},
                                                              {"unionId", "u"}});
    ASSERT_EQ(byHuawei.status, 200);
    EXPECT_TRUE(byHuawei.json()["isBound"].get<bool>());

    // The avatar is served by the service itself.
    const HttpResult avatar = server().fetch("GET", QString::fromStdString(user["avatarUrl"]));
    EXPECT_EQ(avatar.status, 200);
    // avatarUrl is fetched as given, and its body must decode as a PNG image.
    EXPECT_FALSE(QImage::fromData(avatar.body, "PNG").isNull());
}

TEST_F(DevServerHttpTest, RefusesBadCredentialsWithAnErrorDetail) {
    struct Case {
        nlohmann::json body;
        int status;
        const char* code;
    };
    // Each case is a login body with its expected status and code: a wrong password, an unknown
    // phone, a wrong code, an unknown openId, an unknown type and a missing type.
    const Case cases[] = {
        {{{"type", "password"}, {"phone", "13800000003"}, {"password", "wrong"}}, 400, "INVALID_CREDENTIALS"},
        {{{"type", "password"}, {"phone", "13899999999"}, {"password", "orvela123"}},
         400,
         "INVALID_CREDENTIALS"},
        {{{"type", "phone"}, {"phone", "13800000003"}, {"code", "000000"}}, 400, "INVALID_CODE"},
        {{{"type", "huawei"},
          {"authorizationCode", "a"},
          {"idToken", "i"},
          {"openId", "nobody"},
          {"unionId", "u"}},
         400,
         "HUAWEI_ACCOUNT_UNKNOWN"},
        {{{"type", "fax"}}, 400, "INVALID_CREDENTIALS_TYPE"},
        {{{"phone", "13800000003"}}, 400, "INVALID_CREDENTIALS_TYPE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.dump());
        expectError(postJson("/api/auth/login/", c.body), c.status, c.code);
    }
    // A five-digit phone cannot even ask for a code.
    expectError(postJson("/api/auth/otc/", {{"phone", "12345"}}), 400, "INVALID_PHONE");
    // Both unparsable text and a JSON array count as malformed, since the body must be an object.
    // A text/plain body gets 415 instead.
    expectError(server().fetch("POST", "/api/auth/login/", "{not json", {{"content-type", kJson}}), 400,
                "MALFORMED_JSON");
    expectError(server().fetch("POST", "/api/auth/login/", "[1,2]", {{"content-type", kJson}}), 400,
                "MALFORMED_JSON");
    expectError(server().fetch("POST", "/api/auth/login/", "phone=1", {{"content-type", "text/plain"}}), 415,
                "UNSUPPORTED_MEDIA_TYPE");
}

TEST_F(DevServerHttpTest, UserNeedsAValidTokenAndCanBeDeleted) {
    // A missing header, an unknown token and a scheme other than Token all give 401.
    expectError(server().fetch("GET", "/api/user/"), 401, "NOT_AUTHENTICATED");
    expectError(server().fetch("GET", "/api/user/", {}, auth("not-a-token")), 401, "NOT_AUTHENTICATED");
    expectError(server().fetch("GET", "/api/user/", {}, {{"authorization", "Bearer x"}}), 401,
                "NOT_AUTHENTICATED");

    // A fresh account from a new phone number, so the seeded ones stay for the other tests.
    ASSERT_EQ(postJson("/api/auth/otc/", {{"phone", "13912345678"}}).status, 200);
    // Signing in with this phone number gives an account that can be deleted here without touching
    // the seeded ones.
    const std::string code = server().control("GET", "/code?phone=13912345678").json()["code"];
    const auto user =
        postJson("/api/auth/login/", {{"type", "phone"}, {"phone", "13912345678"}, {"code", code}}).json();
    const QString token = QString::fromStdString(user["token"]);
    const HttpResult me = server().fetch("GET", "/api/user/", {}, auth(token));
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json()["id"], user["id"]);
    EXPECT_EQ(me.json()["token"], user["token"]);

    // DELETE answers 204, and the same token is refused right after.
    EXPECT_EQ(server().fetch("DELETE", "/api/user/", {}, auth(token)).status, 204);
    expectError(server().fetch("GET", "/api/user/", {}, auth(token)), 401, "NOT_AUTHENTICATED");
}

TEST_F(DevServerHttpTest, ChatCheckAnswersEveryCase) {
    // Without a token, the check fails with 401 before any account case is looked at.
    expectError(server().fetch("GET", "/api/ws/chat/check/"), 401, "NOT_AUTHENTICATED");
    const struct {
        const char* phone;
        const char* code;
    } refused[] = {{"13800000002", "TRIAL_OVER"},
                   {"13800000004", "INSUFFICIENT_BALANCE"},
                   {"13800000005", "NO_SCHEDULE"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.phone);
        const HttpResult r = server().fetch("GET", "/api/ws/chat/check/", {}, auth(server().signIn(c.phone)));
        EXPECT_EQ(r.status, 400);
        // Refusals carry a null detail. The whole object is compared, so any extra field fails the
        // test.
        EXPECT_EQ(r.json(), (nlohmann::ordered_json{{"code", c.code}, {"detail", nullptr}}));
    }

    const auto trial = server().check(server().signIn("13800000001"));
    EXPECT_TRUE(trial["isTrial"].get<bool>());
    EXPECT_TRUE(trial["subject"].is_null());
    EXPECT_TRUE(trial["scheduleId"].is_null());
    // The connection token is 40 characters long.
    EXPECT_EQ(trial["connectionToken"].get<std::string>().size(), 40u);
    EXPECT_TRUE(trial["boardImageSupported"].get<bool>());

    const QString token = server().signIn("13800000003");
    const auto first = server().check(token);
    // Two checks in a row must hand out different connection tokens.
    const auto second = server().check(token);
    EXPECT_FALSE(first["isTrial"].get<bool>());
    EXPECT_EQ(first["subject"], 1);
    EXPECT_TRUE(first["scheduleId"].is_number_integer());
    EXPECT_NE(first["connectionToken"], second["connectionToken"]);
    const QDateTime serverTime =
        QDateTime::fromString(QString::fromStdString(first["serverTime"]), Qt::ISODateWithMs);
    const QDateTime start =
        QDateTime::fromString(QString::fromStdString(first["lessonStartAt"]), Qt::ISODateWithMs);
    const QDateTime end =
        QDateTime::fromString(QString::fromStdString(first["lessonEndAt"]), Qt::ISODateWithMs);
    ASSERT_TRUE(serverTime.isValid() && start.isValid() && end.isValid());
    // serverTime must be within 5 seconds of this machine's UTC clock, and the lesson window is 20
    // × 60 = 1200 seconds long.
    EXPECT_LT(std::abs(serverTime.msecsTo(QDateTime::currentDateTimeUtc())), 5000);
    EXPECT_EQ(start.secsTo(end), 20 * 60);
}

TEST_F(DevServerHttpTest, LessonsOfEverySubjectAndWhetherTheyTakeBoardPictures) {
    const struct {
        const char* phone;
        int subject;
        bool pictures;
    } seeded[] = {{"13800000003", 1, true}, {"13800000006", 2, false}, {"13800000007", 3, true}};
    // Each seeded account has one subject code from 1 to 3, and here only subject 2 takes no board
    // pictures.
    for (const auto& c : seeded) {
        SCOPED_TRACE(c.phone);
        const auto check = server().check(server().signIn(c.phone));
        EXPECT_FALSE(check["isTrial"].get<bool>());
        EXPECT_EQ(check["subject"], c.subject);
        EXPECT_EQ(check["boardImageSupported"], c.pictures);
    }

    // A trial given a subject, and back to none; names and codes are both understood.
    const QString trial = server().signIn("13800000001");
    const struct {
        nlohmann::json subject;
        nlohmann::json expected;
        bool pictures;
    } changes[] = {{"english", 2, false}, {3, 3, true}, {nullptr, nullptr, true}};
    // A subject may be given by name or by code: "english" becomes 2, 3 stays 3, and null clears
    // it and allows pictures again.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.subject.dump());
        ASSERT_EQ(server().control("POST", "/users/subject", {{"user", 1001}, {"subject", c.subject}}).status,
                  200);
        const auto check = server().check(trial);
        EXPECT_EQ(check["subject"], c.expected);
        EXPECT_EQ(check["boardImageSupported"], c.pictures);
    }
    // An unknown name and the code 4 are both refused with 400.
    EXPECT_EQ(server().control("POST", "/users/subject", {{"user", 1001}, {"subject", "art"}}).status, 400);
    EXPECT_EQ(server().control("POST", "/users/subject", {{"user", 1001}, {"subject", 4}}).status, 400);
}

TEST_F(DevServerHttpTest, SigningInAgainInvalidatesTheEarlierToken) {
    const QString earlier = server().signIn("13800000005");
    const QString later = server().signIn("13800000005");
    expectError(server().fetch("GET", "/api/user/", {}, auth(earlier)), 401, "NOT_AUTHENTICATED");
    EXPECT_EQ(server().fetch("GET", "/api/user/", {}, auth(later)).status, 200);
}

TEST_F(DevServerHttpTest, ASuspendedUserIsForbiddenEveryOperation) {
    const QString token = server().signIn("13800000004");
    // This forbid call names the user by phone string, while other control calls here use the
    // numeric id.
    ASSERT_EQ(
        server().control("POST", "/users/forbid", {{"user", "13800000004"}, {"forbidden", true}}).status,
        200);
    // The diagnostics call needs a form body, so it gets its own header list with both the
    // authorization and the form type.
    Headers form = auth(token);
    form.emplace_back("content-type", "application/x-www-form-urlencoded");
    const struct {
        const char* method;
        const char* path;
        QByteArray body;
        Headers headers;
    } calls[] = {{"GET", "/api/user/", {}, auth(token)},
                 {"GET", "/api/ws/chat/check/", {}, auth(token)},
                 {"POST", "/api/diagnostics/files/", "contentType=application%2Fjson", form},
                 {"DELETE", "/api/user/", {}, auth(token)}};
    // Every listed operation, including deleting the account, must answer 403 PERMISSION_DENIED
    // while the user is forbidden.
    for (const auto& c : calls) {
        SCOPED_TRACE(c.path);
        expectError(server().fetch(c.method, c.path, c.body, c.headers), 403, "PERMISSION_DENIED");
    }
    // Lifting the ban restores access with the same token. A call that leaves out "forbidden" is
    // refused with 400.
    ASSERT_EQ(
        server().control("POST", "/users/forbid", {{"user", "13800000004"}, {"forbidden", false}}).status,
        200);
    EXPECT_EQ(server().fetch("GET", "/api/user/", {}, auth(token)).status, 200);
    EXPECT_EQ(server().control("POST", "/users/forbid", {{"user", "13800000004"}}).status, 400);
}

TEST_F(DevServerHttpTest, DiagnosticsUploadThroughAPresignedAddress) {
    const QString token = server().signIn("13800000003");
    const Headers form = {{"authorization", "Token " + token.toLatin1()},
                          {"content-type", "application/x-www-form-urlencoded; charset=utf-8"}};
    // Without a token, the presign request is refused even when the form is right.
    expectError(server().fetch("POST", "/api/diagnostics/files/", "contentType=application%2Fjson",
                               {{"content-type", "application/x-www-form-urlencoded"}}),
                401, "NOT_AUTHENTICATED");
    const HttpResult presigned =
        server().fetch("POST", "/api/diagnostics/files/", "contentType=application%2Fjson", form);
    ASSERT_EQ(presigned.status, 200) << presigned.body.toStdString();
    const auto result = presigned.json();
    EXPECT_EQ(result["method"], "PUT");
    const QString url = QString::fromStdString(result["url"]);
    const QString objectKey = QString::fromStdString(result["objectKey"]);
    // The address is the service's own /storage/ path for the object key, followed by a query
    // string.
    EXPECT_TRUE(url.startsWith(server()->baseUrl() + "/storage/" + objectKey + "?"));

    const QByteArray snapshot = R"({"elements":[]})";
    const Headers jsonType = {{"Content-Type", "application/json"}};
    // The PUT uses the content type given when presigning. The stored file must then hold exactly
    // the uploaded bytes.
    EXPECT_EQ(server().fetch("PUT", url, snapshot, jsonType).status, 200);
    QFile stored(QDir(server()->storageFolder()).filePath(objectKey));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), snapshot);

    // Changing expires after signing must break the signature check, which is answered with 403.
    QUrl tampered(url);
    QUrlQuery query(tampered);
    query.removeQueryItem("expires");
    query.addQueryItem("expires", "9999999999");
    tampered.setQuery(query);
    expectError(server().fetch("PUT", tampered.toString(), snapshot, jsonType), 403, "SIGNATURE_MISMATCH");
    expectError(server().fetch("PUT", url, snapshot, {{"Content-Type", "text/plain"}}), 400,
                "CONTENT_TYPE_MISMATCH");
    // An encoded ../ in the key must not reach outside the storage folder; it is answered as an
    // unknown key.
    expectError(server().fetch("PUT", server()->baseUrl() + "/storage/diagnostics/1/..%2F..%2Fsecret.json",
                               snapshot, jsonType),
                404, "NO_SUCH_KEY");
}

// Headers of a crash upload: an auth header with the key the service accepts, and the envelope
// content type.
const Headers kSentry = {
    {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=orvela/0.1, sentry_key=orvela"},
    {"content-type", "application/x-sentry-envelope"}};

// Counts the files in the crash report folder. A folder that does not exist yet counts as 0.
qsizetype crashFileCount(DevServer& server) {
    return QDir(server.crashReportFolder()).entryList(QDir::Files).size();
}

TEST_F(DevServerHttpTest, CrashReportIntakeKeepsEveryEnvelopeAndListsItsItems) {
    // The message holds an escaped \n inside a JSON string, so the item stays on one line. Its
    // length header still gives the exact byte count.
    const QByteArray event =
        R"({"event_id":"9ec79c33ec9942ab8353589fcb2e04dc","message":{"formatted":"x\ny"}})";
    // A header line is followed by three items: an event with an explicit length, a feedback item
    // that ends at its line end, and a three-byte attachment with no trailing newline.
    const QByteArray envelope =
        "{\"event_id\":\"9ec79c33ec9942ab8353589fcb2e04dc\"}\n"
        "{\"type\":\"event\",\"length\":" +
        QByteArray::number(event.size()) + "}\n" + event +
        "\n{\"type\":\"feedback\"}\n{\"contexts\":{\"feedback\":{\"message\":\"m\"}}}\n"
        "{\"type\":\"attachment\",\"length\":3}\nabc";
    const qsizetype before = crashFileCount(*server());
    const HttpResult r = server().fetch("POST", "/api/1/envelope/", envelope, kSentry);
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.json()["id"], "9ec79c33ec9942ab8353589fcb2e04dc");
    // The same envelope is accepted twice and kept as two files, so nothing is merged by event id.
    EXPECT_EQ(server().fetch("POST", "/api/1/envelope/", envelope, kSentry).status, 200);
    EXPECT_EQ(crashFileCount(*server()), before + 2);

    const auto listing = server().control("GET", "/crash-reports").json();
    ASSERT_TRUE(listing["events"].is_array()) << listing.dump();
    const auto& events = listing["events"];
    // Two posts of three items give at least six listed events. The last three belong to the
    // second post, in item order.
    ASSERT_GE(events.size(), 6u);
    const auto& last = events[events.size() - 3];
    EXPECT_EQ(last["type"], "event");
    EXPECT_EQ(last["event"]["message"]["formatted"], "x\ny");
    EXPECT_FALSE(last["receivedAt"].get<std::string>().empty());
    EXPECT_EQ(events[events.size() - 2]["type"], "feedback");
    EXPECT_EQ(events[events.size() - 2]["event"]["contexts"]["feedback"]["message"], "m");
    EXPECT_EQ(events.back()["type"], "attachment");
    // The attachment is listed by its type, with a null event.
    EXPECT_TRUE(events.back()["event"].is_null());

    // A different key gets 401, and another project number in the path gets 404.
    expectError(
        server().fetch("POST", "/api/1/envelope/", envelope, {{"X-Sentry-Auth", "Sentry sentry_key=other"}}),
        401, "INVALID_SENTRY_KEY");
    expectError(server().fetch("POST", "/api/2/envelope/", envelope, kSentry), 404, "PROJECT_NOT_FOUND");
}

TEST_F(DevServerHttpTest, MalformedCrashEnvelopesAreRefusedWith400AndNotKept) {
    // Each body breaks one rule: it is empty, has no header line, has a header that is not an
    // object, has no items, has a bad event id, has an item header that is not JSON, has no type,
    // has a length past the end, has a negative length, has a byte other than newline after the
    // stated length, has a non-object event, or is truncated.
    const struct {
        QByteArray body;
        const char* code;
    } cases[] = {
        {"", "EMPTY_ENVELOPE"},
        {"not an envelope", "MALFORMED_ENVELOPE"},
        {"[1]\n{\"type\":\"event\"}\n{}\n", "MALFORMED_ENVELOPE"},
        {"{}\n", "MALFORMED_ENVELOPE"},  // no items
        {"{\"event_id\":\"not-a-uuid\"}\n{\"type\":\"event\"}\n{}\n", "MALFORMED_ENVELOPE"},
        {"{}\nnot json\n{}\n", "MALFORMED_ENVELOPE"},
        {"{}\n{\"length\":2}\n{}\n", "MALFORMED_ENVELOPE"},  // no type
        {"{}\n{\"type\":\"event\",\"length\":50}\n{}\n", "MALFORMED_ENVELOPE"},
        {"{}\n{\"type\":\"event\",\"length\":-1}\n{}\n", "MALFORMED_ENVELOPE"},
        {"{}\n{\"type\":\"event\",\"length\":2}\n{}x\n", "MALFORMED_ENVELOPE"},
        {"{}\n{\"type\":\"event\"}\n[\"not an object\"]\n", "MALFORMED_ENVELOPE"},
        {"{}\n{\"type\":\"transaction\"}\n{\"truncated\":\n", "MALFORMED_ENVELOPE"},
    };
    const qsizetype before = crashFileCount(*server());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        expectError(server().fetch("POST", "/api/1/envelope/", c.body, kSentry), 400, c.code);
    }
    // None of the refused envelopes may leave a file behind.
    EXPECT_EQ(crashFileCount(*server()), before);
}

TEST_F(DevServerHttpTest, ADeeplyNestedCrashEnvelopeIsRefusedAndNotKept) {
    // 200000 opening brackets followed by as many closing ones form JSON that is well formed but
    // very deep.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    const QByteArray header = R"({"event_id":"9ec79c33ec9942ab8353589fcb2e04dc"})";
    const QByteArray item = R"({"type":"event"})";
    const QByteArray event = R"({"message":"deep","extra":)" + deep + "}";
    const qsizetype keptBefore = crashFileCount(*server());
    // The deep value is placed in the event payload, as the envelope header, and inside an item
    // header. Each placement must be refused with 400.
    for (const QByteArray& body : {header + '\n' + item + '\n' + event + '\n', deep + '\n' + item + "\n{}\n",
                                   header + "\n{\"type\":\"event\",\"x\":" + deep + "}\n{}\n"}) {
        expectError(server().fetch("POST", "/api/1/envelope/", body, kSentry), 400, "MALFORMED_ENVELOPE");
    }
    EXPECT_EQ(crashFileCount(*server()), keptBefore);
}

TEST_F(DevServerHttpTest, CrashIntakeFaultRefusesTheNextEnvelopes) {
    const QByteArray envelope = "{}\n{\"type\":\"event\"}\n{}\n";
    // The fault makes the next two envelopes answer 429 with a retry delay of 7 seconds. The third
    // envelope is accepted again.
    ASSERT_EQ(server()
                  .control("POST", "/faults/crash-intake",
                           {{"status", 429}, {"count", 2}, {"retryAfterSeconds", 7}})
                  .status,
              200);
    EXPECT_EQ(server().fetch("POST", "/api/1/envelope/", envelope, kSentry).status, 429);
    EXPECT_EQ(server().fetch("POST", "/api/1/envelope/", envelope, kSentry).status, 429);
    EXPECT_EQ(server().fetch("POST", "/api/1/envelope/", envelope, kSentry).status, 200);
    // Refused uploads appear in the listing together with their status.
    const auto refused = server().control("GET", "/crash-reports").json()["refused"];
    ASSERT_GE(refused.size(), 2u);
    EXPECT_EQ(refused.back()["status"], 429);
    // 200 is not accepted as a fault status.
    EXPECT_EQ(server().control("POST", "/faults/crash-intake", {{"status", 200}}).status, 400);
}

TEST_F(DevServerHttpTest, UpdateFeedsOfferTheClientsOwnVersionUntilANewerOneIsPublished) {
    const UpdateFeed& updates = server()->updates();
    // The public key file holds the same base64 key that the feed reports, and it sits in the CA
    // certificate's folder.
    QFile publicKey(updates.publicKeyFile());
    ASSERT_TRUE(publicKey.open(QIODevice::ReadOnly));
    EXPECT_EQ(publicKey.readAll().trimmed(), updates.publicKeyBase64().toLatin1());
    EXPECT_EQ(QFileInfo(updates.publicKeyFile()).absolutePath(),
              QFileInfo(server()->caCertificateFile()).absolutePath());
    // The signing key file lies in the same folder, and its permissions must give group and others
    // no read or write access.
    const QFile::Permissions secret =
        QFileInfo(QDir(QFileInfo(updates.publicKeyFile()).absolutePath()).filePath("update-signing.key"))
            .permissions();
    EXPECT_EQ(secret & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    // Each feed offers `version`, and its download verifies with the service's key.
    const auto expectOffered = [&](const QString& version) {
        for (const char* feed : {"/appcast-win.xml", "/appcast.xml"}) {
            SCOPED_TRACE(feed);
            const HttpResult r = server().fetch("GET", feed);
            ASSERT_EQ(r.status, 200);
            const QString xml = QString::fromUtf8(r.body);
            // Captures the first download URL and its signature. Because . does not match a
            // newline, both attributes must sit on one line in this order.
            static const QRegularExpression enclosure(R"re(url="([^"]+)".*sparkle:edSignature="([^"]+)")re");
            const auto m = enclosure.match(xml);
            ASSERT_TRUE(m.hasMatch()) << r.body.toStdString();
            EXPECT_TRUE(xml.contains("<sparkle:shortVersionString>" + version + "<")) << r.body.toStdString();
            const HttpResult download = server().fetch("GET", m.captured(1));
            ASSERT_EQ(download.status, 200);
            // The signature must verify for the download and fail once a byte is appended, so it
            // covers the exact bytes.
            EXPECT_TRUE(verifyEd25519(download.body, m.captured(2), updates.publicKeyBase64()));
            EXPECT_FALSE(verifyEd25519(download.body + "x", m.captured(2), updates.publicKeyBase64()));
        }
        // The version endpoint must agree with both feeds.
        const HttpResult answer = server().fetch("GET", "/api/app_version/");
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.json()["version"], version.toStdString());
    };

    // A newcomer's first run finds nothing newer than itself.
    expectOffered(builtClientVersion());

    // Publishing without a version picks one newer than the built client's, and that becomes the
    // offered version.
    const HttpResult published = server().control("POST", "/updates/publish", nlohmann::json::object());
    ASSERT_EQ(published.status, 200) << published.body.toStdString();
    const QString newer = QString::fromStdString(published.json()["version"]);
    EXPECT_GT(QVersionNumber::fromString(newer), QVersionNumber::fromString(builtClientVersion()));
    EXPECT_EQ(updates.version(), newer);
    expectOffered(newer);

    ASSERT_EQ(server().control("POST", "/updates/publish", {{"version", "3.4.5"}}).status, 200);
    expectOffered("3.4.5");
    // An empty, a word and a partly numeric version are each refused, and 3.4.5 stays in place.
    for (const char* bad : {"", "three", "1.2.x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(server().control("POST", "/updates/publish", {{"version", bad}}).status, 400);
    }
    EXPECT_EQ(updates.version(), "3.4.5");

    // Withdrawing takes every feed back to the built client's own version.
    ASSERT_EQ(server().control("POST", "/updates/withdraw", nlohmann::json::object()).status, 200);
    expectOffered(builtClientVersion());
}

TEST_F(DevServerHttpTest, LegalPagesAreChineseHtml) {
    for (const char* path : {"/terms/", "/privacy/"}) {
        const HttpResult r = server().fetch("GET", path);
        EXPECT_EQ(r.status, 200);
        // startsWith allows a charset parameter after text/html.
        EXPECT_TRUE(r.contentType.startsWith("text/html"));
        EXPECT_TRUE(QString::fromUtf8(r.body).contains(QStringLiteral("lang=\"zh-CN\"")));
    }
    EXPECT_TRUE(
        QString::fromUtf8(server().fetch("GET", "/privacy/").body).contains(QStringLiteral("隐私政策")));
    EXPECT_TRUE(
        QString::fromUtf8(server().fetch("GET", "/terms/").body).contains(QStringLiteral("用户服务协议")));
}

// The status of one raw request to the control port (0 when no answer came).
int rawControlStatus(quint16 port, const QByteArray& request) {
    // The control port is spoken to over plain TCP here, with no TLS.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return 0;
    socket.write(request);
    QByteArray answer;
    // Reads until the end of the head or until the server closes. The body is never needed.
    orvela::testing::waitUntil([&] {
        answer += socket.readAll();
        return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
    });
    // The three digits after "HTTP/1.1 " are the status, so "HTTP/1.1 415 ..." gives 415. Any
    // other start gives 0.
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

TEST_F(DevServerHttpTest, TheControlApiAnswersOnlyTheCallerThatHoldsTheSecret) {
    QFile stateFile(QDir(server()->options().dataDir).filePath(QStringLiteral("devserver.json")));
    ASSERT_TRUE(stateFile.open(QIODevice::ReadOnly));
    const auto state = nlohmann::json::parse(stateFile.readAll().toStdString());
    // The secret is read from the state file, and controlAuthorization must equal Bearer followed
    // by exactly that secret.
    const QByteArray secret = QByteArray::fromStdString(state.value("controlSecret", std::string()));
    ASSERT_GE(secret.size(), 32);
    EXPECT_EQ("Bearer " + secret, server()->controlAuthorization());

    const QByteArray port = QByteArray::number(server()->controlPort());
    const QByteArray bearer = "Authorization: Bearer " + secret + "\r\n";
    const QByteArray json = "Content-Type: application/json\r\n";
    const QByteArray body = R"({"advanceSeconds":0})";
    // Connection: close asks the server to end the connection after it answers.
    const auto get = [&](const QByteArray& headers) {
        return "GET /code HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
    };
    const auto post = [&](const QByteArray& headers) {
        return "POST /clock HTTP/1.1\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    };
    const QByteArray local = "Host: 127.0.0.1:" + port + "\r\n";
    const struct {
        const char* name;
        QByteArray request;
        int status;
    } cases[] = {
        {"no secret", get(local), 401},
        {"a wrong secret", get(local + "Authorization: Bearer " + QByteArray(secret.size(), '0') + "\r\n"),
         401},
        {"the secret as a sign-in token", get(local + "Authorization: Token " + secret + "\r\n"), 401},
        {"the secret in another case", get(local + "Authorization: Bearer " + secret.toUpper() + "\r\n"),
         401},
        {"a rebound host name", get("Host: attacker.example:" + port + "\r\n" + bearer), 403},
        {"another port", get("Host: 127.0.0.1:1\r\n" + bearer), 403},
        {"no host", get(bearer), 403},
        {"a web page's text/plain post", post(local + bearer + "Content-Type: text/plain\r\n"), 415},
        {"a form post", post(local + bearer + "Content-Type: application/x-www-form-urlencoded\r\n"), 415},
        {"a post without a type", post(local + bearer), 415},
        {"the rebound host posting JSON", post("Host: attacker.example\r\n" + bearer + json), 403},
        {"localhost by name", post("Host: LOCALHOST:" + port + "\r\n" + bearer + json), 200},
        {"the service's own caller", post(local + bearer + json), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rawControlStatus(server()->controlPort(), c.request), c.status);
    }
    // What holds a secret is its owner's alone.
    for (const char* name : {"devserver.json", "sessions.json"}) {
        SCOPED_TRACE(name);
        const QFileInfo file(QDir(server()->options().dataDir).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.exists());
        // The state and sessions files may carry no group or other permission bits at all.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                        QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
                  QFile::Permissions());
    }
}

TEST_F(DevServerHttpTest, EveryControlCallChecksItsFieldsAndNamesTheWrongOne) {
    // Each body has exactly one bad field: a wrong type, a value out of range such as the largest
    // unsigned 64-bit number, 1e12 or 1e10, or a missing member. The detail must quote that
    // field's name.
    const struct {
        const char* path;
        nlohmann::json body;
        const char* field;
    } cases[] = {
        {"/users/case", {{"user", 1003}, {"case", 5}}, "case"},
        {"/users/case",
         {{"user", 1003}, {"case", "scheduled"}, {"startInSeconds", "soon"}},
         "startInSeconds"},
        {"/users/case", {{"user", 1003}, {"case", "scheduled"}, {"durationSeconds", 1.5}}, "durationSeconds"},
        {"/users/case", {{"user", true}, {"case", "trial"}}, "user"},
        {"/users/case", {{"user", 1003}, {"case", "trial"}, {"subject", {1}}}, "subject"},
        {"/users/subject", {{"user", 1003}}, "subject"},
        {"/users/forbid", {{"user", {{"id", 1003}}}, {"forbidden", true}}, "user"},
        {"/users/forbid", {{"user", 1003}, {"forbidden", "yes"}}, "forbidden"},
        {"/clock", {{"advanceSeconds", "60"}}, "advanceSeconds"},
        {"/clock", {{"advanceSeconds", 18446744073709551615ULL}}, "advanceSeconds"},
        {"/faults/close", {{"code", 1006}, {"when", 1}}, "when"},
        {"/faults/close", {{"code", "1006"}}, "code"},
        {"/faults/close", {{"code", 1006}, {"user", nullptr}}, "user"},
        {"/faults/refuse", {{"count", -1}}, "count"},
        {"/faults/refuse", {{"count", 1e12}}, "count"},
        {"/faults/tts", {{"fail", 1}}, "fail"},
        {"/faults/download", {{"fault", nullptr}}, "fault"},
        {"/faults/feed", {{"fault", 2}}, "fault"},
        {"/faults/crash-intake", {{"status", 429}, {"count", "2"}}, "count"},
        {"/faults/crash-intake", {{"status", 429}, {"retryAfterSeconds", true}}, "retryAfterSeconds"},
        {"/updates/publish", {{"version", 3}}, "version"},
        {"/behaviour", {{"pingIntervalMs", 1e10}}, "pingIntervalMs"},
        {"/behaviour", {{"pongTimeoutMs", "0"}}, "pongTimeoutMs"},
        {"/revoke", {{"user", 10.5}}, "user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
        const HttpResult r = server().control("POST", QLatin1String(c.path), c.body);
        expectError(r, 400, "INVALID_FIELD");
        // The field name must appear in double quotes inside detail.
        EXPECT_NE(r.json().value("detail", std::string()).find('"' + std::string(c.field) + '"'),
                  std::string::npos)
            << r.body.toStdString();
    }
    // Nothing of it changed the service, which still answers.
    const auto state = server().control("GET", "/state").json();
    // After the refused calls, the clock is unmoved and the third user is still in the scheduled
    // case, so no call applied part of its change.
    EXPECT_EQ(state["clockOffsetMs"], 0);
    EXPECT_EQ(state["users"][2]["case"], "scheduled");
    // A count of 0 is accepted, while -1 and 1e12 fall outside the range.
    EXPECT_EQ(server().control("POST", "/faults/refuse", {{"count", 0}}).status, 200);
}

// The status a raw request's head gets without its body being sent (0: no answer in time).
int statusOfHead(const QSslConfiguration* tls, quint16 port, const QByteArray& head) {
    // A null tls sends the head over plain TCP, as the control port needs. Otherwise it goes over
    // TLS to localhost.
    QSslSocket socket;
    if (tls) {
        socket.setSslConfiguration(*tls);
        socket.connectToHostEncrypted(QStringLiteral("localhost"), port);
        if (!orvela::testing::waitUntil([&] { return socket.isEncrypted(); }))
            return 0;
    } else {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return 0;
    }
    // Only the head is written. The declared Content-Length is never followed by a body, so any
    // answer shows the service decided on the head alone.
    socket.write(head);
    QByteArray answer;
    orvela::testing::waitUntil([&] {
        answer += socket.readAll();
        return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
    });
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

TEST_F(DevServerHttpTest, WhatOneLocalClientCanMakeTheServiceKeepIsBounded) {
    // A service of its own, with small limits.
    TestServer limited([](DevServerOptions& options) {
        // This server has its own small limits, so its connections and files stay apart from the
        // shared server.
        options.maxConnections = 4;
        options.maxControlConnections = 2;
        options.crashReports.maxFiles = 3;
    });
    const QSslConfiguration tls = limited.trustingConfiguration();

    // Connections: those over the limit are closed as they come, and the service goes on.
    for (const auto& [port, limit, encrypted] :
         {std::tuple{limited->port(), 4, true}, std::tuple{limited->controlPort(), 2, false}}) {
        SCOPED_TRACE(port);
        // Four TLS connections to the main port, or two plain ones to the control port, are opened
        // and left idle.
        std::vector<std::unique_ptr<QSslSocket>> idle;
        const auto connect = [&] {
            auto socket = std::make_unique<QSslSocket>();
            socket->setSslConfiguration(tls);
            if (encrypted)
                socket->connectToHostEncrypted(QStringLiteral("localhost"), port);
            else
                socket->connectToHost(QHostAddress::LocalHost, port);
            return socket;
        };
        for (int i = 0; i < limit; ++i) {
            idle.push_back(connect());
            // Each connection must be fully up before the next is made, so the extra one is truly
            // over the limit.
            ASSERT_TRUE(orvela::testing::waitUntil([&] {
                return encrypted ? idle.back()->isEncrypted()
                                 : idle.back()->state() == QAbstractSocket::ConnectedState;
            }));
        }
        // The fifth connection on the main port, or the third on the control port, must be closed
        // by the service.
        auto extra = connect();
        EXPECT_TRUE(
            orvela::testing::waitUntil([&] { return extra->state() == QAbstractSocket::UnconnectedState; }));
        // Clearing the vector closes the idle sockets before the next port is tried.
        idle.clear();
    }
    // Both ports answer again once the idle connections are gone.
    EXPECT_EQ(limited.fetch("GET", "/terms/").status, 200);
    EXPECT_EQ(limited.control("GET", "/state").status, 200);

    // Bodies over the limit, or that their sender may not send, are refused on the head alone.
    const QByteArray host = "Host: localhost:" + QByteArray::number(limited->port()) + "\r\n";
    // A 104857600-byte (100 MiB) body declared to the control port is refused with 413.
    EXPECT_EQ(
        statusOfHead(nullptr, limited->controlPort(),
                     "POST /clock HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(limited->controlPort()) +
                         "\r\nAuthorization: " + limited->controlAuthorization() +
                         "\r\nContent-Type: application/json\r\nContent-Length: 104857600\r\n\r\n"),
        413);
    // A 33554432-byte upload with a bad signature is refused with 403 before any of its bytes are
    // sent.
    EXPECT_EQ(
        statusOfHead(&tls, limited->port(),
                     "PUT /storage/diagnostics/1/" + QByteArray(32, 'a') +
                         ".json?contentType=application%2Fjson&expires=9999999999&signature=00 HTTP/1.1\r\n" +
                         host + "Content-Type: application/json\r\nContent-Length: 33554432\r\n\r\n"),
        403);
    // A 20000000-byte envelope with the wrong key gets 401 on its head alone.
    EXPECT_EQ(statusOfHead(&tls, limited->port(),
                           "POST /api/1/envelope/ HTTP/1.1\r\n" + host +
                               "X-Sentry-Auth: Sentry sentry_key=other\r\nContent-Length: 20000000\r\n\r\n"),
              401);

    // Sign-in codes: five wrong ones lock the phone, even against the right code, for a while.
    const Headers json = {{"content-type", "application/json"}};
    const QByteArray phone = R"({"phone":"13912349999"})";
    ASSERT_EQ(limited.fetch("POST", "/api/auth/otc/", phone, json).status, 200);
    const std::string code = limited.control("GET", "/code?phone=13912349999").json()["code"];
    const auto login = [&](const std::string& guess) {
        return limited.fetch(
            "POST", "/api/auth/login/",
            QByteArray::fromStdString(
                nlohmann::json{{"type", "phone"}, {"phone", "13912349999"}, {"code", guess}}.dump()),
            json);
    };
    // The wrong guess always differs from the real code.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    // Four wrong codes are answered INVALID_CODE and the fifth gets 429. After that, even the
    // right code and a new code request are refused.
    for (int i = 0; i < 4; ++i) expectError(login(wrong), 400, "INVALID_CODE");
    expectError(login(wrong), 429, "TOO_MANY_ATTEMPTS");
    expectError(login(code), 429, "TOO_MANY_ATTEMPTS");
    expectError(limited.fetch("POST", "/api/auth/otc/", phone, json), 429, "TOO_MANY_ATTEMPTS");
    // Moving the service clock on by 16 minutes (960 seconds) ends the lock, and a freshly
    // requested code signs in.
    ASSERT_EQ(limited.control("POST", "/clock", {{"advanceSeconds", 16 * 60}}).status, 200);
    ASSERT_EQ(limited.fetch("POST", "/api/auth/otc/", phone, json).status, 200);
    const std::string fresh = limited.control("GET", "/code?phone=13912349999").json()["code"];
    EXPECT_EQ(login(fresh).status, 200);

    // Crash reports: the oldest go past the count, and anything past the age.
    QDir folder(limited->crashReportFolder());
    folder.mkpath(QStringLiteral("."));
    {
        // A file whose name puts it long in the past is placed in the folder before any upload.
        QFile old(folder.filePath(QStringLiteral("20000101-000000-000-000001.envelope")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("{}\n{\"type\":\"event\"}\n{}\n");
    }
    QStringList kept;
    // Five uploads, numbered 0 to 4 in their payload, are sent with maxFiles set to 3.
    for (int i = 0; i < 5; ++i) {
        const QByteArray envelope = "{}\n{\"type\":\"event\"}\n{\"n\":" + QByteArray::number(i) + "}\n";
        const HttpResult r = limited.fetch("POST", "/api/1/envelope/", envelope, kSentry);
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
    }
    const auto events = limited.control("GET", "/crash-reports").json()["events"];
    ASSERT_EQ(events.size(), 3u) << events.dump();
    // Only three remain, numbered 2, 3 and 4, so the two oldest uploads and the old file are gone.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(events[i]["event"]["n"], int(i) + 2);
}

TEST_F(DevServerHttpTest, BadRequestsGetClearAnswersAndTheServerCarriesOn) {
    // Unknown paths get 404, a wrong verb 405, a plain GET on the WebSocket path 426, and a 200
    // KiB body 413.
    expectError(server().fetch("GET", "/api/nowhere/"), 404, "NOT_FOUND");
    const HttpResult wrongMethod = server().fetch("PATCH", "/api/user/");
    expectError(wrongMethod, 405, "METHOD_NOT_ALLOWED");
    expectError(server().fetch("GET", "/api/auth/login/"), 405, "METHOD_NOT_ALLOWED");
    expectError(server().fetch("GET", "/ws/chat/"), 426, "UPGRADE_REQUIRED");
    expectError(
        server().fetch("POST", "/api/auth/login/", QByteArray(200 * 1024, 'x'), {{"content-type", kJson}}),
        413, "PAYLOAD_TOO_LARGE");

    // Raw requests that no polite client sends.
    const struct {
        QByteArray request;
        int status;
    } raw[] = {
        {"NONSENSE\r\n\r\n", 400},
        {"POST /api/auth/otc/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"POST /api/auth/otc/ HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX: " + QByteArray(20 * 1024, 'a') + "\r\n\r\n", 431},
    };
    for (const auto& c : raw) {
        SCOPED_TRACE(c.request.left(40).toStdString());
        QSslSocket socket;
        socket.setSslConfiguration(server().trustingConfiguration());
        socket.connectToHostEncrypted("localhost", server()->port());
        ASSERT_TRUE(orvela::testing::waitUntil([&] { return socket.isEncrypted(); }));
        socket.write(c.request);
        QByteArray answer;
        orvela::testing::waitUntil([&] {
            answer += socket.readAll();
            // Only the head of the answer is awaited, and the status is checked as its prefix.
            return answer.contains("\r\n\r\n");
        });
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(c.status)))
            << answer.left(60).toStdString();
    }
    // After all of these, the server still answers an ordinary request.
    EXPECT_EQ(server().fetch("GET", "/terms/").status, 200);
}

}  // namespace
}  // namespace orvela::devserver::testing
