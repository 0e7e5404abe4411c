// Method-channel outcomes as the application's failures, end to end through the engine.
#include "app/bridges/method_channel_result.h"
#include "engine/client/native_method_channel.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace orvela::bridges {
namespace {

using codec::EncodableMap;
using codec::EncodableValue;
using engine::MethodResponse;
using orvela::testing::run;

// MissingPluginException names the method and the channel. PlatformException prints code, message,
// details and stack trace in that order, with absent parts as null and a map detail as {key:
// value}.
TEST(MethodChannelResultTest, TextForms) {
    EXPECT_EQ(
        MissingPluginException(QStringLiteral("checkPermission"), QStringLiteral("permora")).toString(),
        QStringLiteral("MissingPluginException(No implementation found for method checkPermission on channel "
                       "permora)"));
    EXPECT_EQ(PlatformException(QStringLiteral("E1"), QStringLiteral("boom"), EncodableValue()).toString(),
              QStringLiteral("PlatformException(E1, boom, null, null)"));
    EXPECT_EQ(
        PlatformException(QStringLiteral("E2"), std::nullopt, EncodableMap{{"a", 1}}, QStringLiteral("st"))
            .toString(),
        QStringLiteral("PlatformException(E2, null, {a: 1}, st)"));
}

// toResult maps each response kind: success carries its value and notImplemented becomes
// MissingPluginException. An error becomes a PlatformException keeping its code, message and
// details, and a reply that cannot be decoded becomes a FormatFailure.
TEST(MethodChannelResultTest, EachResponseKindBecomesItsResult) {
    const auto ok = toResult(MethodResponse::success(3), QStringLiteral("m"), QStringLiteral("c"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.value(), EncodableValue(3));
    // The ok form prints its value type as Result<Object?>.
    EXPECT_EQ(ok.toString(), QStringLiteral("Result<Object?>.ok(3)"));

    const auto missing = toResult(MethodResponse::notImplemented(), QStringLiteral("m"), QStringLiteral("c"));
    ASSERT_NE(errorAs<MissingPluginException>(missing.error()), nullptr);

    const auto platform = toResult(MethodResponse::error("CODE", std::string("text"), 5), QStringLiteral("m"),
                                   QStringLiteral("c"));
    // errorAs yields nullptr when the error is of another type, so each ASSERT_NE also checks the
    // mapped kind.
    const auto exception = errorAs<PlatformException>(platform.error());
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->code(), QStringLiteral("CODE"));
    EXPECT_EQ(exception->message(), QStringLiteral("text"));
    EXPECT_EQ(exception->details(), EncodableValue(5));

    // A one-byte reply that the codec does not accept drives the failure path; the FormatException
    // text names the method and channel passed to toResult.
    const auto undecodable =
        toResult(MethodResponse::fromReply({0x09}), QStringLiteral("m"), QStringLiteral("c"));
    ASSERT_NE(errorAs<FormatFailure>(undecodable.error()), nullptr);
    EXPECT_TRUE(undecodable.error()->toString().startsWith(
        QStringLiteral("FormatException: Invalid reply to m on channel c")))
        << undecodable.error()->toString().toStdString();
}

TEST(MethodChannelResultTest, ACallNoPluginHandlesIsAMissingPluginException) {
    // A running engine with no handler registered for this channel, so the call reaches no plugin.
    orvela::testing::RunningEngine fixture;
    const engine::MethodChannel channel(fixture.context->messenger,
                                        QStringLiteral("com.mavrin.voxlane/audio_player"));
    const auto result = run(invoke(channel, QStringLiteral("init")));
    ASSERT_TRUE(result.isError());
    // The message carries the channel's full name as given to the MethodChannel.
    EXPECT_EQ(result.error()->toString(),
              QStringLiteral("MissingPluginException(No implementation found for method init on channel "
                             "com.mavrin.voxlane/audio_player)"));
}

TEST(MethodChannelResultTest, APluginsErrorIsAPlatformException) {
    orvela::testing::RunningEngine fixture;
    // A native plugin registered through the engine's registrar answers every call with only an
    // error code and a message.
    client::NativeMethodChannel plugin(fixture.registrar("PermoraPluginCApi")->messenger(), "permora");
    plugin.setMethodCallHandler([](const codec::MethodCall&, std::unique_ptr<client::MethodResult> result) {
        result->error("PERMISSION_DENIED", "Microphone access denied");
    });
    const auto result =
        run(invoke(engine::MethodChannel(fixture.context->messenger, QStringLiteral("permora")),
                   QStringLiteral("requestPermission"), 1));
    ASSERT_TRUE(result.isError());
    // The missing details and stack trace print as null.
    EXPECT_EQ(result.error()->toString(),
              QStringLiteral("PlatformException(PERMISSION_DENIED, Microphone access denied, null, null)"));
}

}  // namespace
}  // namespace orvela::bridges
