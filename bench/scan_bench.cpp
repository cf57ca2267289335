// The volume scan at scale: a Windows-like tree on an in-memory volume,
// scanned end to end into two sorted lists. Reports records per second and
// the index's bytes per object (pools, lists, key map), with the bare
// enumeration as the floor (what the device costs without the index).
//
//   scan_bench                      100k and 1M objects
//   LUMIDEX_BENCH_10M=1 scan_bench  also 10M (needs ~3 GB and a minute)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/memory_volume/scale_tree.h"
#include "platform/usn_records.h"

namespace {

struct Fixture {
    std::shared_ptr<MemoryVolume> volume;
    ScaleTreeCounts counts;
};

Fixture& VolumeOf(int64_t objects) {
    static std::map<int64_t, Fixture> built;
    Fixture& f = built[objects];
    if (!f.volume) {
        MemoryVolumeOptions options;
        options.withJournal = false;  // building is faster; the scan then reads every record
        f.volume = std::make_shared<MemoryVolume>(options);
        f.counts = BuildScaleTree(*f.volume, uint64_t(objects));
    }
    return f;
}

void ResetIndex() {
    CloseVolumes();
    DropLoadedRecords();
    ExtensionTable.ResetToBuiltIns();
}

void ScanMemoryVolume(benchmark::State& state) {
    Fixture& f = VolumeOf(state.range(0));
    ScanReport report;
    for (auto _ : state) {
        state.PauseTiming();
        ResetIndex();
        VolumeSlots[2].volumeHandle = std::make_unique<SharedMemoryVolumeDevice>(f.volume);
        state.ResumeTiming();
        ScanVolumes(report);
    }
    const double objects = double(report.volumes[2].directories + report.volumes[2].files);
    const double pools = double(DirPool.BytesReserved() + FilePool.BytesReserved());
    const double lists = double(DirList.BytesHeld() + FileList.BytesHeld() + DirKeyMap.BytesHeld());
    state.counters["objects"] = objects;
    state.counters["records/s"] = benchmark::Counter(objects * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pool B/obj"] = pools / objects;
    state.counters["list B/obj"] = lists / objects;
    state.counters["index B/obj"] = (pools + lists) / objects;
    state.counters["dirs"] = double(report.volumes[2].directories);
    ResetIndex();
}

// The floor: the enumeration replies walked and parsed, nothing stored.
void EnumerateOnly(benchmark::State& state) {
    Fixture& f = VolumeOf(state.range(0));
    std::vector<uint8_t> reply(kScanReplyBytes);
    uint64_t records = 0;
    for (auto _ : state) {
        records = 0;
        MftEnumData request{0, 0, INT64_MAX};
        uint32_t bytes = 0;
        while (f.volume->EnumUsnData(request, reply.data(), kScanReplyBytes, bytes) == 0) {
            UsnRecordReader reader(reply.data(), bytes);
            UsnRecordView r;
            while (reader.Next(r) == UsnParse::kRecord) ++records;
            request.startFileReferenceNumber = reader.Cursor();
        }
        benchmark::DoNotOptimize(records);
    }
    state.counters["records/s"] = benchmark::Counter(double(records) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    BuildFoldTable();
    LoadZisortRanks();
    std::vector<int64_t> sizes{100000, 1000000};
    if (const char* large = std::getenv("LUMIDEX_BENCH_10M"); large && large[0] == '1') sizes.push_back(10000000);
    for (int64_t n : sizes) {
        benchmark::RegisterBenchmark("EnumerateOnly", EnumerateOnly)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ScanMemoryVolume", ScanMemoryVolume)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(n >= 10000000 ? 1 : 3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
