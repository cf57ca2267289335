// FILETIME (100 ns since 1601, UTC) as ISO 8601 UTC text, for --json.
#pragma once

#include <cstdint>
#include <string>

// "2024-03-01T12:34:56Z"; the fraction of a second is dropped.
std::string FileTimeToIsoUtc(uint64_t fileTime);
// Seconds since 1970 (UTC) the same way.
std::string UnixTimeToIsoUtc(int64_t seconds);
