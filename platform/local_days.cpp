#include "platform/local_time.h"

LocalTime StartOfNextDay(const LocalTime& t) {
    uint64_t midnight = 0;
    LocalTime next = StartOfDay(t);
    if (!LocalToFileTime(next, midnight)) {
        next.year = 0;  // no day: refused by every conversion after it
        return next;
    }
    // Noon of the day after, then back to its first second: right whether
    // the day is 23, 24 or 25 hours long.
    if (!FileTimeToLocal(midnight + 36 * 3600 * kFileTimeSecond, next)) next.year = 0;
    return StartOfDay(next);
}
