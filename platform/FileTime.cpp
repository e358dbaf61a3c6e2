/*
 * Converts between calendar dates, Unix seconds and 100-nanosecond ticks since 1601. Local times
 * pass through DaysFromCivil and a floating-point day count before they become seconds.
 */
#include "platform/FileTime.h"

#include <cfenv>
#include <cmath>

namespace zpack {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969,
    // era 4, day 135080 of the era, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

TFileTime UnixTimeToFileTime(std::int64_t seconds, std::uint32_t nanoseconds)
{
    // Nanoseconds below a full tick are cut off: 250 give 2 ticks. Times before 1601 become 0,
    // which IsZero() reports as unset.
    const std::int64_t ticks = seconds * 10000000 + nanoseconds / 100 + static_cast<std::int64_t>(kUnixEpochTicks);
    return TFileTime::FromTicks(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

std::int64_t LocalUnixSeconds(const TLocalDateTime& local)
{
    // Day count from 1899-12-30 with the time as a fraction of a day, as a double.
    const double date = static_cast<double>(DaysFromCivil(local.Year, static_cast<unsigned>(local.Month),
                                                          static_cast<unsigned>(local.Day)) + 25569);
    const double time = (local.Hour * 3600000.0 + local.Minute * 60000.0 + local.Second * 1000.0 +
                         local.Millisecond) / 86400000.0;
    const double dayCount = date + time;
    const int savedRounding = std::fegetround();
    std::fesetround(FE_TONEAREST);
    // Noon on 1970-01-02 is 25570.5 days, so 1.5 * 86400 = 129600. nearbyint obeys the thread's
    // rounding mode, hence the switch and restore.
    const auto seconds = static_cast<std::int64_t>(std::nearbyint((dayCount - 25569.0) * 86400.0));
    std::fesetround(savedRounding);
    return seconds;
}

std::int64_t LocalUnixSeconds()
{
    return LocalUnixSeconds(NowLocal());
}

} // namespace zpack
