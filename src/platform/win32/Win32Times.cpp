/*
 * Each conversion chains two system calls through local time and stops at the first that fails,
 * leaving the system's error code for the caller to fetch.
 */
#include "platform/win32/Win32Times.h"

namespace qzs::win32 {

bool DosTimeOf(const FILETIME& utc, std::uint32_t& dosTime) {
    FILETIME local{};
    WORD date = 0;
    WORD time = 0;
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToDosDateTime(&local, &date, &time)) {
        // dosTime is left untouched here; FindFile relies on that to keep its preset 0.
        return false;
    }
    // Noon on 1 January 2024 is date 0x5821 and time 0x6000, giving 0x58216000.
    dosTime = (static_cast<std::uint32_t>(date) << 16) | time;
    return true;
}

bool FileTimeOf(std::uint32_t dosTime, FILETIME& utc) {
    FILETIME local{};
    return ::DosDateTimeToFileTime(static_cast<WORD>(dosTime >> 16),
                                   static_cast<WORD>(dosTime & 0xFFFFu), &local) &&
           ::LocalFileTimeToFileTime(&local, &utc);
}

}  // namespace qzs::win32
