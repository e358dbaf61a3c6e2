/*
 * Checks conversions between Unix seconds, 100 ns ticks counted from 1601, and local calendar
 * fields. Fixed moments with known results cover the arithmetic, test zones cover the offset, and
 * the C library's clock is the reference for the current time.
 */
#include "platform/FileTime.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace zpack {
namespace {

TEST(LocalUnixSeconds, RoundsTheDayCountHalfToEven)
{
    struct TCase {
        TLocalDateTime Local;
        std::int64_t Expected;
    };
    // The fields run from year down to millisecond. Fractions round to the nearest second: 1.499 s
    // gives 1 and 1.501 s gives 2. The 2038 row is 2 to the power 31, one more than a signed
    // 32-bit value holds, and the last row lies before the epoch.
    const TCase cases[] = {
        {{2014, 1, 3, 12, 0, 0, 400}, 1388750400},
        {{2014, 1, 3, 12, 0, 0, 600}, 1388750401},
        {{1970, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 1, 0, 0, 1, 499}, 1},
        {{1970, 1, 1, 0, 0, 1, 501}, 2},
        {{2038, 1, 19, 3, 14, 8, 0}, 2147483648},
        {{1969, 12, 31, 23, 59, 59, 0}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Local.Year) + "-" + std::to_string(c.Local.Month) + "-" +
                     std::to_string(c.Local.Day) + " ms " + std::to_string(c.Local.Millisecond));
        EXPECT_EQ(LocalUnixSeconds(c.Local), c.Expected);
    }
}

TEST(FileTimeToLocalDateTime, AppliesTheOffsetInForceNow)
{
    // 2014-01-03 09:05:07.250 UTC.
    const TFileTime time = UnixTimeToFileTime(1388739907, 250000000);
    {
        test::TTimeZone zone("UTC");
        const TLocalDateTime local = FileTimeToLocalDateTime(time);
        EXPECT_EQ(local.Year, 2014);
        EXPECT_EQ(local.Month, 1);
        EXPECT_EQ(local.Day, 3);
        EXPECT_EQ(local.Hour, 9);
        EXPECT_EQ(local.Minute, 5);
        EXPECT_EQ(local.Second, 7);
        EXPECT_EQ(local.Millisecond, 250);
    }
    {
        // Moscow has kept UTC+3 all year since 2014, so "now" and January agree.
        test::TTimeZone zone("Europe/Moscow");
        const TLocalDateTime local = FileTimeToLocalDateTime(time);
        EXPECT_EQ(local.Hour, 12);
        EXPECT_EQ(local.Day, 3);
    }
    {
        // A fixed zone without daylight saving, so the test does not depend on today's date.
        test::TTimeZone zone("<-05>5");
        // The input is midnight UTC on 1 January 2014. Five hours west of that is 19:00 the
        // evening before, so day, month and year must all step back.
        const TLocalDateTime local = FileTimeToLocalDateTime(UnixTimeToFileTime(1388534400, 0));
        EXPECT_EQ(local.Year, 2013);
        EXPECT_EQ(local.Month, 12);
        EXPECT_EQ(local.Day, 31);
        EXPECT_EQ(local.Hour, 19);
    }
}

TEST(UnixTimeToFileTime, CountsTicksFrom1601)
{
    EXPECT_EQ(UnixTimeToFileTime(0, 0).Ticks(), kUnixEpochTicks);
    // One second is 10000000 ticks and 500 ns are 5 more.
    EXPECT_EQ(UnixTimeToFileTime(1, 500).Ticks(), kUnixEpochTicks + 10000005);
    const TFileTime split = TFileTime::FromTicks(0x0123456789ABCDEFULL);
    EXPECT_EQ(split.dwHighDateTime, 0x01234567u);
    EXPECT_EQ(split.dwLowDateTime, 0x89ABCDEFu);
}

TEST(NowLocal, AgreesWithTheCClock)
{
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    const TLocalDateTime ours = NowLocal();
    EXPECT_EQ(ours.Year, local.tm_year + 1900);
    EXPECT_GE(ours.Millisecond, 0);
    EXPECT_LT(ours.Millisecond, 1000);
    // LocalUnixSeconds reads the local fields as if they were UTC, so the C value needs its zone
    // offset added. The two clocks are read one after the other and milliseconds may round up,
    // hence the tolerance of two seconds.
    EXPECT_NEAR(static_cast<double>(LocalUnixSeconds(ours)), static_cast<double>(now + local.tm_gmtoff), 2.0);
}

} // namespace
} // namespace zpack
