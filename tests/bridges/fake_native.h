#pragma once
// The native side of the channels, played by the test: records every call the application
// makes (method, arguments and the exact bytes) and answers with scripted responses, either at
// once or when the test releases them; and calls the application's handlers.

#include "engine/channel_hub.h"
#include "engine/codec/standard_method_codec.h"
#include "engine/messenger.h"
#include "engine/method_response.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvela::testing {

class FakeNative {
public:
    struct Call {
        std::string channel;
        codec::MethodCall call;
        engine::Bytes bytes;
    };

    FakeNative() = default;

    [[nodiscard]] engine::Messenger appMessenger() { return engine::Messenger(&hub_, engine::Side::app); }

    // Answers calls on `channel` (all methods) with `respond(call)`; none holds the answer back.
    using Script = std::function<std::optional<engine::MethodResponse>(const codec::MethodCall& call)>;
    void handle(const std::string& channel, Script script = {});
    // Answers every call on `channel` with success(null).
    void succeed(const std::string& channel) {
        handle(channel, [](const codec::MethodCall&) { return engine::MethodResponse::success(); });
    }

    [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
    [[nodiscard]] std::vector<std::string> methods(const std::string& channel) const;
    // Answers the oldest held call.
    void releaseHeld(const engine::MethodResponse& response);
    [[nodiscard]] std::size_t heldCount() const { return held_.size(); }

    // Calls the application's handler of `channel` and waits for its answer.
    engine::MethodResponse callApp(const std::string& channel, const std::string& method,
                                   codec::EncodableValue arguments);

private:
    engine::ChannelHub hub_;
    engine::Messenger native_{&hub_, engine::Side::native};
    std::vector<Call> calls_;
    std::deque<engine::Responder> held_;
};

}  // namespace orvela::testing
