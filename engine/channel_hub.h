#pragma once
// Carries binary messages between the application and native code (the host and its plug-ins),
// by channel name. A message sent from one side goes to the handler that the other side set
// for that channel, and its reply goes back to the sender. Messages and replies are delivered
// through the event loop, never inside the call that sent them, in the order they were sent.
// A channel without a handler on the receiving side answers with an empty reply.
//
// Each message gets a response id; the receiving handler answers it once with `respond`.
// A second answer is refused with "Error: Response can be set only once. Ignoring duplicate
// response." on standard error.
//
// Thread contract: the thread that created the hub (the UI thread) only. Calls from any other
// thread are refused with a message; native threads post to the UI thread first.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvela::engine {

using Bytes = std::vector<std::uint8_t>;
using ResponseId = std::uint64_t;

enum class Side { app, native };

[[nodiscard]] constexpr Side otherSide(Side side) {
    return side == Side::app ? Side::native : Side::app;
}

class ChannelHub final : public QObject {
    Q_OBJECT

public:
    // Receives the reply; an empty reply means that nobody handled the message.
    using ReplyCallback = std::function<void(Bytes reply)>;
    using MessageHandler = std::function<void(Bytes message, ResponseId response)>;

    explicit ChannelHub(QObject* parent = nullptr);
    ~ChannelHub() override;

    // Sends from `from` to the other side's handler of `channel`; `onReply` may be empty.
    // Returns false (and sends nothing) off the UI thread.
    bool send(Side from, const std::string& channel, Bytes message, ReplyCallback onReply = {});
    // Sets the handler of `side` for `channel`; an empty handler removes it.
    void setHandler(Side side, const std::string& channel, MessageHandler handler);
    [[nodiscard]] bool hasHandler(Side side, const std::string& channel) const;
    // Answers a delivered message. Returns false for a second answer, or an id never handed out.
    bool respond(ResponseId response, Bytes reply);

    // Messages delivered but not yet answered.
    [[nodiscard]] std::size_t pendingResponses() const { return pending_.size(); }

private:
    void deliver(Side to, const std::string& channel, Bytes message, ResponseId response);
    [[nodiscard]] bool onOwnThread(const char* operation) const;

    std::map<std::string, MessageHandler> handlers_[2];
    std::unordered_map<ResponseId, ReplyCallback> pending_;
    ResponseId nextResponse_ = 1;
};

}  // namespace orvela::engine
