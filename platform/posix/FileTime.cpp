/*
 * Fills local date and time fields from the clock or from a file time. NowLocal leaves the
 * calendar to the C library, while FileTimeToLocalDateTime shifts the time by a UTC offset, splits
 * it into days and milliseconds, and gets the date from CivilFromDays.
 */
#include "platform/FileTime.h"

#include <sys/time.h>
#include <time.h>

namespace zpack {

namespace {

// The civil date (proleptic Gregorian) of a day count from 1970-01-01.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    // Day 0 becomes 0000-03-01, which puts a leap day at the end of its counted year.
    z += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March: doy 306 gives mp 10, January, which belongs to the next civil year.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

long CurrentUtcOffsetSeconds()
{
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    return local.tm_gmtoff;
}

} // namespace

TLocalDateTime NowLocal()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local {};
    ::localtime_r(&ts.tv_sec, &local);
    TLocalDateTime result;
    result.Year = local.tm_year + 1900;
    result.Month = local.tm_mon + 1;
    result.Day = local.tm_mday;
    result.Hour = local.tm_hour;
    result.Minute = local.tm_min;
    result.Second = local.tm_sec;
    result.Millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return result;
}

TLocalDateTime FileTimeToLocalDateTime(TFileTime time)
{
    const std::int64_t ticks = static_cast<std::int64_t>(time.Ticks() / 10000) * 10000 -
                               static_cast<std::int64_t>(kUnixEpochTicks);
    // Uses the offset in force now, not at the file's time, so a winter time shown in summer gets
    // the summer offset.
    std::int64_t ms = ticks / 10000 + std::int64_t{CurrentUtcOffsetSeconds()} * 1000;
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    // For ms -1, rest becomes 86399999 and days -1: 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    TLocalDateTime result;
    CivilFromDays(days, result.Year, result.Month, result.Day);
    result.Hour = static_cast<int>(rest / 3600000);
    result.Minute = static_cast<int>(rest / 60000 % 60);
    result.Second = static_cast<int>(rest / 1000 % 60);
    result.Millisecond = static_cast<int>(rest % 1000);
    return result;
}

} // namespace zpack
