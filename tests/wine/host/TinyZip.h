// Builds small stored (uncompressed) ZIP archives in memory, for the
// Windows test programs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wine_host {

using Bytes = std::vector<std::uint8_t>;

struct ZipMember {
    std::string name;
    Bytes data;
};

// Works bit by bit from the lowest, without a table. 0u - (crc & 1u) is all ones when the lowest
// bit is set and 0 otherwise, so the polynomial is applied without a branch. Empty data gives 0.
inline std::uint32_t Crc32(const Bytes& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Low byte first, as ZIP requires: 0x5A21 is stored as 21 5A. Bits above the sixteenth are
// dropped, so names and member counts must stay below 65536.
inline void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFFu);
    Put16(out, v >> 16);
}

// Local headers with their data, then the central directory and the end
// record; every entry is dated 2025-01-01 12:00:00.
inline Bytes BuildStoredZip(const std::vector<ZipMember>& members) {
    constexpr std::uint32_t kTime = 0x6000, kDate = 0x5A21;
    Bytes out;
    Bytes central;
    for (const ZipMember& m : members) {
        // Taken before the local header is written, since the central entry must point to that
        // header's start. A first member a.txt with 3 bytes takes 30 + 5 + 3 bytes, so the second
        // one's offset is 38.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = Crc32(m.data);
        const auto size = static_cast<std::uint32_t>(m.data.size());
        const auto nameLength = static_cast<std::uint32_t>(m.name.size());
        Put32(out, 0x04034B50);
        Put16(out, 10);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, kTime);
        Put16(out, kDate);
        Put32(out, crc);
        // Stored data has the same compressed and uncompressed size, so the value is written
        // twice.
        Put32(out, size);
        Put32(out, size);
        Put16(out, nameLength);
        Put16(out, 0);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), m.data.begin(), m.data.end());

        Put32(central, 0x02014B50);
        Put16(central, 20);
        Put16(central, 10);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, kTime);
        Put16(central, kDate);
        Put32(central, crc);
        Put32(central, size);
        Put32(central, size);
        Put16(central, nameLength);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central.insert(central.end(), m.name.begin(), m.name.end());
    }
    // Must be read before the directory is appended, while out still ends where the directory will
    // begin.
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    // Once for the entries on this volume and once for the whole archive; with a single volume
    // they are equal.
    Put16(out, static_cast<std::uint32_t>(members.size()));
    Put16(out, static_cast<std::uint32_t>(members.size()));
    Put32(out, static_cast<std::uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

// Bytes that do not compress and do not repeat within a volume.
inline Bytes NoiseBytes(std::size_t count, std::uint32_t seed) {
    Bytes out(count);
    for (std::uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator have short cycles: the
        // lowest byte would repeat every 256 steps. The same seed gives the same bytes again.
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

}  // namespace wine_host
