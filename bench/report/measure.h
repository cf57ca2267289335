// bench_measure: the in-process half of `make bench` (bench/run.sh runs the
// peers). Each command measures one step with Google Benchmark, medians of
// --runs repetitions, and writes the facts of the run (counts, sizes) as
// one JSON object into --facts FILE.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "search/search_session.h"

struct MeasureOptions {
    std::string image;    // --image: the NTFS image, served as drive C:
    std::string db;       // --db: the folder of the saved index
    std::string peers;    // --peers: where names.txt and paths.txt go
    std::string queries;  // --queries: bench/report/queries.tsv
    std::string facts;    // --facts: the JSON facts of this command
    std::string json;     // --json: Google Benchmark's JSON report
    std::string out;      // --out: the tree file (tree)
    std::string tree;     // --tree: the tree file (live)
    int changes = 20000;  // --changes: changes per catch-up (live)
    uint64_t objects = 0; // --objects (tree, volume)
    uint32_t seed = 1;    // --seed (tree)
    int runs = 5;         // --runs: repetitions, the median is reported
    bool callgrind = false;  // --callgrind: one plain run per query, counted by callgrind
};

// Facts are numbers or texts by name, written in name order.
class Facts {
public:
    void Number(const std::string& name, double value) { numbers_[name] = value; }
    void Text(const std::string& name, const std::string& value) { texts_[name] = value; }
    bool WriteTo(const std::string& path) const;

private:
    std::map<std::string, double> numbers_;
    std::map<std::string, std::string> texts_;
};

// The commands; each returns the exit status.
int MeasureTree(const MeasureOptions& options);
int MeasureScan(const MeasureOptions& options);
int MeasureLoad(const MeasureOptions& options);
int MeasureMemory(const MeasureOptions& options);
int MeasureSearch(const MeasureOptions& options);
int MeasureLive(const MeasureOptions& options);
int MeasureVolume(const MeasureOptions& options);

// Helpers shared by the commands (measure_common.cpp).
// Stops the journal monitors, empties the pools, lists, key map, pending
// renames and extension table and closes the volumes: what a fresh process
// starts from.
void ResetIndex();
// Serves the image as drive C: and runs discovery. false with a message.
bool OpenImageVolume(const std::string& image, std::string& message);
uint64_t IndexedObjects();
// Pools, lists and key map, as the index accounts for its own memory.
uint64_t IndexBytesHeld();
// The window's part: its search session and the text of its edit box.
struct BenchWindow {
    SearchSession session;
    std::u16string box;
};
// The query as typed into the edit box (UTF-8), and the case option.
void TypeIntoSearchBox(BenchWindow& window, const std::string& query, bool caseSensitive);
// One run of the window's search for its box that is never skipped: what a
// keystroke costs (the parse and the compile included).
SearchOutcome RunForcedSearch(BenchWindow& window);
// Resident set of this process, in bytes (VmRSS), 0 when unknown.
uint64_t ResidentBytes();
// The highest resident set of this process so far (VmHWM), 0 when unknown.
uint64_t PeakResidentBytes();
// Runs the benchmarks registered so far: the console table, and the JSON
// report into `out` when given.
void RunBenchmarks(const std::string& program, const std::string& out);
