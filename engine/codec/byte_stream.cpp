/*
 * Implements little-endian writing into a caller's vector and bounds-checked reading from a span.
 * Every typed read goes through readLittleEndian or readBytes. These refuse the read when an error
 * is already recorded or too few bytes remain, returning nullopt without moving the position.
 * Sizes use a variable-length form that writeSize and readSize mirror.
 */
#include "engine/codec/byte_stream.h"

#include <bit>

namespace orvela::codec {

void ByteWriter::writeBytes(const void* data, std::size_t size) {
    const auto* first = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), first, first + size);
}

void ByteWriter::writeLittleEndian(std::uint64_t value, int bytes) {
    // Writes the lowest byte first: 0x01020304 with 4 bytes gives 04 03 02 01.
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ByteWriter::writeFloat32(float value) {
    writeLittleEndian(std::bit_cast<std::uint32_t>(value), 4);
}

void ByteWriter::writeFloat64(double value) {
    writeLittleEndian(std::bit_cast<std::uint64_t>(value), 8);
}

void ByteWriter::writeSize(std::size_t size) {
    // For example, 200 is one byte, while 300 is written as 254 followed by 2C 01.
    if (size < 254) {
        writeByte(static_cast<std::uint8_t>(size));
    } else if (size <= 0xffff) {
        writeByte(254);
        writeLittleEndian(size, 2);
    } else {
        writeByte(255);
        writeLittleEndian(size, 4);
    }
}

void ByteWriter::writeAlignment(std::size_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back(0);
}

std::optional<std::uint64_t> ByteReader::readLittleEndian(int bytes) {
    if (failed() || remaining() < static_cast<std::size_t>(bytes))
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{bytes_[position_ + i]} << (8 * i);
    position_ += bytes;
    return value;
}

std::optional<std::uint8_t> ByteReader::readByte() {
    const auto v = readLittleEndian(1);
    if (!v)
        return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

std::optional<std::int32_t> ByteReader::readInt32() {
    const auto v = readLittleEndian(4);
    if (!v)
        return std::nullopt;
    // Going through uint32 keeps the bit pattern, so bytes FF FF FF FF read as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
}

std::optional<std::int64_t> ByteReader::readInt64() {
    const auto v = readLittleEndian(8);
    if (!v)
        return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

std::optional<float> ByteReader::readFloat32() {
    const auto v = readLittleEndian(4);
    if (!v)
        return std::nullopt;
    return std::bit_cast<float>(static_cast<std::uint32_t>(*v));
}

std::optional<double> ByteReader::readFloat64() {
    const auto v = readLittleEndian(8);
    if (!v)
        return std::nullopt;
    return std::bit_cast<double>(*v);
}

std::optional<std::uint32_t> ByteReader::readSize() {
    const auto first = readByte();
    if (!first)
        return std::nullopt;
    if (*first < 254)
        return *first;
    // A marker of 254 selects a 2-byte length and 255 a 4-byte length, matching writeSize.
    const auto wide = readLittleEndian(*first == 254 ? 2 : 4);
    if (!wide)
        return std::nullopt;
    return static_cast<std::uint32_t>(*wide);
}

std::optional<std::span<const std::uint8_t>> ByteReader::readBytes(std::size_t size) {
    if (failed() || remaining() < size)
        return std::nullopt;
    auto view = bytes_.subspan(position_, size);
    position_ += size;
    return view;
}

bool ByteReader::skipAlignment(std::size_t alignment) {
    // Padding to the next multiple: at position 5 with alignment 8 it is 3, and at position 8 the
    // outer modulo makes it 0.
    const std::size_t padding = (alignment - position_ % alignment) % alignment;
    return readBytes(padding).has_value();
}

DecodeError ByteReader::fail(std::string reason) {
    // Only the first reason and offset are kept; later calls return that first error unchanged.
    if (!error_)
        error_ = DecodeError{std::move(reason), position_};
    return *error_;
}

}  // namespace orvela::codec
