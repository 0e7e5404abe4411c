#pragma once
// The application's end of the channel hub: what its method channels send through and set
// their handlers on. Messages sent here reach the handlers native code set, and the other way
// round. Once the engine has shut down, sending and setting handlers do nothing.
// Thread contract: UI thread only.

#include "engine/channel_hub.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace orvela::engine {

// Answers one delivered message. Copies share the message: the first answer counts and a
// second one is refused by the hub with its error line.
class Responder {
public:
    Responder(QPointer<ChannelHub> hub, ResponseId response) : hub_(std::move(hub)), response_(response) {}

    // An empty reply tells the sender that nobody handled the message.
    void send(Bytes reply) const;

private:
    QPointer<ChannelHub> hub_;
    ResponseId response_;
};

class Messenger {
public:
    using ReplyCallback = ChannelHub::ReplyCallback;
    using MessageHandler = std::function<void(Bytes message, Responder responder)>;

    Messenger(ChannelHub* hub, Side side) : hub_(hub), side_(side) {}

    void send(const QString& channel, Bytes message, ReplyCallback onReply = {}) const;
    // Sets this side's handler for `channel`; an empty handler removes it.
    void setMessageHandler(const QString& channel, MessageHandler handler) const;

    [[nodiscard]] bool isAvailable() const { return !hub_.isNull(); }

private:
    QPointer<ChannelHub> hub_;
    Side side_;
};

}  // namespace orvela::engine
