// File details at scale, on a real NTFS image of 1M objects made by mkntfs
// and ntfs-3g (tools/fixtures/make_ntfs_image.sh bulk:N, cached), read the
// way the program reads it: the image mapped as a drive, discovery, then
// ReadVolumeDetails through the volume's slot.
//
//   DetailsRows      one result row's details at a time, rows scattered over
//                    the MFT as rows in name order are; a screen is ~40 rows
//   DetailsRowsFromMemory  the same with the records in memory: the details
//                    reader alone
//   FilterPass       CFilterCtrl::Apply over 1M file results (every file's
//                    record read, the vector compacted in place)
//   FilterCompaction the same pass over 1M results with details from memory:
//                    the cost of the filter itself
//
//   details_bench                          1M objects (the image takes ~2 min to make once)
//   LUMIDEX_DETAILS_BENCH_OBJECTS=100000   a smaller image
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bulk_image.h"
#include "filters/file_details.h"
#include "filters/filter_ctrl.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "index/volume_slots.h"
#include "platform/ntfs_controls.h"
#include "search/result_vector.h"
#include "tests/support/image_drive.h"
#include "tests/support/record_device.h"

namespace {

constexpr int kVolume = 3;  // D:
constexpr int kScreenRows = 40;

uint64_t Objects() {
    const char* v = std::getenv("LUMIDEX_DETAILS_BENCH_OBJECTS");
    return v ? std::strtoull(v, nullptr, 10) : 1000000;
}

// The image's in-use file records (a sample of the record numbers).
struct Volume {
    bool ok = false;
    std::vector<uint32_t> files;
};

Volume& Image() {
    static Volume volume = [] {
        Volume v;
        const std::string image = MakeBulkImage(Objects());
        std::string message;
        if (image.empty() || !test_support::ServeImageAsDrive('D', image, message)) return v;
        if (!VolumeSlots[kVolume].fileRecordBuffer) return v;
        // Every record that gives a size: the files (and a few directories).
        for (uint32_t r = 64; r < Objects() + 2000; ++r) {
            FileDetails d;
            if (ReadVolumeDetails(kVolume, r, true, d) && !(d.attributes & 0x10)) v.files.push_back(r);
        }
        v.ok = !v.files.empty();
        return v;
    }();
    return volume;
}

void DetailsRows(benchmark::State& state) {
    Volume& v = Image();
    if (!v.ok) {
        state.SkipWithError("no image (needs root, /dev/fuse, mkntfs, ntfs-3g and the populate tool)");
        return;
    }
    // Rows in name order land all over the MFT: a random order of records.
    std::vector<uint32_t> rows = v.files;
    std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
    size_t at = 0;
    uint64_t read = 0;
    for (auto _ : state) {
        FileDetails d;
        benchmark::DoNotOptimize(ReadVolumeDetails(kVolume, rows[at], true, d));
        read += d.size;
        if (++at == rows.size()) at = 0;
    }
    benchmark::DoNotOptimize(read);
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Seconds per screen of rows (shown with an SI prefix: 40u is 40 us).
    state.counters["s/screen"] = benchmark::Counter(double(state.iterations()) / kScreenRows,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DetailsRows)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same rows with the records already in memory (a device that hands
// back copies of the image's records): the cost of the details reader
// itself, without the image reader below it.
class CachedRecords : public test_support::RecordOnlyDevice {
public:
    std::vector<std::vector<uint8_t>> records;  // by number, empty when not in use
    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                               uint32_t& bytesReturned) override {
        const std::vector<uint8_t>& r = records[in.fileReferenceNumber];
        return test_support::PutFileRecordReply(in.fileReferenceNumber, r.data(), uint32_t(r.size()), out, outSize,
                                                bytesReturned);
    }
};

void DetailsRowsFromMemory(benchmark::State& state) {
    Volume& v = Image();
    if (!v.ok) {
        state.SkipWithError("no image");
        return;
    }
    static CachedRecords cache;
    VolumeSlot& slot = VolumeSlots[kVolume];
    if (cache.records.empty()) {
        cache.records.resize(v.files.back() + 1);
        std::vector<uint8_t> reply(slot.fileRecordBufferSize);
        for (uint32_t r : v.files) {
            uint32_t got = 0;
            slot.volumeHandle->GetNtfsFileRecord(NtfsFileRecordInput{r}, reply.data(), uint32_t(reply.size()), got);
            cache.records[r].assign(reply.begin() + 12, reply.begin() + got);
        }
    }
    std::vector<uint32_t> rows = v.files;
    std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
    const RecordSource source{&cache, slot.fileRecordBuffer, slot.fileRecordBufferSize, slot.bytesPerCluster};
    size_t at = 0;
    for (auto _ : state) {
        FileDetails d;
        benchmark::DoNotOptimize(ReadRecordDetails(source, rows[at], true, d));
        if (++at == rows.size()) at = 0;
    }
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["s/screen"] = benchmark::Counter(double(state.iterations()) / kScreenRows,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DetailsRowsFromMemory)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// FileResults holding every file of the image, in a scattered order.
void FillResults(const Volume& v) {
    static std::vector<FileRecord*> records;
    if (records.empty()) {
        DirRecord* root = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(1)));
        const uint8_t name = 'r';
        InitDirWithParent(root, kVolume, 5, nullptr, &name, 1, false);
        for (uint32_t r : v.files) {
            FileRecord* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(1, 0, -1)));
            InitFileWithParent(f, r, root, &name, 1, false, 0, -1);
            records.push_back(f);
        }
        std::shuffle(records.begin(), records.end(), std::mt19937(11));
    }
    DirResults.Rewind();
    FileResults.Rewind();
    for (FileRecord* f : records) FileResults.Add(f);
}

// The bulk tree's files are empty: "= 0 B" keeps every one, so each pass
// reads and rewrites the whole vector.
FilterPanel SizePanel() {
    FilterPanel panel;
    panel.sizeText = "0";
    panel.sizeUnit = kUnitBytes;
    panel.sizeCompare = kSizeEqual;
    return panel;
}

void FilterPass(benchmark::State& state) {
    Volume& v = Image();
    if (!v.ok) {
        state.SkipWithError("no image");
        return;
    }
    CFilterCtrl filter;
    filter.SetSizeFilter(true);
    int kept = 0;
    PanelNotice notice;
    for (auto _ : state) {
        state.PauseTiming();
        FillResults(v);
        IndexReady = 1;
        state.ResumeTiming();
        kept = filter.Apply(SizePanel(), notice);
    }
    state.counters["results"] = double(v.files.size());
    state.counters["kept"] = kept;
    state.counters["results/s"] =
        benchmark::Counter(double(state.iterations()) * double(v.files.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(FilterPass)->Unit(benchmark::kMillisecond)->Iterations(3);

void FilterCompaction(benchmark::State& state) {
    // One million results whose details come from memory (odd record
    // numbers are 1 byte long): the filter's own cost, and half the entries
    // move in the compaction.
    static std::vector<FileRecord*> records;
    if (records.empty()) {
        DirRecord* root = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(1)));
        const uint8_t name = 'r';
        InitDirWithParent(root, kVolume, 5, nullptr, &name, 1, false);
        for (uint32_t r = 0; r < 1000000; ++r) {
            FileRecord* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(1, 0, -1)));
            InitFileWithParent(f, 64 + r, root, &name, 1, false, 0, -1);
            records.push_back(f);
        }
    }
    CFilterCtrl filter;
    filter.SetDetailsReader([](int, uint32_t record, bool wantSize, FileDetails& out) {
        out.hasTimes = out.hasAttributes = true;
        out.hasSize = wantSize;
        out.size = record & 1;
        out.attributes = 0x20;
        return true;
    });
    filter.SetSizeFilter(true);
    int kept = 0;
    PanelNotice notice;
    for (auto _ : state) {
        state.PauseTiming();
        DirResults.Rewind();
        FileResults.Rewind();
        for (FileRecord* f : records) FileResults.Add(f);
        IndexReady = 1;
        state.ResumeTiming();
        kept = filter.Apply(SizePanel(), notice);
    }
    state.counters["kept"] = kept;
    state.counters["results/s"] =
        benchmark::Counter(double(state.iterations()) * double(records.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(FilterCompaction)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
