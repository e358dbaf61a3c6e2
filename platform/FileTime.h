// Times as the archive records them, and the local clock.
#pragma once

#include <cstdint>
#include <ctime>

namespace zpack {

// 100-nanosecond ticks since 1601-01-01 00:00:00 UTC, split as the archive stores it.
struct TFileTime {
    std::uint32_t dwLowDateTime = 0;
    std::uint32_t dwHighDateTime = 0;

    std::uint64_t Ticks() const { return (std::uint64_t{dwHighDateTime} << 32) | dwLowDateTime; }
    static TFileTime FromTicks(std::uint64_t ticks)
    {
        return {static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
    }
    bool IsZero() const { return dwLowDateTime == 0 && dwHighDateTime == 0; }
};

// Ticks from 1601-01-01 to 1970-01-01.
inline constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;

TFileTime UnixTimeToFileTime(std::int64_t seconds, std::uint32_t nanoseconds);

// Calendar fields of a local date and time.
struct TLocalDateTime {
    int Year = 0;
    int Month = 0;  // 1..12
    int Day = 0;    // 1..31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

// The current local date and time with milliseconds.
TLocalDateTime NowLocal();

// A UTC file time as local calendar fields, shifted by the UTC offset in force now (not
// the one in force at the file's date), as Windows' FileTimeToLocalFileTime does.
TLocalDateTime FileTimeToLocalDateTime(TFileTime time);

// Local wall-clock time read as if it were UTC: seconds from 1970-01-01 00:00:00 to the
// given local date and time, through a day count rounded half to even.
std::int64_t LocalUnixSeconds(const TLocalDateTime& local);
// The same for the current local time.
std::int64_t LocalUnixSeconds();

} // namespace zpack
