#include "verify/Crc32.h"

#include <zlib.h>

namespace qzs::verify {

std::uint32_t UpdateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
    // zlib takes a length of its own size type; longer runs go in parts.
    constexpr std::size_t kLargestPart = std::size_t{1} << 30;
    uLong value = crc;
    while (count > 0) {
        const std::size_t part = count < kLargestPart ? count : kLargestPart;
        value = crc32_z(value, data, static_cast<z_size_t>(part));
        data += part;
        count -= part;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace qzs::verify
