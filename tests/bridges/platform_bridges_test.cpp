/*
 * Drives the permission, update and sign-in bridges against FakeNative, which plays the native end
 * of each channel. Each test scripts the native replies and runs the bridge's asynchronous call to
 * completion with run. It then checks the Result, as a value or as error text, and the exact
 * encoded bytes of the calls that reached native. The update bridge tests reset its process-wide
 * initialised flag around each case. The logging tests capture logger output through ScopedLogSink
 * for the life of a block.
 */
#include "app/bridges/method_channel_result.h"
#include "app/bridges/permission_bridge.h"
#include "app/bridges/sign_in_channels.h"
#include "app/bridges/update_bridge.h"
#include "app/shell/logger.h"
#include "tests/bridges/fake_native.h"
#include "tests/support/scoped_log_sink.h"
#include "tests/support/test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvela::bridges {
namespace {

using codec::EncodableList;
using codec::EncodableMap;
using codec::EncodableValue;
using engine::MethodResponse;
using orvela::testing::FakeNative;
using orvela::testing::run;

template <class T>
QString errorText(const Result<T>& r) {
    // Empty text for a successful result, otherwise the error's toString, so one comparison covers
    // both outcomes.
    return r ? QString() : r.error()->toString();
}

// --- permora ---

TEST(PermissionBridge, StatusCodesAndUnknownCodes) {
    FakeNative native;
    // Status code 3 reads as PermissionStatus::limited; it is later set to 42, which no status
    // has.
    std::int64_t answer = 3;
    native.handle("permora", [&](const codec::MethodCall&) { return MethodResponse::success(answer); });
    PermissionBridge bridge(native.appMessenger());
    EXPECT_EQ(run(bridge.checkMicrophoneStatus()).value(), PermissionStatus::limited);
    // The check sends the microphone as permission code 7 under the key permission.
    EXPECT_EQ(native.calls()[0].bytes, codec::StandardMethodCodec::encodeMethodCall(
                                           {"checkPermissionStatus", EncodableMap{{"permission", 7}}}));
    answer = 42;
    // A status code with no member surfaces as a StateError, not a PermissionError.
    EXPECT_EQ(errorText(run(bridge.checkMicrophoneStatus())), QStringLiteral("Bad state: No element"));
}

TEST(PermissionBridge, RequestReplyWithoutTheMicrophoneIsPermanentlyDenied) {
    FakeNative native;
    // Captured by reference, so reassigning reply changes what the next call receives.
    EncodableMap reply;
    native.handle("permora", [&](const codec::MethodCall&) { return MethodResponse::success(reply); });
    PermissionBridge bridge(native.appMessenger());
    // A reply map without a microphone entry counts as permanentlyDenied; the request sends a list
    // holding only code 7.
    EXPECT_EQ(run(bridge.requestMicrophone()).value(), PermissionStatus::permanentlyDenied);
    EXPECT_EQ(native.calls()[0].bytes,
              codec::StandardMethodCodec::encodeMethodCall(
                  {"requestPermissions", EncodableMap{{"permissions", EncodableList{7}}}}));
    // The reply keys each status by the permission code written as a string, so "7" with 1 reads
    // as granted.
    reply = EncodableMap{{"7", 1}};
    EXPECT_EQ(run(bridge.requestMicrophone()).value(), PermissionStatus::granted);
}

TEST(PermissionBridge, NativeErrorsBecomePermissionErrors) {
    FakeNative native;
    // The errors carry only a code, so the message and details parts of the PermissionError text
    // both print null.
    native.handle("permora", [](const codec::MethodCall& call) {
        if (call.method == "openAppSettings")
            return MethodResponse::error("NO_SETTINGS");
        return MethodResponse::error("BUSY");
    });
    PermissionBridge bridge(native.appMessenger());
    EXPECT_EQ(errorText(run(bridge.checkMicrophoneStatus())),
              QStringLiteral("PermissionError: BUSY, null, null"));
    EXPECT_EQ(errorText(run(bridge.requestMicrophone())),
              QStringLiteral("PermissionError: BUSY, null, null"));
    // Not converted.
    const auto settings = run(bridge.openAppSettings());
    // openAppSettings keeps the PlatformException, and it sends a null permission argument.
    ASSERT_TRUE(settings.isError());
    EXPECT_NE(errorAs<PlatformException>(settings.error()), nullptr);
    EXPECT_EQ(native.calls().back().bytes,
              codec::StandardMethodCodec::encodeMethodCall(
                  {"openAppSettings", EncodableMap{{"permission", EncodableValue()}}}));
}

// Each row lists the checked status code, the status in the request reply, the expected readiness
// and how many calls reach native. Granted (1), limited (3) and provisional (5) give ready, and
// restricted (2) gives restricted, all after the check alone. Denied (0) and permanentlyDenied (4)
// go on to a request.
TEST(PermissionBridge, MicrophoneReadinessTable) {
    struct Case {
        std::int64_t checked;
        std::optional<std::int64_t> requested;  // none: the reply leaves the microphone out
        MicrophoneReadiness expected;
        std::size_t calls;
    };
    // Worked row {4, nullopt}: the check returns permanentlyDenied and a request still goes out.
    // Its reply lacks key 7, so the status is again permanentlyDenied and readiness is denied. A
    // request reply of 99 has no status and gives failed.
    const Case cases[] = {
        {1, {}, MicrophoneReadiness::ready, 1},     {3, {}, MicrophoneReadiness::ready, 1},
        {5, {}, MicrophoneReadiness::ready, 1},     {2, {}, MicrophoneReadiness::restricted, 1},
        {0, 4, MicrophoneReadiness::denied, 2},     {4, std::nullopt, MicrophoneReadiness::denied, 2},
        {0, 2, MicrophoneReadiness::restricted, 2}, {0, 1, MicrophoneReadiness::requestAnswered, 2},
        {0, 99, MicrophoneReadiness::failed, 2},
    };
    for (const auto& c : cases) {
        // A fresh FakeNative for each row keeps the call count per case; the handler captures c by
        // reference, which stays valid while native lives within this iteration.
        FakeNative native;
        native.handle("permora", [&](const codec::MethodCall& call) {
            if (call.method == "checkPermissionStatus")
                return MethodResponse::success(c.checked);
            EncodableMap reply;
            if (c.requested)
                reply.set("7", *c.requested);
            return MethodResponse::success(reply);
        });
        PermissionBridge bridge(native.appMessenger());
        EXPECT_EQ(run(bridge.microphoneReadiness()), c.expected) << c.checked;
        EXPECT_EQ(native.calls().size(), c.calls) << c.checked;
    }
}

// --- relivo ---

const UpdateConfiguration kConfig{QStringLiteral("https://localhost:8443/api/app_version/"),
                                  QStringLiteral("1234567890"),
                                  QStringLiteral("https://localhost:8443/appcast.xml"),
                                  QStringLiteral("https://localhost:8443/appcast-win.xml"), QString()};

class UpdateBridgeTest : public ::testing::Test {
protected:
    // The initialised flag is shared by every UpdateBridge through static state, so clearing it on
    // both sides keeps each test independent of the others and of their order.
    void SetUp() override { UpdateBridge::resetInitialisedForTesting(); }
    void TearDown() override { UpdateBridge::resetInitialisedForTesting(); }
};

TEST_F(UpdateBridgeTest, InitOncePerProcessAfterASuccessAndRetriedAfterAFailure) {
    FakeNative native;
    int initReplies = 0;
    native.handle("relivo", [&](const codec::MethodCall& call) {
        // The post-increment fails only the first init; checkForUpdate is answered true and every
        // other call null.
        if (call.method == "init" && initReplies++ == 0)
            return MethodResponse::error("network_error", std::string("offline"));
        return MethodResponse::success(call.method == "checkForUpdate" ? EncodableValue(true)
                                                                       : EncodableValue());
    });
    std::vector<QString> errors;
    {
        // The sink exists only inside this block, so capturing stops before the assertions; only
        // error-level messages are kept.
        const testing::ScopedLogSink capture([&](LogLevel level, const QString& message, const QString&) {
            if (level == LogLevel::error)
                errors.push_back(message);
        });
        // The first bridge's init fails and is logged, yet its check still runs. The second
        // retries init, succeeds and sets the flag. The third skips init and only checks, which
        // gives the five calls listed below.
        for (int classroom = 0; classroom < 3; ++classroom) {
            UpdateBridge bridge(native.appMessenger(), kConfig);
            run(runStartupUpdateCheck(bridge));
        }
    }
    EXPECT_EQ(native.methods("relivo"), (std::vector<std::string>{"init", "checkForUpdate", "init",
                                                                  "checkForUpdate", "checkForUpdate"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QStringLiteral("Failed to initialize app update: RelivoError{code: "
                                        "RelivoErrorCode.networkError, message: offline}"));
    // With an empty extra CA file the init map holds just these four keys.
    const EncodableMap init{{"versionQueryUrl", "https://localhost:8443/api/app_version/"},
                            {"iosAppStoreAppId", "1234567890"},
                            {"sparkleMacFeedUrl", "https://localhost:8443/appcast.xml"},
                            {"sparkleWinFeedUrl", "https://localhost:8443/appcast-win.xml"}};
    EXPECT_EQ(native.calls()[0].bytes, codec::StandardMethodCodec::encodeMethodCall({"init", init}));
    // The startup check asks for a silent check.
    EXPECT_EQ(native.calls()[1].bytes, codec::StandardMethodCodec::encodeMethodCall(
                                           {"checkForUpdate", EncodableMap{{"isSilent", true}}}));
}

TEST_F(UpdateBridgeTest, InitNamesTheExtraCaFileOnlyWhenThereIsOne) {
    FakeNative native;
    native.handle("relivo", [](const codec::MethodCall&) { return MethodResponse::success(); });
    UpdateConfiguration config = kConfig;
    // A non-empty path adds an extraCaCertificateFile entry to the init map.
    config.extraCaCertificateFile = QStringLiteral("/etc/orvela/ca.pem");
    UpdateBridge bridge(native.appMessenger(), config);
    ASSERT_TRUE(run(bridge.initUpdate()));
    const EncodableMap init{{"versionQueryUrl", "https://localhost:8443/api/app_version/"},
                            {"iosAppStoreAppId", "1234567890"},
                            {"sparkleMacFeedUrl", "https://localhost:8443/appcast.xml"},
                            {"sparkleWinFeedUrl", "https://localhost:8443/appcast-win.xml"},
                            {"extraCaCertificateFile", "/etc/orvela/ca.pem"}};
    EXPECT_EQ(native.calls()[0].bytes, codec::StandardMethodCodec::encodeMethodCall({"init", init}));
}

TEST_F(UpdateBridgeTest, RepliesAndErrors) {
    FakeNative native;
    MethodResponse answer = MethodResponse::success();
    native.handle("relivo", [&](const codec::MethodCall&) { return answer; });
    UpdateBridge bridge(native.appMessenger(), kConfig);
    // A null success reply reads as no update, and the interactive check sends isSilent false.
    EXPECT_EQ(run(bridge.checkForUpdate(UpdateCheck::interactive)).value(), false);  // null reply
    EXPECT_EQ(native.calls()[0].bytes, codec::StandardMethodCodec::encodeMethodCall(
                                           {"checkForUpdate", EncodableMap{{"isSilent", false}}}));
    // An error code outside the known text codes becomes RelivoErrorCode.unknown and keeps the
    // native message.
    answer = MethodResponse::error("SOMETHING_ELSE", std::string("odd"));
    EXPECT_EQ(errorText(run(bridge.checkForUpdate(UpdateCheck::silent))),
              QStringLiteral("RelivoError{code: RelivoErrorCode.unknown, message: odd}"));
    answer = MethodResponse::error("service_error");
    // A failed init reports the mapped code with a null message and leaves the flag unset.
    EXPECT_EQ(errorText(run(bridge.initUpdate())),
              QStringLiteral("RelivoError{code: RelivoErrorCode.serviceError, message: null}"));
    EXPECT_FALSE(UpdateBridge::initialised());
}

TEST_F(UpdateBridgeTest, MissingPluginIsTolerated) {
    // With no handler on the channel, init still counts as a success and the check answers false
    // instead of failing.
    FakeNative native;  // no handler for "relivo"
    UpdateBridge bridge(native.appMessenger(), kConfig);
    EXPECT_TRUE(run(bridge.initUpdate()));
    EXPECT_EQ(run(bridge.checkForUpdate(UpdateCheck::silent)).value(), false);
}

TEST_F(UpdateBridgeTest, EventsArePublishedWithLookedUpCodes) {
    FakeNative native;
    UpdateBridge bridge(native.appMessenger(), kConfig);
    // QSignalSpy records each emitted event with its RelivoEvent argument.
    QSignalSpy events(&bridge, &UpdateBridge::event);
    EXPECT_TRUE(native
                    .callApp("relivo", "onEvent",
                             EncodableMap{{"code", 2}, {"version", "1.2.0"}, {"buildNumber", "10200"}})
                    .isSuccess());
    // Code 77 has no member but is still published, as RelivoEventCode::unknown.
    native.callApp("relivo", "onEvent", EncodableMap{{"code", 77}});
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0][0].value<RelivoEvent>(),
              (RelivoEvent{RelivoEventCode::hasUpdate, QStringLiteral("1.2.0"), QStringLiteral("10200")}));
    EXPECT_EQ(events[1][0].value<RelivoEvent>().code, RelivoEventCode::unknown);
    // Any other method sent to the bridge is answered with an error whose message names that
    // method.
    EXPECT_EQ(native.callApp("relivo", "other", EncodableValue()).error().message,
              std::string("Not implemented: other"));
}

// --- sign-in channels ---

TEST(SignInChannels, HuaweiErrorsAndMissingNativeSide) {
    // Before any handler is installed, the call fails with MissingPluginException rather than a
    // sign-in error.
    FakeNative native;
    HuaweiSignIn huawei(native.appMessenger());
    const auto missing = run(huawei.requestAuthorization());
    ASSERT_TRUE(missing.isError());
    EXPECT_NE(errorAs<MissingPluginException>(missing.error()), nullptr);

    // An error with only a code gets the default message "An unknown error occurred."
    MethodResponse answer = MethodResponse::error("USER_CANCEL");
    native.handle("com.mavrin.lessaro/login_with_huawei", [&](const codec::MethodCall&) { return answer; });
    EXPECT_EQ(errorText(run(huawei.requestAuthorization())),
              QStringLiteral("LoginWithHuaweiException(code: LoginWithHuaweiErrorCode.userCancel, message: "
                             "An unknown error occurred.)"));
    // An unrecognised code falls back to unknown and keeps the native message.
    answer = MethodResponse::error("???", std::string("odd"));
    EXPECT_EQ(
        errorText(run(huawei.requestAuthorization())),
        QStringLiteral("LoginWithHuaweiException(code: LoginWithHuaweiErrorCode.unknown, message: odd)"));
    // Keys missing from the reply map become std::nullopt in the authorization, as the expected
    // value below shows.
    answer = MethodResponse::success(EncodableMap{{"authorizationCode", "c"}, {"openId", "o"}});
    const auto auth = run(huawei.requestAuthorization());
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth.value(),
              (HuaweiAuthorization{QStringLiteral("c"), std::nullopt, QStringLiteral("o"), std::nullopt}));
    EXPECT_EQ(native.callApp("com.mavrin.lessaro/login_with_huawei", "x", EncodableValue()).error().message,
              std::string("Not implemented: x"));
}

TEST(SignInChannels, AppleLogLineMasksCredentialsAndWechatOnlyReceives) {
    FakeNative native;
    AppleSignIn apple(native.appMessenger());
    WechatSdk wechat(native.appMessenger(), QStringLiteral("https://example.cn/app/"));
    std::vector<QString> lines;
    {
        // Every message at every level is captured, so the count below proves that exactly one
        // line is logged.
        const testing::ScopedLogSink capture(
            [&](LogLevel, const QString& message, const QString&) { lines.push_back(message); });
        EXPECT_TRUE(native
                        .callApp("com.mavrin.lessaro/sign_in_with_apple", "onAuthorizationDidComplete",
                                 EncodableMap{{"authorizationCode", "secret-code"},
                                              {"identityToken", "secret-token"},
                                              {"fullName", "小明"},
                                              {"email", "a@b.cn"}})
                        .isSuccess());
    }
    ASSERT_EQ(lines.size(), 1u);
    // The code and the token are replaced by six asterisks, while the name and email appear as
    // sent.
    EXPECT_EQ(lines[0], QStringLiteral("Apple Sign-In authorized: authorizationCode=******, "
                                       "identityToken=******, fullName=小明, email=a@b.cn"));
    // The Apple error callback and the WeChat response are acknowledged with success; any other
    // method name gets the not-implemented error on both channels.
    EXPECT_TRUE(native
                    .callApp("com.mavrin.lessaro/sign_in_with_apple", "onAuthorizationError",
                             EncodableMap{{"code", "1"}})
                    .isSuccess());
    EXPECT_EQ(native.callApp("com.mavrin.lessaro/sign_in_with_apple", "y", EncodableValue()).error().message,
              std::string("Not implemented: y"));
    EXPECT_TRUE(native
                    .callApp("com.mavrin.lessaro/wechat_sdk", "onResponse",
                             EncodableMap{{"type", "auth"}, {"errorCode", 0}})
                    .isSuccess());
    EXPECT_EQ(native.callApp("com.mavrin.lessaro/wechat_sdk", "z", EncodableValue()).error().message,
              std::string("Not implemented: z"));
}

}  // namespace
}  // namespace orvela::bridges
