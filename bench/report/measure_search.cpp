// `bench_measure search`: one keystroke's full search for each query class
// of --queries, on the loaded saved index, on one thread and on the
// program's default threads; beside the memory-bandwidth floor, one pass
// over the packed name bytes of the same index (memchr of a byte no name
// holds; memmem of the query's longest word, counting every hit).
//
// With --callgrind each query runs once on one thread between callgrind
// client requests, one dump per query (run it under
// valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no): the
// instruction counts, which the machine's noise does not move.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/common/index_volumes.h"
#include "bench/report/measure.h"
#include "index/compact_name.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/name_list.h"
#include "index/records.h"
#include "platform/text_encoding.h"
#include "search/query.h"
#include "search/result_vector.h"
#include "search/run_search.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(label)
#endif

namespace {

struct QueryClass {
    std::string label;
    std::string mode;  // blind, case, language (case folded) or pinyin (case folded, pinyin on)
    std::string query;  // UTF-8, as typed into the edit box
    bool caseSensitive = false;
    bool pinyin = false;
};

// Lines of label<TAB>mode<TAB>query<TAB>...; "#" starts a comment.
bool ReadQueries(const std::string& path, std::vector<QueryClass>& out) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() < 3) return false;
        const std::string& mode = fields[1];
        if (mode != "blind" && mode != "case" && mode != "language" && mode != "pinyin") return false;
        out.push_back({fields[0], mode, fields[2], mode == "case", mode == "pinyin"});
    }
    return !out.empty();
}

void UseQuery(BenchWindow& window, const QueryClass& q) {
    TypeIntoSearchBox(window, q.query, q.caseSensitive);
    window.session.options.pinyin = q.pinyin;
}

// The memmem floor stands for the plain classes: a line of the query
// language or a pinyin word has no one word that every match holds.
bool HasWordFloor(const QueryClass& q) { return q.mode == "blind"; }

uint64_t ResultCount() { return uint64_t{DirResults.GetCount()} + FileResults.GetCount(); }

void Search(benchmark::State& state, QueryClass q, int threads) {
    BenchWindow window;
    UseQuery(window, q);
    window.session.passes.threads = threads;
    for (auto _ : state) RunForcedSearch(window);
    state.counters["results"] = double(ResultCount());
}

// Every stored name's bytes, back to back in list order: the least any
// search must read.
std::vector<uint8_t> PackedNames() {
    std::vector<uint8_t> bytes;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
            const DirRecord* d = DirAt(DirList.BlockAt(b), s);
            bytes.insert(bytes.end(), d->NameBytes(), d->NameBytes() + d->NameLength());
        }
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            const FileRecord* f = FileAt(FileList.BlockAt(b), s);
            bytes.insert(bytes.end(), f->NameBytes(), f->NameBytes() + f->NameLength());
        }
    return bytes;
}

// A byte value no name holds, so memchr reads every byte.
int AbsentByte(const std::vector<uint8_t>& bytes) {
    uint64_t seen[256] = {};
    for (uint8_t b : bytes) ++seen[b];
    int rarest = 0xFF;
    for (int v = 0xFF; v >= 0; --v)
        if (seen[v] < seen[rarest]) rarest = v;
    return rarest;
}

// The query's longest word without wildcards, in the stored encoding;
// empty when it has none (an extension alone). The extension part after
// the last dot is left out, as the search leaves it to the extension ids.
std::string LongestWord(const std::string& query) {
    std::u16string text = Utf8ToUtf16(query);
    if (const int tail = ExtensionPartLength(text); tail >= 0) text.resize(text.size() - tail - 1);
    std::u16string best, word;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char16_t c = i < text.size() ? text[i] : u' ';
        if (c == u' ' || c == u'*' || c == u'?') {
            if (word.size() > best.size()) best = word;
            word.clear();
        } else {
            word += c;
        }
    }
    uint8_t encoded[3 * 1024];
    const int n = EncodeCompactName(encoded, best.data(), int(std::min<size_t>(best.size(), 1024)));
    return std::string(reinterpret_cast<const char*>(encoded), size_t(n));
}

uint64_t MemchrPass(const std::vector<uint8_t>& bytes, int absent) {
    return std::memchr(bytes.data(), absent, bytes.size()) ? 1 : 0;
}

uint64_t MemmemPass(const std::vector<uint8_t>& bytes, const std::string& word) {
    uint64_t hits = 0;
    const uint8_t* at = bytes.data();
    const uint8_t* end = bytes.data() + bytes.size();
    while (const void* hit = memmem(at, size_t(end - at), word.data(), word.size())) {
        ++hits;
        at = static_cast<const uint8_t*>(hit) + word.size();
    }
    return hits;
}

void FloorMemchr(benchmark::State& state, const std::vector<uint8_t>* bytes, int absent) {
    for (auto _ : state) benchmark::DoNotOptimize(MemchrPass(*bytes, absent));
    state.counters["GB/s"] =
        benchmark::Counter(double(bytes->size()) * double(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
}

void FloorMemmem(benchmark::State& state, const std::vector<uint8_t>* bytes, std::string word) {
    uint64_t hits = 0;
    for (auto _ : state) benchmark::DoNotOptimize(hits = MemmemPass(*bytes, word));
    state.counters["hits"] = double(hits);
}

const std::string& CaseName(const QueryClass& q) { return q.mode; }

}  // namespace

int MeasureSearch(const MeasureOptions& options) {
    std::vector<QueryClass> queries;
    if (options.db.empty() || !ReadQueries(options.queries, queries)) {
        std::fprintf(stderr, "bench_measure search: needs --db DIR and --queries FILE (label, blind|case|language|pinyin, query)\n");
        return 2;
    }
    SetIndexFolder(options.db);
    if (!LoadSavedIndex()) {
        std::fprintf(stderr, "bench_measure search: no usable index in %s (%s)\n", options.db.c_str(),
                     IndexLoadOutcomeText(LastIndexLoadOutcome()));
        return 1;
    }
    IndexReady = 1;
    const std::vector<uint8_t> names = PackedNames();
    const int absent = AbsentByte(names);
    Facts facts;
    facts.Number("objects", double(IndexedObjects()));
    facts.Number("packed name bytes", double(names.size()));

    if (options.callgrind) {
        BenchWindow window;
        window.session.passes.threads = 1;
        CALLGRIND_START_INSTRUMENTATION;
        for (const QueryClass& q : queries) {
            UseQuery(window, q);
            RunForcedSearch(window);  // the first run of a query warms up; the counted one is the second
            CALLGRIND_TOGGLE_COLLECT;
            RunForcedSearch(window);
            CALLGRIND_TOGGLE_COLLECT;
            // The macro keeps the pointer past the statement: the label must outlive it.
            const std::string label = "search/" + q.label + "/" + CaseName(q);
            CALLGRIND_DUMP_STATS_AT(label.c_str());
            facts.Number("results/" + q.label + "/" + CaseName(q), double(ResultCount()));
        }
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(MemchrPass(names, absent));
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT("floor/memchr");
        for (const QueryClass& q : queries) {
            const std::string word = LongestWord(q.query);
            if (word.empty() || !HasWordFloor(q)) continue;
            CALLGRIND_TOGGLE_COLLECT;
            benchmark::DoNotOptimize(MemmemPass(names, word));
            CALLGRIND_TOGGLE_COLLECT;
            const std::string label = "floor/memmem/" + q.label;
            CALLGRIND_DUMP_STATS_AT(label.c_str());
        }
        return facts.WriteTo(options.facts) ? 0 : 1;
    }

    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int defaultThreads = std::min(cores, 8);  // what PassSettings::threads 0 uses
    facts.Number("default threads", defaultThreads);
    for (const QueryClass& q : queries)
        for (const int threads : {1, 0})
            benchmark::RegisterBenchmark(
                ("search/" + q.label + "/" + CaseName(q) + (threads == 1 ? "/1 thread" : "/default threads")).c_str(),
                Search, q, threads)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.1)
                ->Repetitions(options.runs)
                ->ReportAggregatesOnly(true)
                ->UseRealTime();
    benchmark::RegisterBenchmark("floor/memchr", FloorMemchr, &names, absent)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.1)
        ->Repetitions(options.runs)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
    for (const QueryClass& q : queries) {
        const std::string word = LongestWord(q.query);
        if (word.empty() || !HasWordFloor(q)) continue;  // memmem is the same with the case on
        benchmark::RegisterBenchmark(("floor/memmem/" + q.label).c_str(), FloorMemmem, &names, word)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.1)
            ->Repetitions(options.runs)
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
    }
    RunBenchmarks("bench_measure", options.json);
    BenchWindow window;
    for (const QueryClass& q : queries) {
        UseQuery(window, q);
        RunForcedSearch(window);
        facts.Number("results/" + q.label + "/" + CaseName(q), double(ResultCount()));
    }
    return facts.WriteTo(options.facts) ? 0 : 1;
}
