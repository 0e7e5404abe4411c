#pragma once
// Little-endian byte writing and bounds-checked reading for the standard codecs. Alignment is
// relative to the start of the message, as the codec's other peers compute it.

#include "engine/codec/decoded.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvela::codec {

class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void writeByte(std::uint8_t byte) { out_.push_back(byte); }
    void writeBytes(const void* data, std::size_t size);
    void writeInt32(std::int32_t value) { writeLittleEndian(static_cast<std::uint32_t>(value), 4); }
    void writeInt64(std::int64_t value) { writeLittleEndian(static_cast<std::uint64_t>(value), 8); }
    void writeFloat32(float value);
    void writeFloat64(double value);
    // < 254 in one byte; 254 + uint16; 255 + uint32.
    void writeSize(std::size_t size);
    // Zero bytes until the message length is a multiple of `alignment`.
    void writeAlignment(std::size_t alignment);

private:
    void writeLittleEndian(std::uint64_t value, int bytes);
    std::vector<std::uint8_t>& out_;
};

// Reads from a message it does not own. Every read checks the remaining length first; the
// first failure is kept and every later read fails too.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] std::size_t position() const { return position_; }
    [[nodiscard]] std::size_t remaining() const { return bytes_.size() - position_; }
    [[nodiscard]] bool atEnd() const { return position_ == bytes_.size(); }

    [[nodiscard]] std::optional<std::uint8_t> readByte();
    [[nodiscard]] std::optional<std::int32_t> readInt32();
    [[nodiscard]] std::optional<std::int64_t> readInt64();
    [[nodiscard]] std::optional<float> readFloat32();
    [[nodiscard]] std::optional<double> readFloat64();
    [[nodiscard]] std::optional<std::uint32_t> readSize();
    // A view of the next `size` bytes, or none if fewer remain.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> readBytes(std::size_t size);
    [[nodiscard]] bool skipAlignment(std::size_t alignment);

    // Records why decoding stopped (the first reason wins) and returns it.
    DecodeError fail(std::string reason);
    [[nodiscard]] bool failed() const { return error_.has_value(); }
    [[nodiscard]] const DecodeError& error() const { return *error_; }

private:
    [[nodiscard]] std::optional<std::uint64_t> readLittleEndian(int bytes);

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    std::optional<DecodeError> error_;
};

}  // namespace orvela::codec
