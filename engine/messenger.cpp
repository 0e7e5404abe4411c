/*
 * Passes sends and handler changes to the hub under this messenger's side; once the hub is gone,
 * every call returns without effect.
 */
#include "engine/messenger.h"

namespace orvela::engine {

void Responder::send(Bytes reply) const {
    if (hub_)
        hub_->respond(response_, std::move(reply));
}

void Messenger::send(const QString& channel, Bytes message, ReplyCallback onReply) const {
    if (hub_)
        hub_->send(side_, channel.toStdString(), std::move(message), std::move(onReply));
}

void Messenger::setMessageHandler(const QString& channel, MessageHandler handler) const {
    if (!hub_)
        return;
    if (!handler) {
        hub_->setHandler(side_, channel.toStdString(), {});
        return;
    }
    // The wrapper turns the hub's raw response id into a Responder that holds the hub weakly, so
    // an answer given after shutdown is dropped.
    hub_->setHandler(side_, channel.toStdString(),
                     [hub = hub_, handler = std::move(handler)](Bytes message, ResponseId response) {
                         handler(std::move(message), Responder(hub, response));
                     });
}

}  // namespace orvela::engine
