// Conversions between the system's file times (UTC) and DOS date/time
// values in local time (date in the high 16 bits, time in the low 16 bits).
#pragma once

#include <cstdint>

#include "platform/win32/WindowsApi.h"

namespace qzs::win32 {

// UTC file time to the local DOS form; false when the time has no DOS form
// (before 1980 or after 2107).
bool DosTimeOf(const FILETIME& utc, std::uint32_t& dosTime);
// Local DOS form to a UTC file time; false for a value that is no valid date.
bool FileTimeOf(std::uint32_t dosTime, FILETIME& utc);

}  // namespace qzs::win32
