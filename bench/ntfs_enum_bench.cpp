// The NTFS image reader alone: FSCTL_ENUM_USN_DATA over a whole image
// (records out of the controls, no index) beside the floor, reading the raw
// $MFT bytes, on the same image in one run.
//
//   ntfs_enum_bench                            a 100k-object ntfs-3g image
//   LUMIDEX_BENCH_1M_IMAGE=1 ntfs_enum_bench   also 1M objects
//   LUMIDEX_BENCH_IMAGE=path ntfs_enum_bench   an image of your own
// The images are the ones scan_image_bench makes (bench/work/, cached).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bulk_image.h"
#include "bench/support/raw_mft.h"
#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/usn_records.h"

namespace {

// Every record through the control, in the scan's reply size, parsed on
// state.range(0) threads.
void Enumerate(benchmark::State& state, std::string image) {
    std::shared_ptr<ImageVolumeState> volumeState;
    std::string message;
    if (ImageVolumeState::Open(image, volumeState, message) != 0) {
        state.SkipWithError(message.c_str());
        return;
    }
    NtfsImageVolume volume(volumeState, int(state.range(0)));
    std::vector<uint8_t> reply(0x80008);
    uint64_t records = 0;
    for (auto _ : state) {
        records = 0;
        MftEnumData request{0, 0, INT64_MAX};
        uint32_t returned = 0;
        while (volume.EnumUsnData(request, reply.data(), uint32_t(reply.size()), returned) == 0) {
            UsnRecordReader reader(reply.data(), returned);
            UsnRecordView view;
            while (reader.Next(view) == UsnParse::kRecord) ++records;
            request.startFileReferenceNumber = reader.Cursor();
        }
    }
    const double slots = double(volumeState->Image().RecordCount());
    state.counters["objects"] = double(records);
    state.counters["objects/s"] = benchmark::Counter(double(records) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["slots/s"] = benchmark::Counter(slots * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The floor: the same $MFT slots, raw, in 4 MiB reads.
void ReadRawMft(benchmark::State& state, std::string image) {
    uint64_t slots = 0;
    uint32_t recordBytes = 0;
    if (!ReadRawMftRounds(state, image, slots, recordBytes)) return;
    state.counters["slots/s"] = benchmark::Counter(double(slots) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& [label, path] : BenchImages("ntfs_enum_bench")) {
        benchmark::RegisterBenchmark(("ReadRawMft/" + label).c_str(), ReadRawMft, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("EnumUsnData/" + label).c_str(), Enumerate, path)
            ->Unit(benchmark::kMillisecond)
            ->ArgName("threads")
            ->Arg(1)
            ->Arg(8)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
