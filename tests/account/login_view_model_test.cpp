/*
 * Checks the login view model and the form validators with no page at all. The model talks to a
 * real AuthRepository, ApiClient and local store, backed by a TLS test server whose replies each
 * test scripts through otcReply, loginReply and accepted. A RecordingHost stands in for the page:
 * it records alerts, answers consent and confirmations from fields, and counts closes. A fake
 * clock, now, drives the code countdown. Each test runs the model's tasks to completion with
 * run(), then inspects the host, the server's request log and the stored saved accounts.
 */
#include "app/account/login_view_model.h"

#include "app/account/api_client.h"
#include "app/bridges/huawei_types.h"
#include "app/shell/local_store.h"
#include "tests/account/account_test_fixtures.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/test_support.h"
#include "tests/support/tls_test_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace orvela::account {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpRequest;
using testing::run;
using testing::TlsTestServer;
using Json = nlohmann::ordered_json;

// Records what the model asks of its page and answers from a script.
class RecordingHost final : public LoginPageHost {
public:
    // Records every alert and answers confirmAlerts. Removal confirmations depend on this answer,
    // while plain error alerts ignore it.
    QCoro::Task<bool> showAlert(const LoginAlert& alert) override {
        alerts.push_back(alert);
        co_return confirmAlerts;
    }
    // Counts each consent prompt and answers consentAnswer. Both false and an empty optional are
    // tested as a refusal.
    QCoro::Task<std::optional<bool>> askConsent() override {
        ++consentAsked;
        co_return consentAnswer;
    }
    // Counted once per successful sign-in that closes the page.
    void closeSignedIn() override { ++closed; }
    void clearFocus() override {}

    std::vector<LoginAlert> alerts;
    bool confirmAlerts = true;
    std::optional<bool> consentAnswer = true;
    int consentAsked = 0;
    int closed = 0;
};

using test::userBody;

// A lesson service whose answers each test sets: sign-in as user N from phone 1380000000N,
// GET /user/ for the tokens in `accepted`.
class LoginViewModelTest : public ::testing::Test {
protected:
    LoginViewModelTest() {
        // The handler reads the fixture's fields on each request, so a test can change replies
        // between steps.
        server.setHandler([this](const HttpRequest& r) {
            if (r.target == "/api/auth/otc/")
                return otcReply;
            if (r.target == "/api/auth/login/") {
                // A scripted login reply, when set, overrides the per-phone users for every
                // sign-in.
                if (loginReply)
                    return *loginReply;
                const Json body = Json::parse(r.body.toStdString());
                const std::int64_t id =
                    QString::fromStdString(body["phone"].get<std::string>()).right(1).toLongLong();
                return HttpReply{
                    200, "application/json",
                    userBody(id, QStringLiteral("用户%1").arg(id), QStringLiteral("tok-%1").arg(id))};
            }
            if (r.target == "/api/user/") {
                // The token is taken as the Authorization header after its first six bytes, and
                // the user id as its last character, so tok-1 answers as user 1. Tokens not in
                // accepted get a 401.
                const QByteArray auth = r.header("authorization");
                if (!accepted.contains(auth.mid(6)))
                    return HttpReply{401, "application/json", R"({"detail":"Invalid token."})"};
                return HttpReply{200, "application/json",
                                 userBody(auth.right(1).toLongLong(),
                                          QStringLiteral("用户%1").arg(auth.right(1).toLongLong()),
                                          QString::fromLatin1(auth.mid(6)))};
            }
            // Any other target is a 404 with no body.
            return HttpReply{404, {}, {}};
        });
    }

    // Counts the requests the server has recorded for one target across the whole test.
    [[nodiscard]] int requestsTo(const QByteArray& target) const {
        int count = 0;
        for (const HttpRequest& r : server.requests()) count += r.target == target ? 1 : 0;
        return count;
    }

    // Reads the saved accounts back from the store through the repository. This shows what
    // persists, apart from the model's in-memory list.
    QList<std::int64_t> storedSavedIds() {
        QList<std::int64_t> ids;
        // Named: the list must outlive the loop, not die with the temporary result.
        const Result<QList<AuthUser>> saved = run(repository.loadSavedUsers());
        for (const AuthUser& u : saved.value()) ids << u.id;
        return ids;
    }

    QTemporaryDir dir;
    TlsTestServer server;
    // The code request succeeds with an empty object unless a test replaces it.
    HttpReply otcReply{200, "application/json", "{}"};
    // Empty means sign-in answers per phone as user N.
    std::optional<HttpReply> loginReply;
    // Removing a token makes GET /api/user/ reject that saved account with a 401.
    QSet<QByteArray> accepted{"tok-1", "tok-2"};
    std::shared_ptr<testing::MemoryKeyStore::State> keys = std::make_shared<testing::MemoryKeyStore::State>();
    shell::LocalStore store{
        std::make_shared<shell::CredentialProtector>(std::make_unique<testing::MemoryKeyStore>(keys)),
        dir.filePath(QStringLiteral("data/local_store.json"))};
    ApiClient api{QStringLiteral("/api"), server.baseUrl(), ApiClient::defaultHttpClientFactory(),
                  TlsTestServer::clientTls()};
    shell::NoCrashReporter crashReporter;
    AuthRepository repository{api, store, crashReporter};
    // Starts at the clock's epoch, so a code requested before any change counts down from there.
    std::chrono::steady_clock::time_point now{};
    // What the model's Huawei authorizer returns on each call.
    Result<bridges::HuaweiAuthorization> huaweiAnswer =
        Result<bridges::HuaweiAuthorization>::ok(bridges::HuaweiAuthorization{});
    RecordingHost host;
    // Declared last, so it is built after the repository, host and clock it refers to, and
    // destroyed before them.
    LoginViewModel model{
        repository, [this]() -> QCoro::Task<Result<bridges::HuaweiAuthorization>> { co_return huaweiAnswer; },
        host,
        [this] {
            return now;
        }};
};

TEST(LoginValidation, FollowsTheFormRules) {
    // One input checked against all three validators, with the expected answer for each.
    struct Case {
        const char* text;
        bool phone, code, password;
    };
    // Phone: eleven digits starting with 1, outer spaces trimmed, inner spaces rejected. Code:
    // exactly six digits, trimmed. Password: 8 to 32 characters of any kind, so an eleven-digit
    // phone passes, while the 7-character and 33-character cases fail. Empty fails all three.
    const Case cases[] = {
        {"13800000000", true, false, true},
        {" 13800000000 ", true, false, true},
        {"03800000000", false, false, true},
        {"1380000000", false, false, true},
        {"138000000001", false, false, true},
        {"1380000000a", false, false, true},
        {"138 0000 0000", false, false, true},
        {"", false, false, false},
        {"123456", false, true, false},
        {" 123456 ", false, true, false},
        {"12345", false, false, false},
        {"12345a", false, false, false},
        {"abcdefg", false, false, false},
        {"abcdefgh", false, false, true},
        {"abcdefghijklmnopqrstuvwxyz123456", false, false, true},
        {"abcdefghijklmnopqrstuvwxyz1234567", false, false, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(isValidPhone(text), c.phone) << c.text;
        EXPECT_EQ(isValidCode(text), c.code) << c.text;
        EXPECT_EQ(isValidPassword(text), c.password) << c.text;
    }
}

TEST_F(LoginViewModelTest, CodeButtonCountsDownAndReturnsAfterSixtySeconds) {
    model.setPhone(QStringLiteral("13800000001"));
    EXPECT_TRUE(model.codeButtonEnabled());
    // The request is made at the clock's epoch, which is where the countdown starts.
    run(model.requestCode());
    EXPECT_EQ(requestsTo("/api/auth/otc/"), 1);
    struct Step {
        std::chrono::milliseconds after;
        const char* label;
        bool enabled;
    };
    // The label shows the remaining seconds rounded down, and the button stays disabled until a
    // full minute has passed. At 1 ms, 59999 ms remain and show as 59s; at 59000 ms, 1000 remain
    // and show as 1s; from 59001 to 59999 ms it shows 0s. At 60000 ms the label is back and the
    // button is enabled.
    for (const Step& step :
         {Step{1ms, "59s", false}, Step{59'000ms, "1s", false}, Step{59'001ms, "0s", false},
          Step{59'999ms, "0s", false}, Step{60'000ms, "获取验证码", true}}) {
        now = std::chrono::steady_clock::time_point{} + step.after;
        EXPECT_EQ(model.codeButtonText(), QString::fromUtf8(step.label)) << step.after.count();
        EXPECT_EQ(model.codeButtonEnabled(), step.enabled) << step.after.count();
    }
}

TEST_F(LoginViewModelTest, CodeRequestsThatCannotGoShowTheirAlert) {
    // Ten digits with a leading 0: format alert, no request.
    model.setPhone(QStringLiteral("0380000000"));
    run(model.requestCode());
    model.setPhone(QStringLiteral("13800000001"));
    run(model.requestCode());
    // Ten seconds into the sixty-second countdown, another request only raises the too-frequent
    // alert. The server still sees a single code request.
    now += 10s;
    run(model.requestCode());  // still counting down
    ASSERT_EQ(host.alerts.size(), 2u);
    EXPECT_EQ(host.alerts[0], LoginAlert{.title = QStringLiteral("手机号格式错误")});
    EXPECT_EQ(host.alerts[1], LoginAlert{.title = QStringLiteral("验证码获取过于频繁")});
    EXPECT_EQ(requestsTo("/api/auth/otc/"), 1);
}

TEST_F(LoginViewModelTest, FailedCodeRequestReadiesTheButtonAtOnce) {
    struct Case {
        HttpReply reply;
        QString content;
    };
    const Case cases[] = {
        {{429, "application/json", R"({"detail":"请求过于频繁"})"}, QStringLiteral("请求过于频繁")},
        {{500, "text/html", "<html>oops</html>"}, QString()},
    };
    // The same model is reused for both cases. Each failure re-enables the button at once, which
    // is what lets the second case send at all.
    for (const Case& c : cases) {
        host.alerts.clear();
        otcReply = c.reply;
        model.setPhone(QStringLiteral("13800000001"));
        run(model.requestCode());
        EXPECT_EQ(model.codeButtonText(), QStringLiteral("获取验证码"));
        EXPECT_TRUE(model.codeButtonEnabled());
        ASSERT_EQ(host.alerts.size(), 1u);
        EXPECT_EQ(host.alerts[0].title, QStringLiteral("发送验证码失败"));
        // A JSON detail becomes the alert's content. The HTML error has none, so only non-empty
        // fallback text is required.
        if (!c.content.isEmpty())
            EXPECT_EQ(host.alerts[0].content, c.content);
        else
            EXPECT_TRUE(host.alerts[0].content && !host.alerts[0].content->isEmpty());
    }
}

TEST_F(LoginViewModelTest, NetworkFailureReadsAsTheNetworkText) {
    // Port 1 on the loopback address, used as a service that cannot be reached. This model has no
    // Huawei authorizer.
    ApiClient unreachable{QStringLiteral("/api"), QUrl(QStringLiteral("https://127.0.0.1:1")),
                          ApiClient::defaultHttpClientFactory(), TlsTestServer::clientTls()};
    AuthRepository offline{unreachable, store, crashReporter};
    LoginViewModel offlineModel{offline, {}, host, [this] {
                                    return now;
                                }};
    offlineModel.setPhone(QStringLiteral("13800000001"));
    run(offlineModel.requestCode());
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0].content, QStringLiteral("网络请求失败，请检查网络链接"));
}

TEST_F(LoginViewModelTest, SwitchingModeClearsBothSecretsAndKeepsThePhone) {
    model.setPhone(QStringLiteral("13800000001"));
    model.setCode(QStringLiteral("123456"));
    // Each mode switch clears both the code and the password, while the phone is kept.
    model.toggleMode();
    EXPECT_FALSE(model.codeMode());
    model.setPassword(QStringLiteral("secret-password"));
    model.toggleMode();
    EXPECT_TRUE(model.codeMode());
    EXPECT_EQ(model.phone(), QStringLiteral("13800000001"));
    EXPECT_TRUE(model.code().isEmpty());
    EXPECT_TRUE(model.password().isEmpty());
}

TEST_F(LoginViewModelTest, LoginButtonFollowsTheFormAndTheBusyRule) {
    model.setPhone(QStringLiteral("13800000001"));
    model.toggleMode();
    model.setPassword(QStringLiteral("1234567"));
    EXPECT_FALSE(model.loginButtonEnabled());
    model.setPassword(QStringLiteral("12345678"));
    EXPECT_TRUE(model.loginButtonEnabled());
    EXPECT_EQ(model.loginButtonText(), QStringLiteral("登录"));
    bool sawBusy = false;
    // Checks every change notification made while busy: the label must read 登录中... and the button
    // must be disabled. sawBusy proves at least one such notification happened.
    QObject::connect(&model, &LoginViewModel::changed, [&] {
        if (model.busy()) {
            sawBusy = true;
            EXPECT_EQ(model.loginButtonText(), QStringLiteral("登录中..."));
            EXPECT_FALSE(model.loginButtonEnabled());
        }
    });
    // Consent is already given, so submit goes straight to sign-in without asking.
    model.setConsentGiven(true);
    run(model.submit());
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(host.closed, 1);
}

TEST_F(LoginViewModelTest, ConsentDeclinedSendsNothingAndAcceptedGoesOnInTheSamePress) {
    model.setPhone(QStringLiteral("13800000001"));
    model.setCode(QStringLiteral("123456"));
    // A refusal and a dismissed prompt, given as an empty optional, both leave consent off and
    // send nothing.
    for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        host.consentAnswer = answer;
        run(model.submit());
        EXPECT_FALSE(model.consentGiven());
        EXPECT_EQ(requestsTo("/api/auth/login/"), 0);
    }
    host.consentAnswer = true;
    // Accepting in the prompt sets consent and signs in within the same submit. consentAsked ends
    // at 3, one prompt for each of the three presses.
    run(model.submit());
    EXPECT_TRUE(model.consentGiven());
    EXPECT_EQ(requestsTo("/api/auth/login/"), 1);
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(host.consentAsked, 3);
}

TEST_F(LoginViewModelTest, IncompleteFormAndFailedSignInAlert) {
    model.setConsentGiven(true);
    model.setPhone(QStringLiteral("13800000001"));
    // A phone without a code gives the incomplete-form alert.
    run(model.submit());
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0], LoginAlert{.title = QStringLiteral("请完善登录信息")});

    // A rejected sign-in shows the server's detail as content, clears the code and leaves the page
    // open.
    loginReply = HttpReply{400, "application/json", R"({"detail":"验证码错误"})"};
    model.setCode(QStringLiteral("123456"));
    run(model.submit());
    ASSERT_EQ(host.alerts.size(), 2u);
    EXPECT_EQ(host.alerts[1],
              (LoginAlert{.title = QStringLiteral("登录失败"), .content = QStringLiteral("验证码错误")}));
    EXPECT_TRUE(model.code().isEmpty());
    EXPECT_EQ(host.closed, 0);
}

TEST_F(LoginViewModelTest, SavedAccountRejectedWithUnauthorisedIsForgotten) {
    model.setConsentGiven(true);
    // Two sign-ins save users 1 and 2 and close the host twice.
    for (const char* phone : {"13800000001", "13800000002"}) {
        model.setPhone(QString::fromLatin1(phone));
        model.setCode(QStringLiteral("123456"));
        run(model.submit());
    }
    run(model.loadSavedUsers());
    ASSERT_EQ(model.savedUsers.value().size(), 2);
    accepted.remove("tok-1");
    // User 1's token is no longer accepted, so quick sign-in gets a 401. That account is removed
    // from the model's list and from the store, and a session-expired alert is shown.
    run(model.quickSignIn(model.savedUsers.value()[0]));
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0], (LoginAlert{.title = QStringLiteral("登录失败"),
                                          .content = QStringLiteral("登录信息失效，请重新登录")}));
    ASSERT_EQ(model.savedUsers.value().size(), 1);
    EXPECT_EQ(model.savedUsers.value()[0].id, 2);
    EXPECT_EQ(storedSavedIds(), QList<std::int64_t>{2});

    // User 2 still signs in, which makes the third close after the two form sign-ins.
    run(model.quickSignIn(model.savedUsers.value()[0]));
    EXPECT_EQ(host.closed, 3);
}

TEST_F(LoginViewModelTest, RemovingASavedAccountAsksFirst) {
    model.setConsentGiven(true);
    model.setPhone(QStringLiteral("13800000001"));
    model.setCode(QStringLiteral("123456"));
    run(model.submit());
    run(model.loadSavedUsers());
    const AuthUser user = model.savedUsers.value()[0];

    // A declined confirmation keeps the account. The second attempt removes it from both the list
    // and the store, and both attempts raise the same destructive confirmation naming the user.
    host.confirmAlerts = false;
    run(model.removeAccount(user));
    EXPECT_EQ(model.savedUsers.value().size(), 1);
    host.confirmAlerts = true;
    run(model.removeAccount(user));
    EXPECT_TRUE(model.savedUsers.value().isEmpty());
    EXPECT_TRUE(storedSavedIds().isEmpty());
    ASSERT_EQ(host.alerts.size(), 2u);
    EXPECT_EQ(host.alerts[0], (LoginAlert{.title = QStringLiteral("删除登录信息"),
                                          .content = QStringLiteral("确定要删除 用户1 的登录信息吗？"),
                                          .cancelText = QStringLiteral("取消"),
                                          .destructive = true}));
}

TEST_F(LoginViewModelTest, ResultsAfterThePageClosedShowNothing) {
    model.setConsentGiven(true);
    model.setPhone(QStringLiteral("13800000001"));
    model.setCode(QStringLiteral("123456"));
    // The submit task is created before detach() and run after it. A success then must not close
    // the host, and a later failure must not raise an alert.
    auto signingIn = model.submit();
    model.detach();
    run(std::move(signingIn));
    loginReply = HttpReply{500, "application/json", "{}"};
    auto failing = model.submit();
    run(std::move(failing));
    EXPECT_EQ(host.closed, 0);
    EXPECT_TRUE(host.alerts.empty());
}

TEST_F(LoginViewModelTest, HuaweiSignInResults) {
    using bridges::LoginWithHuaweiErrorCode;
    // A user cancel is not an error: the result is ok(false).
    huaweiAnswer =
        Result<bridges::HuaweiAuthorization>::error(std::make_shared<bridges::LoginWithHuaweiException>(
            LoginWithHuaweiErrorCode::userCancel, QStringLiteral("x")));
    Result<bool> cancelled = run(model.signInWithHuawei());
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled.value());

    huaweiAnswer =
        Result<bridges::HuaweiAuthorization>::error(std::make_shared<bridges::LoginWithHuaweiException>(
            LoginWithHuaweiErrorCode::networkError, QStringLiteral("no route")));
    Result<bool> failed = run(model.signInWithHuawei());
    // Other Huawei errors come back as the error itself, formatted as enum name, code and message.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error()->toString(), QStringLiteral("LoginWithHuaweiErrorCode.networkError: no route"));

    loginReply =
        HttpReply{200, "application/json", userBody(7, QStringLiteral("用户7"), QStringLiteral("tok-7"))};
    // A successful authorization signs in through the service's login endpoint as user 7. The
    // single login request shows that the two failed attempts never reached it.
    huaweiAnswer = Result<bridges::HuaweiAuthorization>::ok({.authorizationCode = QStringLiteral("ac"),
                                                             .idToken = QStringLiteral("id"),
                                                             .openId = QStringLiteral("o"),
                                                             .unionId = QStringLiteral("u")});
    Result<bool> signedIn = run(model.signInWithHuawei());
    ASSERT_TRUE(signedIn);
    EXPECT_TRUE(signedIn.value());
    EXPECT_EQ(repository.currentUser()->id, 7);
    EXPECT_EQ(requestsTo("/api/auth/login/"), 1);
}

}  // namespace
}  // namespace orvela::account
