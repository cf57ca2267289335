// `bench_measure load`: loading the saved index (read, check, carve, as at
// start-up), beside the floor (reading the saved files' bytes).
// `bench_measure memory`: what the loaded index keeps resident, in a fresh
// process: the resident set after the load minus the one before it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/common/index_volumes.h"
#include "bench/report/measure.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_paths.h"

namespace {

// The outcome of the last load, for the facts.
IndexLoadOutcome lastOutcome = IndexLoadOutcome::kNoFile;

void LoadIndexOnce(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        DropLoadedIndex();
        ExtensionTable.Clear();
        state.ResumeTiming();
        if (!LoadSavedIndex()) {
            state.SkipWithError(IndexLoadOutcomeText(LastIndexLoadOutcome()));
            return;
        }
    }
    lastOutcome = LastIndexLoadOutcome();
    state.counters["objects"] = double(IndexedObjects());
    state.counters["objects/s"] =
        benchmark::Counter(double(IndexedObjects()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Every byte of the files the load reads, read into memory.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& buffer, uint64_t& total) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    ssize_t got;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0) total += uint64_t(got);
    close(fd);
    return got == 0;
}

void ReadSavedFiles(benchmark::State& state) {
    std::vector<uint8_t> buffer(8u << 20);
    uint64_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (const std::string& path : {IndexFilePath(), ExtensionFilePath(), PairFilePath()})
            if (!ReadWhole(path, buffer, total)) {
                state.SkipWithError(("cannot read " + path).c_str());
                return;
            }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["MB/s"] =
        benchmark::Counter(double(total) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

int MeasureLoad(const MeasureOptions& options) {
    if (options.db.empty()) {
        std::fprintf(stderr, "bench_measure load: needs --db DIR [--image IMAGE]\n");
        return 2;
    }
    // The volume is discovered as at start-up, so the load decides
    // staleness against it as the program does. An index of the in-memory
    // volume has no image: it loads as saved, with no volume to check.
    std::string message;
    if (!options.image.empty() && !OpenImageVolume(options.image, message)) {
        std::fprintf(stderr, "bench_measure load: %s\n", message.c_str());
        return 1;
    }
    SetIndexFolder(options.db);
    benchmark::RegisterBenchmark("load/lumidex", LoadIndexOnce)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(options.runs)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
    benchmark::RegisterBenchmark("load/read the files", ReadSavedFiles)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(options.runs)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
    RunBenchmarks("bench_measure", options.json);
    Facts facts;
    facts.Number("objects", double(IndexedObjects()));
    facts.Text("outcome", IndexLoadOutcomeText(lastOutcome));
    ResetIndex();
    return facts.WriteTo(options.facts) ? 0 : 1;
}

int MeasureMemory(const MeasureOptions& options) {
    if (options.db.empty()) {
        std::fprintf(stderr, "bench_measure memory: needs --db DIR\n");
        return 2;
    }
    SetIndexFolder(options.db);
    const uint64_t before = ResidentBytes();
    if (!LoadSavedIndex()) {
        std::fprintf(stderr, "bench_measure memory: no usable index in %s (%s)\n", options.db.c_str(),
                     IndexLoadOutcomeText(LastIndexLoadOutcome()));
        return 1;
    }
    const uint64_t after = ResidentBytes();
    Facts facts;
    facts.Number("objects", double(IndexedObjects()));
    facts.Number("resident before load", double(before));
    facts.Number("resident after load", double(after));
    facts.Number("index bytes held", double(IndexBytesHeld()));
    std::printf("%llu objects: resident %llu bytes before the load, %llu after (%.1f per object)\n",
                (unsigned long long)IndexedObjects(), (unsigned long long)before, (unsigned long long)after,
                double(after - before) / double(IndexedObjects()));
    return facts.WriteTo(options.facts) ? 0 : 1;
}
