// Method calls across the engine in both directions: the application's channel (QCoro) against
// a plug-in's channel (the native C++ wrapper over the C interface), with the engine in between.
#include "engine/method_channel.h"
#include "engine/c_api/orvela_messenger.h"
#include "engine/client/native_method_channel.h"
#include "engine/codec/standard_method_codec.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/test_support.h"

#include <QCoroTimer>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvela::engine {
namespace {

using codec::EncodableList;
using codec::EncodableMap;
using codec::EncodableValue;
using codec::MethodCall;
using orvela::testing::drainEvents;
using orvela::testing::run;
using orvela::testing::waitUntil;

// Both sides must use the same name for the application's channel and the plug-in's channel to
// meet.
constexpr char kChannel[] = "com.example/test";

// gtest builds a new fixture for each TEST_F, so every test gets a fresh running engine.
// appChannel returns a new MethodChannel value on each call. A handler set through one such value
// is still in place when another value sends, as the handler tests show.
class MethodChannelTest : public ::testing::Test {
protected:
    MethodChannel appChannel() const { return MethodChannel(fixture.context->messenger, kChannel); }
    // Each call asks for the "TestPlugin" registrar, which the engine hands back as the same
    // registrar every time. It then wraps that registrar's messenger in a new native channel.
    std::unique_ptr<client::NativeMethodChannel> pluginChannel() const {
        return std::make_unique<client::NativeMethodChannel>(fixture.registrar("TestPlugin")->messenger(),
                                                             kChannel);
    }

    orvela::testing::RunningEngine fixture;
};

// What a native call to the application came back with.
struct NativeOutcome {
    // At most one of the three is set, by whichever callback fires. done() turns true as soon as
    // any of them has.
    std::optional<EncodableValue> success;
    std::optional<codec::MethodError> error;
    bool notImplemented = false;
    [[nodiscard]] bool done() const { return success || error || notImplemented; }
};

// The three callbacks capture outcome by reference, so outcome must stay alive until the result
// fires or is destroyed.
std::unique_ptr<client::MethodResult> recordInto(NativeOutcome& outcome) {
    return std::make_unique<client::MethodResultFunctions>(
        [&outcome](const EncodableValue& value) { outcome.success = value; },
        [&outcome](const codec::MethodError& error) { outcome.error = error; },
        [&outcome] { outcome.notImplemented = true; });
}

// The handler reads "a" and "b" from the map and answers their sum, so 2 + 3 gives 5. It
// dereferences the lookups without checks, relying on the application sending exactly this map.
TEST_F(MethodChannelTest, ApplicationCallReachesThePluginAndComesBackWithItsResult) {
    auto plugin = pluginChannel();
    std::optional<MethodCall> seen;
    plugin->setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<client::MethodResult> result) {
        seen = call;
        const auto& args = *call.arguments.getIf<EncodableMap>();
        result->success(*args.find("a")->asInt64() + *args.find("b")->asInt64());
    });

    const MethodResponse response =
        run(appChannel().invokeMethod(QStringLiteral("add"), EncodableMap{{"a", 2}, {"b", 3}}));

    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "add");
    ASSERT_TRUE(response.isSuccess()) << response.toString();
    EXPECT_EQ(response.result().asInt64(), 5);
}

// The code, the message and the details map must all arrive unchanged on the application's side.
TEST_F(MethodChannelTest, ThePluginsErrorReachesTheApplicationWithCodeMessageAndDetails) {
    auto plugin = pluginChannel();
    plugin->setMethodCallHandler([](const MethodCall&, std::unique_ptr<client::MethodResult> result) {
        result->error("E_DEVICE", "No microphone", EncodableMap{{"device", "default"}});
    });

    const MethodResponse response = run(appChannel().invokeMethod(QStringLiteral("start")));

    ASSERT_EQ(response.kind(), MethodResponse::Kind::error);
    EXPECT_EQ(response.error().code, "E_DEVICE");
    EXPECT_EQ(response.error().message, "No microphone");
    EXPECT_EQ(response.error().details, EncodableValue(EncodableMap{{"device", "default"}}));
}

// An explicit notImplemented from the plug-in reaches the application as notImplemented rather
// than as an error.
TEST_F(MethodChannelTest, APluginThatDeclinesAMethodAnswersNotImplemented) {
    auto plugin = pluginChannel();
    plugin->setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<client::MethodResult> result) { result->notImplemented(); });
    EXPECT_EQ(run(appChannel().invokeMethod(QStringLiteral("unknown"))).kind(),
              MethodResponse::Kind::notImplemented);
}

// No plug-in handles "nobody", yet the call completes with notImplemented instead of waiting
// forever.
TEST_F(MethodChannelTest, AChannelWithoutAPluginAnswersNotImplemented) {
    const MethodResponse response = run(MethodChannel(fixture.context->messenger, QStringLiteral("nobody"))
                                            .invokeMethod(QStringLiteral("m")));
    EXPECT_EQ(response.kind(), MethodResponse::Kind::notImplemented);
}

// The plug-in answers synchronously, yet the task is not ready right after invokeMethod. The reply
// is delivered only once the event loop runs, which run() then does.
TEST_F(MethodChannelTest, InvokeComesBackThroughTheEventLoop) {
    auto plugin = pluginChannel();
    plugin->setMethodCallHandler(
        [](const MethodCall&, std::unique_ptr<client::MethodResult> result) { result->success(1); });
    auto task = appChannel().invokeMethod(QStringLiteral("m"));
    EXPECT_FALSE(task.isReady()) << "answered inside invokeMethod";
    EXPECT_TRUE(run(std::move(task)).isSuccess());
}

// The application's handler is a coroutine. The string "课堂" must arrive as std::string and go back
// as "pong 课堂".
TEST_F(MethodChannelTest, NativeCallReachesTheApplicationsHandler) {
    appChannel().setMethodCallHandler([](MethodCall call) -> QCoro::Task<MethodResponse> {
        co_return MethodResponse::success("pong " + *call.arguments.getIf<std::string>());
    });
    auto plugin = pluginChannel();
    NativeOutcome outcome;
    plugin->invokeMethod("ping", "课堂", recordInto(outcome));

    ASSERT_TRUE(waitUntil([&] { return outcome.done(); }));
    ASSERT_TRUE(outcome.success);
    EXPECT_EQ(*outcome.success, EncodableValue("pong 课堂"));
}

// The handler suspends on a 20 ms single-shot timer before it answers. The error carries no
// message, which must arrive as nullopt rather than as an empty string, and details of 7.
TEST_F(MethodChannelTest, TheApplicationsHandlerMayAwaitBeforeItAnswers) {
    appChannel().setMethodCallHandler([](MethodCall) -> QCoro::Task<MethodResponse> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(20);
        co_await timer;
        co_return MethodResponse::error("LATE", std::nullopt, 7);
    });
    auto plugin = pluginChannel();
    NativeOutcome outcome;
    plugin->invokeMethod("slow", {}, recordInto(outcome));

    ASSERT_TRUE(waitUntil([&] { return outcome.done(); }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, "LATE");
    EXPECT_EQ(outcome.error->message, std::nullopt);
    EXPECT_EQ(outcome.error->details, EncodableValue(7));
}

// The co_return after the throw is never reached, but it makes the lambda a coroutine. The
// exception is expected to become an error with code "error" and the exception's text as its
// message.
TEST_F(MethodChannelTest, AnExceptionInTheApplicationsHandlerIsAnsweredAsAnError) {
    appChannel().setMethodCallHandler([](MethodCall) -> QCoro::Task<MethodResponse> {
        throw std::runtime_error("broken");
        co_return MethodResponse::success();
    });
    auto plugin = pluginChannel();
    NativeOutcome outcome;
    plugin->invokeMethod("m", {}, recordInto(outcome));
    ASSERT_TRUE(waitUntil([&] { return outcome.done(); }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, "error");
    EXPECT_EQ(outcome.error->message, "broken");
}

TEST_F(MethodChannelTest, NativeCallWithoutAnApplicationHandlerAnswersNotImplemented) {
    auto plugin = pluginChannel();
    NativeOutcome outcome;
    plugin->invokeMethod("onEvent", 3, recordInto(outcome));
    ASSERT_TRUE(waitUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.notImplemented);
}

// The handler is tied to a context object. Once that object is destroyed, incoming calls are
// answered notImplemented instead of reaching the handler.
TEST_F(MethodChannelTest, AHandlerWhoseContextIsGoneAnswersNotImplemented) {
    auto context = std::make_unique<QObject>();
    appChannel().setMethodCallHandler(
        [](MethodCall) -> QCoro::Task<MethodResponse> { co_return MethodResponse::success(1); },
        context.get());
    context.reset();
    auto plugin = pluginChannel();
    NativeOutcome outcome;
    plugin->invokeMethod("m", {}, recordInto(outcome));
    ASSERT_TRUE(waitUntil([&] { return outcome.done(); }));
    EXPECT_TRUE(outcome.notImplemented);
}

// Only the first success counts. The second is ignored and produces the duplicate warning on
// stderr.
TEST_F(MethodChannelTest, ASecondAnswerFromThePluginIsRefused) {
    auto plugin = pluginChannel();
    plugin->setMethodCallHandler([](const MethodCall&, std::unique_ptr<client::MethodResult> result) {
        result->success("first");
        result->success("second");
    });
    ::testing::internal::CaptureStderr();
    const MethodResponse response = run(appChannel().invokeMethod(QStringLiteral("m")));
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(response.result(), EncodableValue("first"));
    EXPECT_NE(errors.find("Error: Response can be set only once. Ignoring duplicate response."),
              std::string::npos)
        << errors;
}

// A raw C callback answers the same response handle twice. The callback is cleared before the
// fixture shuts down so that the channel is left without a handler.
TEST_F(MethodChannelTest, ASecondAnswerThroughTheCInterfaceIsRefused) {
    const OrvelaMessengerRef messenger = fixture.engine->nativeMessenger();
    OrvelaMessengerSetCallback(
        messenger, kChannel,
        [](OrvelaMessengerRef m, const OrvelaMessage* message, void*) {
            const auto first = codec::StandardMethodCodec::encodeSuccessEnvelope(1);
            const auto second = codec::StandardMethodCodec::encodeSuccessEnvelope(2);
            OrvelaMessengerSendResponse(m, message->response_handle, first.data(), first.size());
            OrvelaMessengerSendResponse(m, message->response_handle, second.data(), second.size());
        },
        nullptr);
    ::testing::internal::CaptureStderr();
    const MethodResponse response = run(appChannel().invokeMethod(QStringLiteral("m")));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    OrvelaMessengerSetCallback(messenger, kChannel, nullptr, nullptr);

    EXPECT_EQ(response.result(), EncodableValue(1));
    EXPECT_EQ(errors, "Error: Response can be set only once. Ignoring duplicate response.\n");
}

// The application's raw handler replies twice through one Responder. The plug-in must receive the
// first reply, and the second is refused with exactly one line on stderr.
TEST_F(MethodChannelTest, ASecondAnswerFromTheApplicationIsRefused) {
    fixture.context->messenger.setMessageHandler(QString::fromLatin1(kChannel),
                                                 [](Bytes, Responder responder) {
                                                     responder.send(MethodResponse::success(1).toReply());
                                                     responder.send(MethodResponse::success(2).toReply());
                                                 });
    auto plugin = pluginChannel();
    NativeOutcome outcome;
    ::testing::internal::CaptureStderr();
    plugin->invokeMethod("m", {}, recordInto(outcome));
    const bool done = waitUntil([&] { return outcome.done(); });
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_EQ(outcome.success, EncodableValue(1));
    EXPECT_EQ(errors, "Error: Response can be set only once. Ignoring duplicate response.\n");
}

// The handler lets its result go without answering. Destroying the result must send a reply that
// the application reads as notImplemented, and log a warning.
TEST_F(MethodChannelTest, AResultDroppedUnansweredAnswersEmptyWithAWarning) {
    auto plugin = pluginChannel();
    plugin->setMethodCallHandler([](const MethodCall&, std::unique_ptr<client::MethodResult>) {});
    ::testing::internal::CaptureStderr();
    const MethodResponse response = run(appChannel().invokeMethod(QStringLiteral("m")));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(response.kind(), MethodResponse::Kind::notImplemented);
    EXPECT_NE(errors.find("dropped without an answer"), std::string::npos) << errors;
}

TEST_F(MethodChannelTest, AMessageThatIsNotAMethodCallIsAnsweredWithAnError) {
    auto plugin = pluginChannel();
    bool called = false;
    plugin->setMethodCallHandler([&](const MethodCall&, std::unique_ptr<client::MethodResult> result) {
        called = true, result->success();
    });
    std::optional<Bytes> reply;
    ::testing::internal::CaptureStderr();
    // These two bytes are not a method call the codec accepts. The plug-in's handler must never
    // run, and the raw reply must decode as an error with code "malformed-call".
    fixture.context->messenger.send(QString::fromLatin1(kChannel), {0x03, 0x01}, [&](Bytes r) { reply = r; });
    const bool done = waitUntil([&] { return reply.has_value(); });
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_FALSE(called);
    const MethodResponse response = MethodResponse::fromReply(*reply);
    ASSERT_EQ(response.kind(), MethodResponse::Kind::error);
    EXPECT_EQ(response.error().code, "malformed-call");
}

TEST_F(MethodChannelTest, AnUndecodableReplyIsReportedAsSuch) {
    const OrvelaMessengerRef messenger = fixture.engine->nativeMessenger();
    OrvelaMessengerSetCallback(
        messenger, kChannel,
        [](OrvelaMessengerRef m, const OrvelaMessage* message, void*) {
            // This one-byte reply is not a valid envelope. The response's kind must be
            // undecodable, with a reason that names the bad flag.
            const std::uint8_t garbage[] = {0x07};
            OrvelaMessengerSendResponse(m, message->response_handle, garbage, sizeof garbage);
        },
        nullptr);
    const MethodResponse response = run(appChannel().invokeMethod(QStringLiteral("m")));
    OrvelaMessengerSetCallback(messenger, kChannel, nullptr, nullptr);
    EXPECT_EQ(response.kind(), MethodResponse::Kind::undecodable);
    EXPECT_NE(response.undecodableReason().find("invalid envelope flag 7"), std::string::npos)
        << response.undecodableReason();
}

TEST_F(MethodChannelTest, EveryTypeSurvivesTheRoundTrip) {
    auto plugin = pluginChannel();
    plugin->setMethodCallHandler([](const MethodCall& call, std::unique_ptr<client::MethodResult> result) {
        result->success(call.arguments);
    });
    // Holds one entry of each kind the codec carries, including typed arrays and a nested list and
    // map. 1 << 40 is out of int32 range, while -7 fits in it. The plug-in echoes the arguments
    // back, so the reply must equal what was sent.
    const EncodableValue everything = EncodableMap{
        {"null", EncodableValue()},
        {"bool", true},
        {"int32", -7},
        {"int64", std::int64_t{1} << 40},
        {"double", 2.5},
        {"string", "课堂"},
        {"bytes", std::vector<std::uint8_t>{0, 255}},
        {"int32s", std::vector<std::int32_t>{1, 2}},
        {"int64s", std::vector<std::int64_t>{3}},
        {"floats", std::vector<float>{0.5f}},
        {"doubles", std::vector<double>{0.25}},
        {"list", EncodableList{1, "two", EncodableMap{{"three", 3.0}}}},
    };
    const MethodResponse response = run(appChannel().invokeMethod(QStringLiteral("echo"), everything));
    EXPECT_EQ(response.result(), everything) << response.toString();
}

}  // namespace
}  // namespace orvela::engine
