// `bench_measure scan`: the full scan of an NTFS image into the sorted
// index, beside the floor (reading the image's raw $MFT bytes, what any
// scan must at least do). Then one more scan is kept: its index is saved
// into --db (for load, memory and search) and its names and paths are
// written into --peers for grep and plocate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/common/index_volumes.h"
#include "bench/report/measure.h"
#include "bench/support/synthetic_corpus.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/volume_scan.h"
#include "platform/ntfs_image/ntfs_image.h"

namespace {

namespace fs = std::filesystem;

// One timed round is a full scan of a freshly opened volume. The image path is taken by value
// because the benchmark runs later than its registration.
void ScanImage(benchmark::State& state, std::string image) {
    ScanReport report;
    for (auto _ : state) {
        // Emptying the index and opening the image stay off the clock, so only ScanVolumes is
        // timed. The reset also keeps a round from scanning on top of the previous round's index.
        state.PauseTiming();
        ResetIndex();
        std::string message;
        if (!OpenImageVolume(image, message)) {
            state.SkipWithError(message.c_str());
            return;
        }
        state.ResumeTiming();
        ScanVolumes(report);  // from the page cache: every round reads the same bytes
    }
    // Read after the loop, so it counts the objects of the last scan; the rate below multiplies it
    // by the iterations, as each scans the same image.
    state.counters["objects"] = double(IndexedObjects());
    state.counters["objects/s"] =
        benchmark::Counter(double(IndexedObjects()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The floor: every $MFT record's raw bytes, read in 4 MiB steps.
void ReadRawMft(benchmark::State& state, std::string image) {
    std::shared_ptr<const ntfs_image::NtfsImage> ntfs;
    std::string message;
    // Open returns 0 on success; on any other value the message says why and the benchmark is
    // skipped.
    if (ntfs_image::NtfsImage::Open(image, ntfs, message) != 0) {
        state.SkipWithError(message.c_str());
        return;
    }
    const uint64_t records = ntfs->RecordCount();
    const uint32_t recordBytes = ntfs->Geometry().bytesPerRecord;
    // Whole records per read: with 1024-byte records, 4194304 / 1024 = 4096. The buffer is sized
    // from this product, so a full step always fits.
    const uint64_t step = (4u << 20) / recordBytes;
    std::vector<uint8_t> buffer(step * recordBytes);
    for (auto _ : state)
        for (uint64_t first = 0; first < records; first += step) {
            // The last step is cut to what is left. With 10000 records and a step of 4096 the
            // reads are 4096, 4096 and 1808.
            const uint64_t count = records - first < step ? records - first : step;
            if (!ntfs->ReadRawRecords(first, count, buffer.data())) {
                state.SkipWithError("the $MFT could not be read");
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    // Decimal megabytes over wall time, as the registration asks for real time: 262144 records of
    // 1024 bytes read in 0.5 s give about 537 MB/s.
    state.counters["MB/s"] = benchmark::Counter(double(records) * recordBytes * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

// A file whose size cannot be read counts as 0 in the facts instead of ending the run, as the
// error_code overload does not throw.
uint64_t SizeOr0(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : uint64_t(size);
}

}  // namespace

// Runs in a fixed order: a warming scan, the two benchmarks, then one more scan whose index is
// saved and described in the facts. Returns 2 for missing options and 1 for any step that fails.
int MeasureScan(const MeasureOptions& options) {
    if (options.image.empty() || options.db.empty() || options.peers.empty()) {
        std::fprintf(stderr, "bench_measure scan: needs --image IMAGE --db DIR --peers DIR\n");
        return 2;
    }
    // Opened here apart from the volume: it stops a bad image before any scan, and later supplies
    // the record count and record size for the facts.
    std::shared_ptr<const ntfs_image::NtfsImage> ntfs;
    std::string message;
    if (ntfs_image::NtfsImage::Open(options.image, ntfs, message) != 0) {
        std::fprintf(stderr, "bench_measure scan: %s\n", message.c_str());
        return 1;
    }
    // One scan first, untimed: the image's bytes into the page cache.
    ResetIndex();
    if (!OpenImageVolume(options.image, message)) {
        std::fprintf(stderr, "bench_measure scan: %s\n", message.c_str());
        return 1;
    }
    ScanVolumes();
    // Registration only queues the benchmark; RunBenchmarks below starts it. Each repetition is a
    // single iteration, and just the aggregates over options.runs repetitions are reported.
    benchmark::RegisterBenchmark("scan/lumidex", ScanImage, options.image)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(options.runs)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
    benchmark::RegisterBenchmark("scan/raw $MFT read", ReadRawMft, options.image)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(options.runs)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
    RunBenchmarks("bench_measure", options.json);

    // The index the other steps use: this image's, saved.
    ResetIndex();
    // The reset index needs its volume opened again before ScanVolumes, as in each round of
    // ScanImage.
    if (!OpenImageVolume(options.image, message)) {
        std::fprintf(stderr, "bench_measure scan: %s\n", message.c_str());
        return 1;
    }
    ScanReport report;
    ScanVolumes(report);
    std::error_code error;
    // Failures to create the folders do not throw and are not looked at here; the results of the
    // save and of the two writes below decide whether the run goes on.
    fs::create_directories(options.db, error);
    fs::create_directories(options.peers, error);
    // Set before the save, so that the index goes into --db.
    SetIndexFolder(options.db);
    if (!SaveIndexFromSlots()) {
        std::fprintf(stderr, "bench_measure scan: the index could not be saved into %s\n", options.db.c_str());
        return 1;
    }
    // The paths are written only if the names were, and either failure ends the run before any
    // facts are written.
    if (!WriteCorpusNames(options.peers + "/names.txt") || !WriteCorpusPaths(options.peers + "/paths.txt")) {
        std::fprintf(stderr, "bench_measure scan: cannot write the peers' files into %s\n", options.peers.c_str());
        return 1;
    }
    const VolumeScanReport& c = report.volumes[2];
    Facts facts;
    // The facts are gathered while the index is still loaded; the object count and the bytes held
    // describe the live index, so they must come before the reset at the end.
    facts.Number("objects", double(IndexedObjects()));
    facts.Number("directories", double(c.directories));
    facts.Number("files", double(c.files));
    facts.Number("orphan files", double(c.orphanFiles));
    facts.Number("mft records", double(ntfs->RecordCount()));
    facts.Number("mft bytes", double(ntfs->RecordCount()) * ntfs->Geometry().bytesPerRecord);
    facts.Number("index bytes held", double(IndexBytesHeld()));
    facts.Number("saved index bytes", double(SizeOr0(IndexFilePath())));
    facts.Number("saved extension bytes", double(SizeOr0(ExtensionFilePath())));
    facts.Number("saved pair bytes", double(SizeOr0(PairFilePath())));
    facts.Number("name file bytes", double(SizeOr0(options.peers + "/names.txt")));
    facts.Number("path file bytes", double(SizeOr0(options.peers + "/paths.txt")));
    ResetIndex();
    return facts.WriteTo(options.facts) ? 0 : 1;
}
