// DOS date and time, the form in which ZIP archives and the core keep file
// times: local time, two-second steps, years 1980 to 2107.
#include <ctime>
#include <mutex>

#include "platform/posix/PosixPlatform.h"

namespace qzs::posix {

namespace {
constexpr std::uint32_t kFirstDosMoment = 0x00210000u;  // 1980-01-01 00:00:00
constexpr std::uint32_t kLastDosMoment = 0xFF9FBF7Du;   // 2107-12-31 23:59:58

// Taken around every conversion in local time: the C library holds a lock
// of its own in there, which a child forked meanwhile would inherit held
// (and wait for without end at its first conversion).
std::mutex& ConversionLock() {
    static std::mutex* const lock = new std::mutex;  // never destroyed: usable until the very end
    return *lock;
}
}  // namespace

void HoldTimeConversions() { ConversionLock().lock(); }

void ReleaseTimeConversions() { ConversionLock().unlock(); }

std::uint32_t DosTimeFromUnix(std::int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    {
        const std::lock_guard<std::mutex> converting(ConversionLock());
        if (::localtime_r(&when, &local) == nullptr) return kFirstDosMoment;
    }
    const int year = local.tm_year + 1900;
    if (year < 1980) return kFirstDosMoment;
    if (year > 2107) return kLastDosMoment;
    const std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                               (static_cast<std::uint32_t>(local.tm_mon + 1) << 5) |
                               static_cast<std::uint32_t>(local.tm_mday);
    // A leap second (60) still fits the two-second field as 29.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    const std::uint32_t time = (static_cast<std::uint32_t>(local.tm_hour) << 11) |
                               (static_cast<std::uint32_t>(local.tm_min) << 5) |
                               static_cast<std::uint32_t>(second / 2);
    return (date << 16) | time;
}

bool UnixFromDosTime(std::uint32_t dosTime, std::int64_t& seconds) {
    const std::uint32_t date = dosTime >> 16;
    const std::uint32_t time = dosTime & 0xFFFFu;
    const int year = static_cast<int>(date >> 9) + 1980;
    const int month = static_cast<int>((date >> 5) & 0x0F);
    const int day = static_cast<int>(date & 0x1F);
    const int hour = static_cast<int>(time >> 11);
    const int minute = static_cast<int>((time >> 5) & 0x3F);
    const int second = static_cast<int>(time & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 58) {
        return false;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // let the zone's rules decide
    std::time_t when;
    {
        const std::lock_guard<std::mutex> converting(ConversionLock());
        when = std::mktime(&local);
    }
    // mktime rolls 31 April over into May; such a date names no day.
    if (when == static_cast<std::time_t>(-1) || local.tm_mday != day ||
        local.tm_mon != month - 1) {
        return false;
    }
    seconds = static_cast<std::int64_t>(when);
    return true;
}

}  // namespace qzs::posix
