#pragma once
// The outcome of decoding untrusted bytes: the value, or why and where the bytes were refused.
// Decoding never throws and never reads outside the given bytes.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace orvela::codec {

struct DecodeError {
    std::string reason;
    std::size_t offset = 0;  // where in the message the problem was found

    [[nodiscard]] std::string toString() const {
        return reason + " (at byte " + std::to_string(offset) + ")";
    }
    bool operator==(const DecodeError&) const = default;
};

template <class T>
class [[nodiscard]] Decoded {
public:
    Decoded(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Decoded(DecodeError error) : state_(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    [[nodiscard]] const T& value() const& {
        if (!ok())
            throw std::logic_error("Decoded::value() on a decode error: " + error().toString());
        return std::get<0>(state_);
    }
    [[nodiscard]] T&& value() && {
        if (!ok())
            throw std::logic_error("Decoded::value() on a decode error: " + error().toString());
        return std::get<0>(std::move(state_));
    }
    [[nodiscard]] const DecodeError& error() const {
        if (ok())
            throw std::logic_error("Decoded::error() on a decoded value");
        return std::get<1>(state_);
    }

private:
    std::variant<T, DecodeError> state_;
};

}  // namespace orvela::codec
