/*
 * Implements the native end of the channels for tests. handle installs a message handler on the
 * native-side messenger of the shared hub. That handler decodes each call, records it, and either
 * answers through the script at once or queues the responder for releaseHeld, oldest first.
 * methods reads the recorded calls back per channel. callApp sends a call in the other direction
 * and waits for the application's reply.
 */
#include "tests/bridges/fake_native.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace orvela::testing {

void FakeNative::handle(const std::string& channel, Script script) {
    native_.setMessageHandler(QString::fromStdString(channel),
                              [this, channel, script](engine::Bytes message, engine::Responder responder) {
                                  auto decoded = codec::StandardMethodCodec::decodeMethodCall(message);
                                  if (!decoded) {
                                      ADD_FAILURE() << "undecodable call on " << channel;
                                      // Answering with empty bytes still completes the call after
                                      // the failure is recorded, instead of leaving it unanswered.
                                      responder.send({});
                                      return;
                                  }
                                  // The raw message bytes are kept with the decoded call so tests
                                  // can compare the exact encoding.
                                  calls_.push_back({channel, decoded.value(), message});
                                  const auto response = script ? script(decoded.value()) : std::nullopt;
                                  if (response) {
                                      responder.send(response->toReply());
                                  } else {
                                      // With no script, or a script that returns no response, the
                                      // responder waits in held_ until releaseHeld answers it.
                                      held_.push_back(responder);
                                  }
                              });
}

std::vector<std::string> FakeNative::methods(const std::string& channel) const {
    std::vector<std::string> names;
    for (const auto& c : calls_) {
        if (c.channel == channel)
            names.push_back(c.call.method);
    }
    return names;
}

void FakeNative::releaseHeld(const engine::MethodResponse& response) {
    // ASSERT_FALSE returns from this void function on failure, so an empty queue is reported
    // without calling front or pop_front.
    ASSERT_FALSE(held_.empty());
    const engine::Responder responder = held_.front();
    held_.pop_front();
    responder.send(response.toReply());
}

engine::MethodResponse FakeNative::callApp(const std::string& channel, const std::string& method,
                                           codec::EncodableValue arguments) {
    std::optional<engine::MethodResponse> answer;
    native_.send(QString::fromStdString(channel),
                 codec::StandardMethodCodec::encodeMethodCall({method, std::move(arguments)}),
                 [&answer](engine::Bytes reply) { answer = engine::MethodResponse::fromReply(reply); });
    // If waitUntil gives up before a reply arrives, the expectation fails and notImplemented is
    // returned in place of the answer.
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer.value_or(engine::MethodResponse::notImplemented());
}

}  // namespace orvela::testing
