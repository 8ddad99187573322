// Reading a known number of bytes through the platform.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace qzs {

// Reads until count bytes have arrived or the file ends (a read may deliver
// fewer bytes than asked before the end); the bytes read, or -1 when a read
// fails.
inline std::int32_t ReadUpTo(Platform& platform, FileHandle file, std::uint8_t* into, std::int32_t count) {
    std::int32_t total = 0;
    while (total < count) {
        const std::int32_t got = platform.Read(file, into + total, count - total);
        if (got < 0) return -1;
        if (got == 0) break;
        total += got;
    }
    return total;
}

}  // namespace qzs
