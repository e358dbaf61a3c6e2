/*
 * Converts the clock and UTC file times to local calendar fields, both through one SYSTEMTIME
 * conversion.
 */
#include "platform/FileTime.h"

#include "platform/windows/WinApi.h"

namespace zpack {

namespace {

TLocalDateTime FromSystemTime(const SYSTEMTIME& time)
{
    TLocalDateTime result;
    result.Year = time.wYear;
    result.Month = time.wMonth;
    result.Day = time.wDay;
    result.Hour = time.wHour;
    result.Minute = time.wMinute;
    result.Second = time.wSecond;
    // Finer parts of a file time are lost: 1.2349 s gives Second 1, Millisecond 234.
    result.Millisecond = time.wMilliseconds;
    return result;
}

} // namespace

TLocalDateTime NowLocal()
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return FromSystemTime(now);
}

TLocalDateTime FileTimeToLocalDateTime(TFileTime time)
{
    const FILETIME utc{time.dwLowDateTime, time.dwHighDateTime};
    FILETIME local;
    SYSTEMTIME calendar;
    // A failure of either step, such as a time with its top bit set, returns a default value.
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &calendar))
        return {};
    return FromSystemTime(calendar);
}

} // namespace zpack
