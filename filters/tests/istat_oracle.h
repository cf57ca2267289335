// What sleuthkit's `istat` says about one file record, for the oracle
// tests: the $STANDARD_INFORMATION times and flags, whether the record is a
// directory, the size of the unnamed $DATA stream, and in which record each
// $DATA piece lives (from the attribute list, when there is one).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/shell.h"

namespace istat_oracle {

struct Report {
    bool ok = false;
    bool allocated = false;
    bool directory = false;
    bool hasSi = false;
    uint32_t siFlags = 0;
    uint64_t created = 0, modified = 0, accessed = 0;  // 0: istat could not print it
    bool hasData = false;
    uint64_t dataSize = 0;
    bool dataNonResident = false;
    std::vector<uint64_t> dataRecords;  // records holding unnamed-or-named $DATA pieces (attribute list)
    uint64_t firstDataRecord = 0;       // the record of the unnamed stream's VCN 0 piece, when listed
    bool hasAttributeList = false;
};

// What the command prints; its exit code does not matter here.
inline std::string Run(const std::string& command) {
    int status = 0;
    return test_support::RunShell(command, status);
}

// Days from 1601-01-01 to the civil date (proleptic Gregorian).
inline int64_t DaysFrom1601(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t daysFrom1970 = era * 146097 + int64_t(doe) - 719468;
    return daysFrom1970 + 134774;  // 1601-01-01 is 134774 days before 1970-01-01
}

// "2026-12-22 05:12:02.382773200 (UTC)" as a FILETIME; 0 when istat
// printed its zero date.
inline uint64_t ParseTime(const std::string& text) {
    int y, mo, d, h, mi, s;
    char fraction[16] = {0};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9]", &y, &mo, &d, &h, &mi, &s, fraction) < 6) return 0;
    if (y == 0) return 0;
    std::string f(fraction);
    f.resize(9, '0');
    const uint64_t ns = std::strtoull(f.c_str(), nullptr, 10);
    const int64_t days = DaysFrom1601(y, unsigned(mo), unsigned(d));
    return uint64_t((days * 86400 + h * 3600 + mi * 60 + s)) * 10000000ull + ns / 100;
}

// The bits istat prints by name in the $STANDARD_INFORMATION section.
constexpr uint32_t kPrintedFlags = 0x7FE7;

inline uint32_t ParseFlags(const std::string& list, bool& known) {
    static const std::map<std::string, uint32_t> names = {
        {"Read Only", 0x1}, {"Hidden", 0x2}, {"System", 0x4}, {"Archive", 0x20}, {"Device", 0x40},
        {"Normal", 0x80}, {"Temporary", 0x100}, {"Sparse", 0x200}, {"Reparse Point", 0x400},
        {"Compressed", 0x800}, {"Offline", 0x1000}, {"Not Content Indexed", 0x2000}, {"Encrypted", 0x4000},
        {"Directory", 0x10000000}, {"Index View", 0x20000000},
    };
    uint32_t flags = 0;
    known = true;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && (item.back() == ' ' || item.back() == '\r')) item.pop_back();
        if (item.empty()) continue;
        auto it = names.find(item);
        if (it == names.end()) {
            known = false;
            continue;
        }
        flags |= it->second;
    }
    return flags;
}

// `options` e.g. "-o 128" for a partition inside a disk image.
inline Report Istat(const std::string& image, const std::string& options, uint64_t record) {
    Report r;
    const std::string text =
        Run("TZ=UTC istat " + options + " '" + image + "' " + std::to_string(record) + " 2>/dev/null");
    if (text.empty()) return r;
    std::stringstream in(text);
    std::string line;
    enum { kNone, kSi, kOther, kList, kAttributes } section = kNone;
    while (std::getline(in, line)) {
        if (line == "Allocated File" || line == "Allocated Directory") {
            r.allocated = true;
            r.directory = line == "Allocated Directory";
        } else if (line.rfind("$STANDARD_INFORMATION Attribute Values:", 0) == 0) {
            section = kSi;
            r.hasSi = true;
        } else if (line.rfind("$FILE_NAME Attribute Values:", 0) == 0 || line.rfind("$OBJECT_ID", 0) == 0) {
            section = kOther;
        } else if (line.rfind("$ATTRIBUTE_LIST Attribute Values:", 0) == 0) {
            section = kList;
            r.hasAttributeList = true;
        } else if (line.rfind("Attributes:", 0) == 0) {
            section = kAttributes;
        } else if (section == kSi && line.rfind("Flags: ", 0) == 0) {
            bool known;
            r.siFlags = ParseFlags(line.substr(7), known);
        } else if (section == kSi && line.rfind("Created:\t", 0) == 0) {
            r.created = ParseTime(line.substr(9));
        } else if (section == kSi && line.rfind("File Modified:\t", 0) == 0) {
            r.modified = ParseTime(line.substr(15));
        } else if (section == kSi && line.rfind("Accessed:\t", 0) == 0) {
            r.accessed = ParseTime(line.substr(10));
        } else if (section == kList && line.rfind("Type: 128-", 0) == 0) {
            unsigned long long entry = 0, vcn = 0;
            if (std::sscanf(line.c_str(), "Type: 128-%*d \tMFT Entry: %llu \tVCN: %llu", &entry, &vcn) == 2) {
                r.dataRecords.push_back(entry);
                if (vcn == 0 && r.dataRecords.size() == 1) r.firstDataRecord = entry;
            }
        } else if (section == kAttributes && !r.hasData && line.rfind("Type: $DATA (128-", 0) == 0 &&
                   line.find("Name: N/A") != std::string::npos) {
            const size_t at = line.find("size: ");
            if (at != std::string::npos) {
                r.hasData = true;
                r.dataSize = std::strtoull(line.c_str() + at + 6, nullptr, 10);
                r.dataNonResident = line.find("Non-Resident") != std::string::npos;
            }
        }
    }
    r.ok = true;
    return r;
}

}  // namespace istat_oracle
