// Local time through the system's time-zone rules for the date converted
// (TzSpecificLocalTimeToSystemTime and its inverse), as Explorer shows times.
#include <windows.h>

#include "platform/local_time.h"

namespace {

// wDayOfWeek stays 0; SystemTimeToFileTime ignores it.
SYSTEMTIME ToSystemTime(const LocalTime& t) {
    SYSTEMTIME s{};
    s.wYear = WORD(t.year);
    s.wMonth = WORD(t.month);
    s.wDay = WORD(t.day);
    s.wHour = WORD(t.hour);
    s.wMinute = WORD(t.minute);
    s.wSecond = WORD(t.second);
    s.wMilliseconds = WORD(t.milliseconds);
    return s;
}

LocalTime FromSystemTime(const SYSTEMTIME& s) {
    LocalTime t;
    t.year = s.wYear;
    t.month = s.wMonth;
    t.day = s.wDay;
    t.hour = s.wHour;
    t.minute = s.wMinute;
    t.second = s.wSecond;
    t.milliseconds = s.wMilliseconds;
    return t;
}

}  // namespace

bool LocalToFileTime(const LocalTime& local, uint64_t& fileTime) {
    // FILETIME counts from 1601, and 30827 is the last year a SYSTEMTIME may hold. The test also
    // comes before the WORD casts, which would wrap year 67562 to 2026.
    if (local.year < 1601 || local.year > 30827) return false;
    const SYSTEMTIME localTime = ToSystemTime(local);
    SYSTEMTIME utc;
    FILETIME ft;
    // SystemTimeToFileTime refuses fields out of range (a 31 April).
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &localTime, &utc) || !SystemTimeToFileTime(&utc, &ft))
        return false;
    // The two halves form one count of 100 ns ticks since 1601, in UTC.
    fileTime = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return true;
}

// local is written only when both conversions succeed. Milliseconds are the finest field, so a
// remainder below 10,000 ticks is dropped and a round trip may come back slightly earlier.
bool FileTimeToLocal(uint64_t fileTime, LocalTime& local) {
    FILETIME ft;
    ft.dwLowDateTime = DWORD(fileTime);
    ft.dwHighDateTime = DWORD(fileTime >> 32);
    SYSTEMTIME utc, s;
    if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &s)) return false;
    local = FromSystemTime(s);
    return true;
}

LocalTime CurrentLocalTime() {
    SYSTEMTIME s;
    GetLocalTime(&s);
    return FromSystemTime(s);
}
