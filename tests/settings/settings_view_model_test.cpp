/*
 * Tests the settings view models against a lesson service on loopback TLS and an in-process
 * account stack. The fixture's request handler builds the login user from its mutable fields each
 * time it is called, and answers account deletion with `deleteReply`, so each case sets those
 * fields before signing in. `RecordingHost` writes every alert and panel close into one ordered
 * event list and answers every alert from its `confirm` flag. Each test loops over its cases in
 * one fixture, so every iteration signs out and clears state before the next case starts.
 */
#include "app/settings/settings_view_model.h"

#include "app/account/api_client.h"
#include "app/shell/local_store.h"
#include "app/shell/logger.h"
#include "tests/account/account_stack.h"
#include "tests/bridges/fake_native.h"
#include "tests/support/memory_key_store.h"
#include "tests/support/test_support.h"
#include "tests/support/tls_test_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace orvela::settings {
namespace {

using engine::MethodResponse;
using shell::Preferences;
using testing::HttpReply;
using testing::HttpRequest;
using testing::run;
using testing::TlsTestServer;
using testing::waitUntil;
using Json = nlohmann::ordered_json;

// A default-constructed update configuration, shared by the fixture's `UpdateBridge`.
const bridges::UpdateConfiguration kUpdates{};

// Records what the models ask of their page and answers from a script.
class RecordingHost final : public SettingsPageHost {
public:
    // Logs "alert <title>" into the same list as closes, so a test can check whether an alert came
    // before or after the panel closed.
    QCoro::Task<bool> showAlert(const SettingsAlert& alert) override {
        events.push_back(QStringLiteral("alert ") + alert.title);
        alerts.push_back(alert);
        co_return confirm;
    }
    // The returned presenter captures `this`, so it relies on the host outliving it; the host is a
    // fixture member and outlives any model the test resets.
    AlertPresenter closePanel() override {
        events.push_back(QStringLiteral("close"));
        // What stays on screen answers alerts after the panel has gone.
        return [this](const SettingsAlert& alert) -> QCoro::Task<bool> {
            // The distinct prefix lets a test tell an alert shown after the close from one shown
            // on the page.
            events.push_back(QStringLiteral("alert over the classroom ") + alert.title);
            alerts.push_back(alert);
            co_return confirm;
        };
    }

    std::vector<QString> events;
    std::vector<SettingsAlert> alerts;
    // One answer for every alert, whether it comes through the page or through the presenter left
    // after close.
    bool confirm = true;
};

// A signed-in user 7 against a lesson service on loopback whose account deletion answers
// `deleteReply`.
class SettingsModelTest : public ::testing::Test {
protected:
    SettingsModelTest() {
        // The fields are read when the request arrives, so values assigned before `signIn` decide
        // the user that login returns.
        server.setHandler([this](const HttpRequest& r) {
            if (r.target == "/api/auth/login/") {
                // Id 7 matches `preferencesKey(7)` in the preference tests, and token "tok-7" is
                // the one the deletion test expects in the Authorization header.
                const Json user{{"id", 7},
                                {"avatarUrl", avatarUrl},
                                {"name", name},
                                {"phone", phone},
                                {"backgroundColor", "#336699"},
                                {"clientId", "c"},
                                {"token", "tok-7"},
                                {"isBound", false},
                                {"isTrialOver", false},
                                {"lessonCount", 1},
                                {"rankTitle", nullptr}};
                return HttpReply{200, "application/json", QByteArray::fromStdString(user.dump())};
            }
            if (r.method == "DELETE" && r.target == "/api/user/")
                return deleteReply;
            // Any other path or method is answered with 404.
            return HttpReply{404, {}, {}};
        });
    }

    void signIn() {
        stack.signIn(
            account::LoginCredentials::phone(QStringLiteral("13800000007"), QStringLiteral("123456")));
    }

    // Writes raw text under user 7's preferences key, bypassing the preferences layer, so even
    // unparsable content can be seeded; the ASSERT only leaves this helper, not the calling test.
    void store(const QString& text) {
        ASSERT_TRUE(
            run(stack.localStore.write(shell::preferencesKey(7), shell::LocalStore::Value(text))).isOk());
    }

    // Blocks until the model reports it has loaded; EXPECT rather than ASSERT means a timed-out
    // model is still returned and checked.
    std::unique_ptr<SettingsViewModel> makeModel() {
        auto model = std::make_unique<SettingsViewModel>(stack.auth, stack.preferences, updates, host);
        EXPECT_TRUE(waitUntil([&] { return model->loaded(); }));
        return model;
    }

    QTemporaryDir dir;
    TlsTestServer server;
    Json avatarUrl = nullptr;
    Json name = "小明";
    Json phone = "13800000007";
    HttpReply deleteReply{204, {}, {}};
    shell::NoCrashReporter crashReporter;
    // Members are built in declaration order, so `dir` and `server` must come before `stack`, and
    // `stack` before `accounts`.
    testing::AccountStack stack{dir.path(), server.baseUrl(), TlsTestServer::clientTls(), crashReporter};
    account::AccountRepository accounts{stack.api};
    testing::FakeNative native;
    bridges::UpdateBridge updates{native.appMessenger(), kUpdates};
    RecordingHost host;
};

TEST_F(SettingsModelTest, PreferenceUpdatesShowAtOnceAndAreSavedOnlyWhenLoaded) {
    struct Case {
        const char* what;
        bool signedIn;
        std::optional<QString> stored;
        std::optional<Preferences> loaded;
        std::optional<Preferences> afterUpdate;  // after the switch on and key 'a'
    };
    const Case cases[] = {
        {"nothing stored", true, std::nullopt, Preferences{}, Preferences{true, 'a', false}},
        {"a stored record", true,
         QStringLiteral(R"({"physicalPttEnabled":false,"boardPressureEnabled":true})"),
         Preferences{false, 32, true}, Preferences{true, 'a', true}},
        {"unreadable text", true, QStringLiteral("{broken"), std::nullopt, std::nullopt},
        {"signed out", false, std::nullopt, std::nullopt, std::nullopt},
    };
    // Case "a stored record" traces as follows: the stored JSON loads as {false, 32, true};
    // turning the switch on gives {true, 32, true}; setting key 'a' then gives {true, 'a', true}.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.signedIn)
            signIn();
        if (c.stored)
            store(*c.stored);
        const auto model = makeModel();
        // Unreadable text and a signed-out stack both load as no preferences at all.
        EXPECT_EQ(model->preferences.value(), c.loaded);

        std::vector<std::optional<Preferences>> seen;
        QObject::connect(&model->preferences, &core::ValueNotifier::changed,
                         [&] { seen.push_back(model->preferences.value()); });
        QCoro::Task<> saving = model->updatePreferences({.physicalPttEnabled = true});
        // Observers see the copy before it is saved.
        if (c.loaded) {
            // `copyWith(true)` is the loaded value with only the switch turned on, so exactly one
            // change is published per update.
            EXPECT_EQ(seen, (std::vector<std::optional<Preferences>>{c.loaded->copyWith(true)}));
        }
        run(std::move(saving));
        // The second update changes only the key and keeps the switch set by the first update, so
        // partial updates merge into the current value.
        run(model->updatePreferences({.pttKeyboardKeyId = 'a'}));
        EXPECT_EQ(model->preferences.value(), c.afterUpdate);
        // Reloading through the preferences service shows the value was written, not only
        // published.
        const Result<Preferences> reloaded = run(stack.preferences.load(7));
        if (c.afterUpdate) {
            EXPECT_EQ(reloaded.value(), *c.afterUpdate);
            // Resetting puts the key back to 32, the same key that the stored record without a key
            // loaded with.
            run(model->resetPttKey());
            EXPECT_EQ(run(stack.preferences.load(7)).value().pttKeyboardKeyId, 32);
        } else if (c.stored) {
            // Nothing was written over what was there.
            EXPECT_EQ(run(stack.localStore.read<QString>(shell::preferencesKey(7))).value(), c.stored);
        } else {
            EXPECT_EQ(run(stack.localStore.read<QString>(shell::preferencesKey(7))).value(), std::nullopt);
        }
        // Signed-out cases never signed in, so logging out is skipped for them.
        if (stack.auth.currentUser()) {
            ASSERT_TRUE(run(stack.auth.logout()).isOk());
        }
        // Writing nothing under the key clears it, so the next case starts with no stored record.
        ASSERT_TRUE(run(stack.localStore.write(shell::preferencesKey(7), std::nullopt)).isOk());
    }
}

TEST_F(SettingsModelTest, HeaderTextsAndFallbacks) {
    struct Case {
        Json avatarUrl, name, phone;
        std::optional<QString> shownAvatar;
        QString shownName, shownPhone;
    };
    // An empty or null avatar gives no avatar; an empty or whitespace-only name, and an empty or
    // null phone, fall back to fixed texts.
    const Case cases[] = {
        {"https://cdn.example/a.png", "小明", "13800000007", QStringLiteral("https://cdn.example/a.png"),
         QStringLiteral("小明"), QStringLiteral("13800000007")},
        {"", "", nullptr, std::nullopt, QStringLiteral("无姓名"), QStringLiteral("未绑定手机号")},
        {nullptr, "小红", "", std::nullopt, QStringLiteral("小红"), QStringLiteral("未绑定手机号")},
        {nullptr, "   ", "", std::nullopt, QStringLiteral("无姓名"), QStringLiteral("未绑定手机号")},
    };
    for (const Case& c : cases) {
        // Assigned before signing in because the login handler reads them at request time.
        avatarUrl = c.avatarUrl;
        name = c.name;
        phone = c.phone;
        signIn();
        const auto model = makeModel();
        EXPECT_EQ(model->avatarUrl(), c.shownAvatar);
        EXPECT_EQ(model->displayName(), c.shownName);
        EXPECT_EQ(model->displayPhone(), c.shownPhone);
        ASSERT_TRUE(run(stack.auth.logout()).isOk());
    }
}

TEST_F(SettingsModelTest, UpdateCheckIgnoresASecondPressAndAFailureGivesWayToASuccess) {
    // Returning nothing holds each call, so the test decides when it is answered and can press
    // again while a check is still running.
    native.handle("relivo", [](const codec::MethodCall&) -> std::optional<MethodResponse> {
        return std::nullopt;  // held until the test answers
    });
    signIn();
    const auto model = makeModel();
    EXPECT_FALSE(model->updateFailed());

    struct Step {
        MethodResponse answer;
        bool failed;
    };
    const Step steps[] = {
        {MethodResponse::error("network_error", std::string("offline")), true},
        {MethodResponse::success(codec::EncodableValue(false)), false},
        {MethodResponse::error("service_error"), true},
    };
    for (const Step& step : steps) {
        QCoro::Task<> first = model->checkUpdate.run();
        // A press while a check runs completes at once without calling native; the final list of
        // three calls for three steps confirms this.
        QCoro::Task<> second = model->checkUpdate.run();  // while the first runs: nothing
        run(std::move(second));
        EXPECT_TRUE(model->checkUpdate.running());
        // Even after the previous step failed, the flag reads false while a new check runs, so
        // starting a check clears an earlier failure.
        EXPECT_FALSE(model->updateFailed());
        // Waits until the call has reached native, because releasing earlier would answer nothing.
        ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
        native.releaseHeld(step.answer);
        run(std::move(first));
        // An error answers with failure whether or not it carries a message; a success clears it.
        EXPECT_EQ(model->updateFailed(), step.failed);
    }
    EXPECT_EQ(native.methods("relivo"),
              (std::vector<std::string>{"checkForUpdate", "checkForUpdate", "checkForUpdate"}));
}

TEST_F(SettingsModelTest, SignOutClosesThePanelFirstAndAsksOverTheClassroom) {
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        signIn();
        host.events.clear();
        host.confirm = confirm;
        auto model = makeModel();
        // The task is started before the model is destroyed; it must keep going after that and
        // show its alert through the presenter from `closePanel`.
        QCoro::Task<> signingOut = model->signOut();
        model.reset();  // closing the panel discards the page and its model
        run(std::move(signingOut));
        EXPECT_EQ(host.events,
                  (std::vector<QString>{QStringLiteral("close"),
                                        QStringLiteral("alert over the classroom 确认退出登录？")}));
        EXPECT_EQ(host.alerts.back(), (SettingsAlert{.title = QStringLiteral("确认退出登录？"),
                                                     .cancelText = QStringLiteral("取消"),
                                                     .confirmText = QStringLiteral("退出登录"),
                                                     .destructive = true}));
        // Cancelling leaves the user signed in, and confirming signs the user out.
        EXPECT_EQ(stack.auth.currentUser().has_value(), !confirm);
        if (confirm) {
            EXPECT_EQ(stack.auth.takeLogoutReason(), account::LogoutReason::userInitiated);
        }
    }
}

TEST_F(SettingsModelTest, AccountDeletionAgainstTheService) {
    struct Case {
        const char* what;
        bool confirm;
        HttpReply reply;
        std::vector<QString> events;
        int deleteRequests;
        bool signedInAfter;
        bool buttonAfter;
    };
    const QString confirmTitle = QStringLiteral("确认删除账户？");
    // A cancel sends no DELETE and keeps the button. A 204 closes the panel and signs the user
    // out. A 500 or a 401 shows the failure alert, keeps the user signed in and still hides the
    // button.
    const std::vector<Case> cases = {
        {"cancelled",
         false,
         HttpReply{204, {}, {}},
         {QStringLiteral("alert ") + confirmTitle},
         0,
         true,
         true},
        {"deleted",
         true,
         HttpReply{204, {}, {}},
         {QStringLiteral("alert ") + confirmTitle, QStringLiteral("close")},
         1,
         false,
         false},
        {"refused",
         true,
         HttpReply{500, "application/json", R"({"detail":"boom"})"},
         {QStringLiteral("alert ") + confirmTitle, QStringLiteral("alert 删除失败")},
         1,
         true,
         false},
        {"unauthorised",
         true,
         HttpReply{401, "application/json", R"({"detail":"Invalid token."})"},
         {QStringLiteral("alert ") + confirmTitle, QStringLiteral("alert 删除失败")},
         1,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        signIn();
        host.events.clear();
        host.confirm = c.confirm;
        deleteReply = c.reply;
        // Only requests after this index belong to the current case.
        const qsizetype before = server.requests().size();
        AccountDeletionViewModel model(accounts, stack.auth, host);
        EXPECT_TRUE(model.buttonShown());
        run(model.requestDeletion());
        EXPECT_EQ(host.events, c.events);
        int deletes = 0;
        for (qsizetype i = before; i < server.requests().size(); ++i) {
            const HttpRequest& r = server.requests()[i];
            if (r.method == "DELETE" && r.target == "/api/user/") {
                ++deletes;
                EXPECT_EQ(r.header("authorization"), "Token tok-7");
            }
        }
        EXPECT_EQ(deletes, c.deleteRequests);
        EXPECT_EQ(stack.auth.currentUser().has_value(), c.signedInAfter);
        EXPECT_EQ(model.buttonShown(), c.buttonAfter);
        if (!c.signedInAfter) {
            EXPECT_EQ(stack.auth.takeLogoutReason(), account::LogoutReason::userInitiated);
        } else {
            // Cases that stay signed in log out here, so the next case's `signIn` starts from a
            // signed-out stack.
            ASSERT_TRUE(run(stack.auth.logout()).isOk());
        }
    }
    // The last case ("unauthorised") leaves this alert, which has no cancel or confirm text and is
    // not destructive.
    EXPECT_EQ(host.alerts.back(), (SettingsAlert{.title = QStringLiteral("删除失败"),
                                                 .content = QStringLiteral("账户删除失败，请稍后重试。")}));
}

}  // namespace
}  // namespace orvela::settings
