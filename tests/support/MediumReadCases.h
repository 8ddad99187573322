// Reads of a file opened by OpenReadFromMedium, and what each must give.
// Such reads are whole sectors (Platform::KeepsMediumRule); the systems that
// check them (the simulated machine, the Win32 platform, under Wine too)
// refuse the others with ERROR_INVALID_PARAMETER, and a read of whole
// sectors at the end of the file gives the short count, the last, partial
// sector's bytes included. Shared by the simulated machine's tests and the
// Win32 platform's check under Wine, so that both hold to one rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzs::test {

struct MediumReadCase {
    const char* what;
    std::int64_t position;      // where the read begins
    std::size_t bufferOffset;   // of the memory read into, from a page boundary
    std::int32_t count;
    std::int32_t got;           // bytes read, or -1: refused
};

// Two whole sectors and 100 bytes of a third.
inline constexpr std::int64_t kMediumCaseFileSize = 2 * 4096 + 100;

inline constexpr MediumReadCase kMediumReadCases[] = {
    {"one sector", 0, 0, 4096, 4096},
    {"the whole file in one large read", 0, 0, 1 << 20, static_cast<std::int32_t>(kMediumCaseFileSize)},
    {"the last sectors, the partial one too", 4096, 0, 8192, 4196},
    {"the partial last sector alone", 8192, 0, 4096, 100},
    {"at the end, aligned", 12288, 0, 4096, 0},
    {"no count at all", 0, 0, 0, 0},
    {"from inside the last sector, after a short read", kMediumCaseFileSize, 0, 4096, -1},
    {"from inside a sector", 100, 0, 4096, -1},
    {"from a 512-byte boundary", 512, 0, 4096, -1},
    {"into memory off the page by 1", 0, 1, 4096, -1},
    {"into memory on a 512-byte boundary only", 0, 512, 4096, -1},
    {"a count of part of a sector", 0, 0, 1000, -1},
    {"a count of one small sector", 0, 0, 512, -1},
    {"a sector and a byte", 0, 0, 4097, -1},
};

}  // namespace qzs::test
