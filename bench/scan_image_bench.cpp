// The scan of a real NTFS image, end to end into two sorted lists, beside
// the floor (reading the raw $MFT bytes of the same image) and sleuthkit's
// `fls -r -p` over the same image, in one run so the machine's noise hits
// all three alike.
//
//   scan_image_bench                            a 100k-object ntfs-3g image
//   LUMIDEX_BENCH_1M_IMAGE=1 scan_image_bench   also 1M objects (~2 min to make once)
//   LUMIDEX_BENCH_IMAGE=path scan_image_bench   an image of your own
// Images are made once by tools/fixtures/make_ntfs_image.sh into
// bench/work/ (cached; needs FUSE and the NTFS tools).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bulk_image.h"
#include "bench/support/raw_mft.h"
#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "tests/support/image_drive.h"

namespace {

void ResetIndex() {
    CloseVolumes();
    DropLoadedRecords();
    ExtensionTable.ResetToBuiltIns();
}

void ScanImage(benchmark::State& state, std::string image) {
    ScanReport report;
    for (auto _ : state) {
        state.PauseTiming();
        ResetIndex();
        std::string message;
        if (!test_support::ServeImageAsDrive('C', image, message)) {
            state.SkipWithError(message.c_str());
            return;
        }
        state.ResumeTiming();
        ScanVolumes(report);  // the image's bytes come from the page cache after the first round
    }
    const double objects = double(report.volumes[2].directories + report.volumes[2].files);
    const double index = double(DirPool.BytesReserved() + FilePool.BytesReserved() + DirList.BytesHeld() +
                                FileList.BytesHeld() + DirKeyMap.BytesHeld());
    state.counters["objects"] = objects;
    state.counters["records/s"] = benchmark::Counter(objects * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["index B/obj"] = index / objects;
    ResetIndex();
}

// The floor: every $MFT record's raw bytes, read in 4 MiB steps.
void ReadRawMft(benchmark::State& state, std::string image) {
    uint64_t records = 0;
    uint32_t recordBytes = 0;
    if (!ReadRawMftRounds(state, image, records, recordBytes)) return;
    state.counters["records/s"] = benchmark::Counter(double(records) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(double(records) * recordBytes * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

// sleuthkit's listing of every path, output counted and dropped.
void FlsListing(benchmark::State& state, std::string image) {
    uint64_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        FILE* pipe = popen(("fls -r -p '" + image + "'").c_str(), "r");
        if (!pipe) {
            state.SkipWithError("fls did not start");
            return;
        }
        char buffer[1 << 16];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            for (size_t i = 0; i < got; ++i) lines += buffer[i] == '\n';
        if (pclose(pipe) != 0) {
            state.SkipWithError("fls failed (is sleuthkit installed?)");
            return;
        }
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    BuildFoldTable();
    LoadZisortRanks();
    for (const auto& [label, path] : BenchImages("scan_image_bench")) {
        benchmark::RegisterBenchmark(("ReadRawMft/" + label).c_str(), ReadRawMft, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ScanImage/" + label).c_str(), ScanImage, path)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("FlsListing/" + label).c_str(), FlsListing, path)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
