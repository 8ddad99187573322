// The CRC-32 that ZIP entries carry (the polynomial of the ZIP application
// note, as zlib computes it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzs::verify {

// The CRC-32 of count more bytes after those that gave crc (0 before the first).
std::uint32_t UpdateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t count);

}  // namespace qzs::verify
