// Local calendar time and FILETIMEs (100-ns units since 1601, UTC): the
// conversions the date filter and the result list need, and today's date.
//
// Both directions use the time-zone rules in force on the date converted
// (Explorer's way), not today's offset: a summer bound typed in winter must
// still mean that summer day's local midnight.
#pragma once

#include <cstdint>

// A local date and time as a SYSTEMTIME (or a date picker) holds it.
struct LocalTime {
    int year = 1601;
    int month = 1;     // 1..12
    int day = 1;       // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

// FILETIMEs of the Unix epoch and of one second.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;
constexpr uint64_t kFileTimeSecond = 10000000ull;

// Local fields to a UTC FILETIME. False for fields out of range or a time
// before 1601 (UTC).
bool LocalToFileTime(const LocalTime& local, uint64_t& fileTime);
// A UTC FILETIME to local fields. False when the system cannot convert it.
bool FileTimeToLocal(uint64_t fileTime, LocalTime& local);
// The current local date and time.
LocalTime CurrentLocalTime();

// The first second of the local day of t (its time of day dropped).
inline LocalTime StartOfDay(const LocalTime& t) {
    LocalTime day;
    day.year = t.year;
    day.month = t.month;
    day.day = t.day;
    return day;
}
// The first second of the local day after the day of t, by the calendar
// (a day of 23 or 25 hours across a change of summer time included). A day
// the system cannot convert gives year 0, which no conversion accepts.
LocalTime StartOfNextDay(const LocalTime& t);

// Compares the dates only (year, month, day, in that order).
inline int CompareDates(const LocalTime& a, const LocalTime& b) {
    if (a.year != b.year) return a.year < b.year ? -1 : 1;
    if (a.month != b.month) return a.month < b.month ? -1 : 1;
    if (a.day != b.day) return a.day < b.day ? -1 : 1;
    return 0;
}
