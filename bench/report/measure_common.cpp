/*
 * Shared groundwork for the measuring commands: it brings the index to an empty state, serves an
 * image as a drive, runs searches against the global result lists, reads process memory and drives
 * Google Benchmark. Index, volumes and results are process-wide state, so whatever one step leaves
 * behind is what the next one measures. A command registers its benchmarks before RunBenchmarks,
 * and gathers its facts separately for WriteTo.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/report/measure.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/volume_discovery.h"
#include "index/volume_slots.h"
#include "journal/change_applier.h"
#include "journal/journal_monitor.h"
#include "platform/text_encoding.h"
#include "platform/volume_map.h"
#include "search/result_vector.h"
#include "search/search_session.h"

namespace {

// JSON string escaping for the few texts the facts hold (paths, outcomes).
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as
        // negative and be escaped as control characters instead of copied through.
        if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

bool Facts::WriteTo(const std::string& path) const {
    // No path means no facts were asked for, which counts as success.
    if (path.empty()) return true;
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return false;
    std::fprintf(out, "{");
    // Shared by both loops, so the comma also falls correctly between the last number and the
    // first text, or when either map is empty.
    const char* separator = "\n";
    for (const auto& [name, value] : numbers_) {
        std::fprintf(out, "%s  %s: %.17g", separator, Quoted(name).c_str(), value);
        separator = ",\n";
    }
    for (const auto& [name, value] : texts_) {
        std::fprintf(out, "%s  %s: %s", separator, Quoted(name).c_str(), Quoted(value).c_str());
        separator = ",\n";
    }
    std::fprintf(out, "\n}\n");
    return std::fclose(out) == 0;
}

void ResetIndex() {
    // Monitors stop first, because they read through the volumes and change the records that the
    // next calls take away.
    StopJournalMonitors();
    CloseVolumes();
    DropLoadedRecords();
    ForgetPendingDirRenames();
    ExtensionTable.ResetToBuiltIns();
}

bool OpenImageVolume(const std::string& image, std::string& message) {
    CloseVolumes();
    auto drives = std::make_unique<MappedDriveSource>();
    VolumeMapEntry entry;
    if (!ParseVolumeMapEntry("C=" + image, entry, message) || drives->AddImage(entry, message) != 0) return false;
    SetDriveSource(std::move(drives));
    DiscoverVolumes();
    // Slots go by drive letter from A = 0, so C is 2.
    if (!VolumeSlots[2].volumeHandle) {
        message = "drive C: (" + image + ") could not be opened";
        return false;
    }
    return true;
}

uint64_t IndexedObjects() { return uint64_t{DirList.RecordCount()} + FileList.RecordCount(); }

uint64_t IndexBytesHeld() {
    return DirPool.BytesReserved() + FilePool.BytesReserved() + DirList.BytesHeld() + FileList.BytesHeld() +
           DirKeyMap.BytesHeld();
}

void TypeIntoSearchBox(BenchWindow& window, const std::string& query, bool caseSensitive) {
    window.box = Utf8ToUtf16(query);
    window.session.options.caseSensitive = caseSensitive;
}

SearchOutcome RunForcedSearch(BenchWindow& window) {
    window.session.forceRefresh = true;
    const SearchOutcome outcome =
        RunSessionSearch(window.session, window.box, SearchScope{}, DirResults, FileResults);
    // Cleared again so the forcing covers this one run only.
    window.session.forceRefresh = false;
    return outcome;
}

namespace {

// A "Name: N kB" line of /proc/self/status, in bytes; 0 when unknown.
uint64_t StatusBytes(const char* format) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    unsigned long long kib = 0;
    // A space in the format matches any run of blanks or tabs, and a line with another label
    // converts nothing, leaving kib at 0. A value of 2048 kB returns 2097152.
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, format, &kib) == 1) break;
    std::fclose(status);
    return kib * 1024;
}

}  // namespace

uint64_t ResidentBytes() { return StatusBytes("VmRSS: %llu kB"); }

uint64_t PeakResidentBytes() { return StatusBytes("VmHWM: %llu kB"); }

void RunBenchmarks(const std::string& program, const std::string& out) {
    std::vector<std::string> arguments{program, "--benchmark_counters_tabular=true"};
    if (!out.empty()) {
        arguments.push_back("--benchmark_out=" + out);
        arguments.push_back("--benchmark_out_format=json");
    }
    // Pointers are taken only once arguments is complete, since a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    int argc = static_cast<int>(argv.size());
    benchmark::Initialize(&argc, argv.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
