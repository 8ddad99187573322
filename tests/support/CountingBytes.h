// A pattern for checking a record's byte layout: bytes 0x10, 0x11, ... so
// that every field decoded from them reads a value naming its offset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qzs::test {

template <std::size_t N>
std::array<std::uint8_t, N> Counting() {
    std::array<std::uint8_t, N> b{};
    for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>(0x10 + i);
    return b;
}

// The little-endian value of the width bytes at offset of the pattern.
inline std::uint64_t At(std::size_t offset, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(0x10 + offset + i) << (8 * i);
    return v;
}

}  // namespace qzs::test
