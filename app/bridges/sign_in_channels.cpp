/*
 * Registers handlers on three identity providers' method channels and reads text fields out of
 * their map arguments. The Huawei service only calls out: its handler refuses every incoming call,
 * and requestAuthorization turns the reply map into a HuaweiAuthorization. Apple's handler logs a
 * completed authorisation with its credentials replaced by a placeholder and acknowledges the
 * error callback. WeChat's handler acknowledges responses. Other methods get a not-implemented
 * error.
 */
#include "app/bridges/sign_in_channels.h"

#include "app/bridges/method_channel_result.h"
#include "app/shell/logger.h"

namespace orvela::bridges {
namespace {

// Example: a call to "foo" gets the error code "error" with the message "Not implemented: foo".
engine::MethodResponse notImplemented(const codec::MethodCall& call) {
    return engine::MethodResponse::error("error", "Not implemented: " + call.method);
}

// Empty when the arguments are not a map, when the key is absent, or when its value is not a
// string.
std::optional<QString> textAt(const codec::EncodableValue& arguments, const char* key) {
    const auto* map = arguments.getIf<codec::EncodableMap>();
    const auto* value = map ? map->find(key) : nullptr;
    const auto* text = value ? value->getIf<std::string>() : nullptr;
    return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
}

// The argument is ignored, and the result is the same placeholder whatever it holds.
QString masked(const std::optional<QString>&) {
    return QStringLiteral("******");
}

}  // namespace

HuaweiSignIn::HuaweiSignIn(engine::Messenger messenger, QObject* parent)
    : QObject(parent), channel_(messenger, QStringLiteral("com.mavrin.lessaro/login_with_huawei")) {
    channel_.setMethodCallHandler(
        [](codec::MethodCall call) -> QCoro::Task<engine::MethodResponse> { co_return notImplemented(call); },
        this);
}

QCoro::Task<Result<HuaweiAuthorization>> HuaweiSignIn::requestAuthorization() const {
    // Copied into the coroutine frame before the call is awaited.
    const engine::MethodChannel channel = channel_;
    const auto reply = co_await invoke(channel, QStringLiteral("requestAuthorization"));
    if (!reply) {
        if (const auto platform = errorAs<PlatformException>(reply.error())) {
            // The native code text selects the exception's code, and a missing message is replaced
            // by a generic text.
            co_return Result<HuaweiAuthorization>::error(makeError<LoginWithHuaweiException>(
                loginWithHuaweiErrorCodeFrom(platform->code()),
                platform->message().value_or(QStringLiteral("An unknown error occurred."))));
        }
        co_return Result<HuaweiAuthorization>::error(reply.error());
    }
    const codec::EncodableValue& v = reply.value();
    // Each field is empty on its own when the reply lacks it, so a null reply gives an
    // authorisation with all four fields empty.
    co_return Result<HuaweiAuthorization>::ok(HuaweiAuthorization{
        textAt(v, "authorizationCode"), textAt(v, "idToken"), textAt(v, "openId"), textAt(v, "unionId")});
}

AppleSignIn::AppleSignIn(engine::Messenger messenger, QObject* parent)
    : QObject(parent), channel_(messenger, QStringLiteral("com.mavrin.lessaro/sign_in_with_apple")) {
    channel_.setMethodCallHandler(
        [](codec::MethodCall call) -> QCoro::Task<engine::MethodResponse> {
            if (call.method == "onAuthorizationDidComplete") {
                // The code and the token are credentials: only their presence is logged.
                appLogger().debug(
                    QStringLiteral("Apple Sign-In authorized: authorizationCode=") +
                    masked(textAt(call.arguments, "authorizationCode")) + QStringLiteral(", identityToken=") +
                    masked(textAt(call.arguments, "identityToken")) + QStringLiteral(", fullName=") +
                    textAt(call.arguments, "fullName").value_or(QStringLiteral("null")) +
                    QStringLiteral(", email=") +
                    textAt(call.arguments, "email").value_or(QStringLiteral("null")));
                co_return engine::MethodResponse::success();
            }
            if (call.method == "onAuthorizationError") {
                // Read but not used; the callback is acknowledged with success.
                [[maybe_unused]] const auto code = textAt(call.arguments, "code");
                [[maybe_unused]] const auto message = textAt(call.arguments, "message");
                co_return engine::MethodResponse::success();
            }
            co_return notImplemented(call);
        },
        this);
}

WechatSdk::WechatSdk(engine::Messenger messenger, QString universalLink, QObject* parent)
    : QObject(parent),
      channel_(messenger, QStringLiteral("com.mavrin.lessaro/wechat_sdk")),
      universalLink_(std::move(universalLink)) {
    channel_.setMethodCallHandler(
        [](codec::MethodCall call) -> QCoro::Task<engine::MethodResponse> {
            // Responses are acknowledged without being read.
            if (call.method == "onResponse")
                co_return engine::MethodResponse::success();  // nothing to do here
            co_return notImplemented(call);
        },
        this);
}

}  // namespace orvela::bridges
