// Local time through the C library's time-zone rules (TZ), with a 64-bit
// time_t so dates before 1970 and after 2038 convert too.
#include "platform/local_time.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace {

bool ValidFields(const LocalTime& t) {
    return t.year >= 1601 && t.year <= 30827 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
           t.milliseconds >= 0 && t.milliseconds <= 999;
}

}  // namespace

bool LocalToFileTime(const LocalTime& local, uint64_t& fileTime) {
    static_assert(sizeof(time_t) == 8, "64-bit time_t needed for dates outside 1901-2038");
    if (!ValidFields(local)) return false;
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1;  // the rules of that date decide
    const std::tm asked = tm;
    errno = 0;
    const time_t seconds = std::mktime(&tm);
    // mktime normalises days past the month's end; a picker never gives
    // those, so they are refused rather than moved into the next month.
    if ((seconds == time_t(-1) && errno != 0) || tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon)
        return false;
    const int64_t ticks = int64_t(seconds) * int64_t(kFileTimeSecond) + int64_t(local.milliseconds) * 10000;
    if (ticks < -int64_t(kFileTimeUnixEpoch)) return false;
    fileTime = uint64_t(ticks + int64_t(kFileTimeUnixEpoch));
    return true;
}

bool FileTimeToLocal(uint64_t fileTime, LocalTime& local) {
    if (fileTime > uint64_t(INT64_MAX)) return false;
    const int64_t sinceEpoch = int64_t(fileTime) - int64_t(kFileTimeUnixEpoch);
    // Floor division, so times before 1970 land in the right second.
    int64_t seconds = sinceEpoch / int64_t(kFileTimeSecond);
    int64_t rest = sinceEpoch % int64_t(kFileTimeSecond);
    if (rest < 0) {
        rest += int64_t(kFileTimeSecond);
        --seconds;
    }
    const time_t t = time_t(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return false;
    local.year = tm.tm_year + 1900;
    local.month = tm.tm_mon + 1;
    local.day = tm.tm_mday;
    local.hour = tm.tm_hour;
    local.minute = tm.tm_min;
    local.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    local.milliseconds = int(rest / 10000);
    return true;
}

LocalTime CurrentLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    LocalTime local;
    FileTimeToLocal(uint64_t(now.tv_sec) * kFileTimeSecond + kFileTimeUnixEpoch + uint64_t(now.tv_nsec) / 100, local);
    return local;
}
