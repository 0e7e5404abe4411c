#pragma once
// The outcome of one method call on a channel: a result, an error the other side reported, no
// handler at all (an empty reply), or a reply that could not be decoded. Application-side
// handlers return it as their answer; invokeMethod comes back with it.

#include "engine/channel_hub.h"
#include "engine/codec/encodable_value.h"
#include "engine/codec/standard_method_codec.h"

#include <optional>
#include <string>

namespace orvela::engine {

class MethodResponse {
public:
    enum class Kind { success, error, notImplemented, undecodable };

    [[nodiscard]] static MethodResponse success(codec::EncodableValue result = {});
    [[nodiscard]] static MethodResponse error(std::string code,
                                              std::optional<std::string> message = std::nullopt,
                                              codec::EncodableValue details = {});
    [[nodiscard]] static MethodResponse notImplemented();
    // Reads a reply: empty is notImplemented, malformed bytes are undecodable.
    [[nodiscard]] static MethodResponse fromReply(const Bytes& reply);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool isSuccess() const { return kind_ == Kind::success; }
    [[nodiscard]] const codec::EncodableValue& result() const { return result_; }
    // The reported error (kind error only).
    [[nodiscard]] const codec::MethodError& error() const { return error_; }
    // Why the reply could not be decoded (kind undecodable only).
    [[nodiscard]] const std::string& undecodableReason() const { return undecodable_; }

    // The reply bytes that answer a call with this response; notImplemented is the empty reply.
    [[nodiscard]] Bytes toReply() const;
    [[nodiscard]] std::string toString() const;

    bool operator==(const MethodResponse&) const = default;

private:
    explicit MethodResponse(Kind kind) : kind_(kind) {}

    Kind kind_;
    codec::EncodableValue result_;
    codec::MethodError error_;
    std::string undecodable_;
};

}  // namespace orvela::engine
