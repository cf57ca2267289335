#include "app/cli/iso_time.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr uint64_t kFileTimeTicksPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

std::string UnixTimeToIsoUtc(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!gmtime_r(&t, &utc)) return "";
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string FileTimeToIsoUtc(uint64_t fileTime) {
    return UnixTimeToIsoUtc(int64_t(fileTime / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970);
}
