// The channel hub: delivery through the event loop, order, empty answers, one answer per message.
#include "engine/channel_hub.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvela::engine {
namespace {

using orvela::testing::drainEvents;

// Neither send nor respond calls the other side directly; both deliveries wait for the event loop
// to run.
TEST(ChannelHubTest, MessagesAndRepliesArriveThroughTheEventLoopNeverInsideTheCall) {
    ChannelHub hub;
    std::optional<Bytes> received;
    ResponseId response = 0;
    // The handler keeps the response id so the test can answer later, outside the handler.
    hub.setHandler(Side::native, "c", [&](Bytes message, ResponseId id) {
        received = std::move(message);
        response = id;
    });
    std::optional<Bytes> reply;
    ASSERT_TRUE(hub.send(Side::app, "c", {1, 2}, [&](Bytes bytes) { reply = std::move(bytes); }));
    // Nothing may arrive before drainEvents, or the handler would run re-entrantly inside send.
    EXPECT_FALSE(received) << "delivered inside send";
    drainEvents();
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, (Bytes{1, 2}));

    // respond accepts the stored id once; the reply travels back through the event loop like the
    // message did.
    EXPECT_TRUE(hub.respond(response, {3}));
    EXPECT_FALSE(reply) << "reply delivered inside respond";
    drainEvents();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, Bytes{3});
    // Once answered, the response is no longer pending.
    EXPECT_EQ(hub.pendingResponses(), 0u);
}

// A send from one side reaches the handler the other side registered: one app send calls the
// native handler once, and two native sends call the app handler twice.
TEST(ChannelHubTest, EachSideHasItsOwnHandlers) {
    ChannelHub hub;
    int nativeCalls = 0;
    int appCalls = 0;
    hub.setHandler(Side::native, "c", [&](Bytes, ResponseId id) {
        ++nativeCalls;
        // Each handler answers so that no response stays pending.
        hub.respond(id, {});
    });
    hub.setHandler(Side::app, "c", [&](Bytes, ResponseId id) {
        ++appCalls;
        hub.respond(id, {});
    });
    // These sends pass no reply callback.
    hub.send(Side::app, "c", {});
    hub.send(Side::native, "c", {});
    hub.send(Side::native, "c", {});
    drainEvents();
    EXPECT_EQ(nativeCalls, 1);
    EXPECT_EQ(appCalls, 2);
}

// With no handler, the sender still gets exactly one reply, and it is empty.
TEST(ChannelHubTest, AChannelWithoutAHandlerAnswersEmpty) {
    ChannelHub hub;
    std::optional<Bytes> reply;
    hub.send(Side::app, "nobody", {9}, [&](Bytes bytes) { reply = std::move(bytes); });
    drainEvents();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->empty());
}

// 100 queued messages must be handled and answered in the order they were sent.
TEST(ChannelHubTest, MessagesAndRepliesKeepTheirOrder) {
    ChannelHub hub;
    std::vector<int> handled;
    hub.setHandler(Side::native, "c", [&](Bytes message, ResponseId id) {
        handled.push_back(message[0]);
        // The handler echoes each message, so the reply's first byte tells which message it
        // answers.
        hub.respond(id, message);
    });
    std::vector<int> replies;
    for (int i = 0; i < 100; ++i) {
        hub.send(Side::app, "c", {static_cast<std::uint8_t>(i)},
                 [&](Bytes reply) { replies.push_back(reply[0]); });
    }
    drainEvents();
    ASSERT_EQ(replies.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(handled[i], i);
        EXPECT_EQ(replies[i], i);
    }
}

// A response id is good for one answer; a second is refused, logged, and never delivered.
TEST(ChannelHubTest, ASecondResponseIsRefused) {
    ChannelHub hub;
    ResponseId response = 0;
    hub.setHandler(Side::native, "c", [&](Bytes, ResponseId id) { response = id; });
    int replies = 0;
    hub.send(Side::app, "c", {}, [&](Bytes) { ++replies; });
    drainEvents();

    EXPECT_TRUE(hub.respond(response, {1}));
    ::testing::internal::CaptureStderr();
    // The duplicate returns false and writes this exact line to standard error.
    EXPECT_FALSE(hub.respond(response, {2}));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Error: Response can be set only once. Ignoring duplicate response.\n");
    drainEvents();
    // Only the first answer reached the reply callback.
    EXPECT_EQ(replies, 1);
}

// The second message is already queued when the handler removes itself, so it finds no handler and
// gets an empty answer instead of a second call.
TEST(ChannelHubTest, AHandlerMayRemoveItselfWhileItRuns) {
    ChannelHub hub;
    int calls = 0;
    hub.setHandler(Side::native, "c", [&](Bytes, ResponseId id) {
        ++calls;
        // An empty handler removes the entry, as hasHandler shows below.
        hub.setHandler(Side::native, "c", {});
        hub.respond(id, {});
    });
    hub.send(Side::app, "c", {});
    hub.send(Side::app, "c", {});
    drainEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(hub.hasHandler(Side::native, "c"));
}

// sent starts as true so that only a refusal from send can make it false.
TEST(ChannelHubTest, UseOffTheUiThreadIsRefused) {
    ChannelHub hub;
    // Standard error is captured before the worker starts, so the refusal's log line is caught.
    bool sent = true;
    ::testing::internal::CaptureStderr();
    std::thread worker([&] { sent = hub.send(Side::native, "c", {1}); });
    worker.join();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(sent);
    EXPECT_NE(errors.find("off the UI thread"), std::string::npos) << errors;
    // A refused send leaves nothing pending.
    EXPECT_EQ(hub.pendingResponses(), 0u);
}

// The handler never answers, so the reply is still pending when the hub is destroyed.
TEST(ChannelHubTest, RepliesPendingWhenTheHubGoesAreDropped) {
    bool replied = false;
    {
        ChannelHub hub;
        hub.setHandler(Side::native, "c", [](Bytes, ResponseId) {});
        hub.send(Side::app, "c", {}, [&](Bytes) { replied = true; });
        drainEvents();
    }
    // Events queued before destruction are drained now, and none of them may call the dropped
    // reply.
    drainEvents();
    EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace orvela::engine
