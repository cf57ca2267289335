// Saving and loading the index: 1M objects (and 10M with
// LUMIDEX_BENCH_10M=1), 10% folders, names as a volume has them. Measures
// the file's bytes in memory (build), the whole save with its flushes and
// renames, the whole load (read, hash, check, carve), and the check alone.
// Counters: objects_per_s, bytes_per_object (of the index file).
//
// Side by side with a fresh scan: the index of an ntfs-3g image (100k
// objects; 1M with LUMIDEX_BENCH_1M_IMAGE=1, made once into bench/work/),
// scanned, saved and loaded in each round.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/common/index_volumes.h"
#include "bench/support/bulk_image.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/tests/index_fixture.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "index/write_mgr.h"
#include "tests/support/image_drive.h"

namespace {

namespace fs = std::filesystem;

// Only slot 2 is filled in. It is the volume number EnsureIndex passes to BuildSyntheticVolume, so
// the state saved belongs to the volume that owns the records.
struct Volumes {
    VolumeJournalState v[kIndexVolumeCount];
    Volumes() { v[2] = {true, 0xC0FFEE, 100, 5000}; }
};

// The index in the globals, built once per size; the folder with its saved pair.
uint64_t builtFor = 0;
// Set on the first EnsureIndex and kept for the whole run. The exit handler is registered after
// this object is constructed, so it runs before the path is destroyed.
fs::path folder;

// Leaves an index of the asked size in the globals. Only the last size is remembered, so switching
// between sizes rebuilds each time. A tenth become folders by integer division: 1,000,000 gives
// 100,000 folders and 900,000 files, while 1 gives no folder and one file.
void EnsureIndex(uint64_t objects) {
    if (builtFor == objects && DirList.RecordCount() > 0) return;
    DropLoadedRecords();
    ExtensionTable.ResetToBuiltIns();
    BuildFoldTable();
    LoadZisortRanks();
    IndexFixture fixture;
    BuildSyntheticVolume(fixture, 2, static_cast<uint32_t>(objects / 10), static_cast<uint32_t>(objects - objects / 10),
                         42);
    fixture.Publish();
    builtFor = objects;
    if (folder.empty()) {
        // The process id keeps two runs at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("lumidex-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::atexit([] { fs::remove_all(folder); });
    }
    SetIndexFolder(folder.string());
}

uint64_t ObjectCount() { return uint64_t(DirList.RecordCount()) + FileList.RecordCount(); }

// Counts the records in the globals at the time of the call, so the index must still be loaded.
// The rate divides by the measured time: 1,000,000 objects in 3 iterations taking 1.5 s gives
// 2,000,000 per second.
void Report(benchmark::State& state, uint64_t fileBytes) {
    const double objects = static_cast<double>(ObjectCount());
    state.counters["objects_per_s"] =
        benchmark::Counter(objects * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_object"] = static_cast<double>(fileBytes) / objects;
    state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
}

void BM_BuildImage(benchmark::State& state) {
    EnsureIndex(static_cast<uint64_t>(state.range(0)));
    Volumes volumes;
    uint64_t bytes = 0;
    for (auto _ : state) {
        // A new writer each round, so that its construction and destruction are part of the figure
        // and no round appends to the bytes of the one before.
        CWriteMgr out;
        if (!BuildIndexImage(out, volumes.v, {2026, 12, 22, 5})) state.SkipWithError("build failed");
        bytes = out.Total();
    }
    Report(state, bytes);
}

void BM_SaveIndex(benchmark::State& state) {
    EnsureIndex(static_cast<uint64_t>(state.range(0)));
    Volumes volumes;
    for (auto _ : state)
        if (!SaveIndexFiles(volumes.v, {2026, 12, 22, 5})) state.SkipWithError("save failed");
    Report(state, fs::file_size(IndexFilePath()));
}

void BM_LoadIndex(benchmark::State& state) {
    EnsureIndex(static_cast<uint64_t>(state.range(0)));
    Volumes volumes;
    // Saved here, outside the timing, so that this case also works when a filter leaves
    // BM_SaveIndex out.
    SaveIndexFiles(volumes.v, {2026, 12, 22, 5});
    for (auto _ : state) {
        // Freeing the previous round's records is not part of loading, so the clock stands still
        // for it.
        state.PauseTiming();
        DropLoadedRecords();
        state.ResumeTiming();
        if (LoadIndexFiles(volumes.v, true) != IndexLoadOutcome::kLoaded) state.SkipWithError("load failed");
    }
    Report(state, fs::file_size(IndexFilePath()));
    builtFor = 0;  // the globals now hold the loaded copy; rebuild for the next case
}

void BM_CheckImage(benchmark::State& state) {
    EnsureIndex(static_cast<uint64_t>(state.range(0)));
    Volumes volumes;
    CWriteMgr out;
    BuildIndexImage(out, volumes.v, {2026, 12, 22, 5});
    // Taken once before the loop: the rounds check the same bytes in memory, with neither building
    // nor disk reads in the figure.
    const std::string bytes = out.Bytes();
    for (auto _ : state) {
        IndexImageLayout layout;
        if (CheckIndexImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), layout) !=
            IndexImageStatus::kOk)
            state.SkipWithError("check failed");
    }
    Report(state, bytes.size());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One round: scan the image, save the index, load it into empty pools.
void BM_ScanSaveLoadImage(benchmark::State& state, uint64_t objects) {
    const std::string image = MakeBulkImage(objects);
    if (image.empty()) {
        state.SkipWithError("no bulk image (needs FUSE and the NTFS tools)");
        return;
    }
    // Also builds the fold table and loads the sort ranks, which main does not do. The one-file
    // index itself is dropped in the first round.
    EnsureIndex(1);  // the folder
    builtFor = 0;
    double scan = 0, save = 0, load = 0;
    for (auto _ : state) {
        CloseVolumes();
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        std::string message;
        if (!test_support::ServeImageAsDrive('C', image, message)) {
            state.SkipWithError(message.c_str());
            return;
        }
        // Each phase is summed by hand, because the benchmark's own time covers the whole round,
        // mounting and dropping included.
        auto start = std::chrono::steady_clock::now();
        ScanVolumes();
        scan += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        if (!SaveIndexFromSlots()) state.SkipWithError("save failed");
        save += SecondsSince(start);
        // Drops the scanned records and the extensions between the two timed phases, so the load
        // cannot lean on what the scan left behind.
        DropLoadedRecords();
        ExtensionTable.Clear();
        start = std::chrono::steady_clock::now();
        if (!LoadSavedIndex()) state.SkipWithError("load failed");
        load += SecondsSince(start);
    }
    // The count is that of the copy loaded in the last round. With 100,000 objects, 3 rounds and
    // 0.6 s of scanning in all, the scan rate is 500,000 per second.
    const double n = static_cast<double>(ObjectCount()), rounds = static_cast<double>(state.iterations());
    state.counters["objects"] = n;
    state.counters["scan_objects_per_s"] = n * rounds / scan;
    state.counters["save_objects_per_s"] = n * rounds / save;
    state.counters["load_objects_per_s"] = n * rounds / load;
    state.counters["bytes_per_object"] = static_cast<double>(fs::file_size(IndexFilePath())) / n;
    CloseVolumes();
    DropLoadedRecords();
}

// The iteration count is fixed, so the library does not repeat these long cases to find one of its
// own.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000000);
    if (const char* big = std::getenv("LUMIDEX_BENCH_10M"); big && *big == '1') b->Arg(10000000);
    b->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
}

BENCHMARK(BM_BuildImage)->Apply(Sizes);
BENCHMARK(BM_SaveIndex)->Apply(Sizes);
BENCHMARK(BM_CheckImage)->Apply(Sizes);
// Registered last because it resets builtFor: with a single size, the three cases above share one
// built index.
BENCHMARK(BM_LoadIndex)->Apply(Sizes);

}  // namespace

// The image cases are registered at run time since their sizes depend on the environment. This
// must come before the run starts, and the size goes into the name because it is passed as a bound
// argument, not as a range.
int main(int argc, char** argv) {
    std::vector<uint64_t> images{100000};
    if (const char* large = std::getenv("LUMIDEX_BENCH_1M_IMAGE"); large && large[0] == '1') images.push_back(1000000);
    for (uint64_t n : images)
        benchmark::RegisterBenchmark(("BM_ScanSaveLoadImage/" + std::to_string(n)).c_str(), BM_ScanSaveLoadImage, n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
