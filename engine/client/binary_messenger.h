#pragma once
// Native code's C++ end of the channels, over the engine's C messenger: send bytes to the
// application's channel handlers and handle what the application sends. Method channels
// (method_channel.h) build on it; most plug-ins never use it directly.
// Thread contract: UI thread only; see UiTaskRunner for work finished on other threads.

#include "engine/c_api/orvela_messenger.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace orvela::client {

// Answers one message: call it once (no data: "not handled"). Copies share the message; a second
// answer is refused with "Error: Response can be set only once. Ignoring duplicate response.".
// If every copy is dropped unanswered, the message is answered empty, with a warning.
using BinaryReply = std::function<void(const std::uint8_t* data, std::size_t size)>;
using BinaryMessageHandler =
    std::function<void(const std::uint8_t* message, std::size_t size, const BinaryReply& reply)>;

class BinaryMessenger {
public:
    explicit BinaryMessenger(OrvelaMessengerRef messenger);
    // Removes the handlers this object set.
    ~BinaryMessenger();
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;

    // `reply`, if given, receives the application's answer later (no data: no handler).
    void send(const std::string& channel, const std::uint8_t* message, std::size_t size,
              BinaryReply reply = nullptr) const;
    // Replaces the handler of `channel`; an empty handler removes it.
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler);

    [[nodiscard]] OrvelaMessengerRef ref() const { return messenger_; }

private:
    OrvelaMessengerRef messenger_;
    std::map<std::string, std::unique_ptr<BinaryMessageHandler>> handlers_;
};

}  // namespace orvela::client
