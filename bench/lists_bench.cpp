// The blocked sorted lists at the sizes of a large index: bulk build from a
// sorted array, single inserts and removals into a 10M list, a full ordered
// walk, key-map look-ups, and the bytes the containers take per record.
//
// Records are packed into one arena in generation (random name) order and
// sorted by pointer, as after a scan: the walk reaches them out of address
// order, as the search does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/records.h"

namespace {

constexpr size_t kTen = 10'000'000;
constexpr size_t kFresh = 100'000;

int FileOrder(const void* x, const void* y) {
    return CompareFileRecords(static_cast<const FileRecord*>(x), static_cast<const FileRecord*>(y));
}

// Packed FileRecords with names like "report_4711" from a small vocabulary,
// so that equal names occur as they do on real volumes.
class Arena {
public:
    explicit Arena(size_t count, uint32_t seed) {
        static const char* words[] = {"report", "IMG", "data", "setup", "readme", "log", "index", "style",
                                      "main", "test", "icon", "Thumbs", "config", "module", "page", "draft"};
        std::mt19937_64 random(seed);
        bytes_.resize(count * 32);
        size_t used = 0;
        records_.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            char text[40];
            const int length = std::snprintf(text, sizeof text, "%s_%u", words[random() % 16],
                                             static_cast<unsigned>(random() % 400000));
            const int32_t ext = static_cast<int32_t>(random() % 5) - 1;  // none or a built-in id
            const int width = ext < 0 ? 0 : 1;
            const uint32_t size = FileRecordSize(length, width, ext);
            auto* r = reinterpret_cast<FileRecord*>(&bytes_[used]);
            InitFileProbe(r, static_cast<uint32_t>(i & FR_NUMBER_MASK), reinterpret_cast<const uint8_t*>(text),
                          length, false, width, ext);
            r->parent = kNoParent;
            records_.push_back(r);
            used += size;
        }
    }
    const std::vector<void*>& Records() const { return records_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<void*> records_;
};

const std::vector<void*>& SortedTenMillion() {
    static std::vector<void*> sorted = [] {
        BuildFoldTable();
        ExtensionTable.ResetToBuiltIns();
        static Arena arena(kTen, 1);
        std::vector<void*> v = arena.Records();
        SortRecordPointers(reinterpret_cast<FileRecord**>(v.data()), v.size());
        return v;
    }();
    return sorted;
}

// Records that are not in the big list, for inserting.
const std::vector<void*>& FreshRecords() {
    static Arena arena(kFresh, 2);
    return arena.Records();
}

CNameList& TenMillionList() {
    static CNameList* list = [] {
        auto* l = new CNameList(ListKind::kFiles);
        const auto& sorted = SortedTenMillion();
        l->AppendMany(sorted.data(), sorted.size());
        return l;
    }();
    return *list;
}

void BM_BulkBuildFromSortedArray(benchmark::State& state) {
    const auto& sorted = SortedTenMillion();
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        CNameList list(ListKind::kFiles);
        benchmark::DoNotOptimize(list.AppendMany(sorted.data(), n));
        state.counters["bytes_per_record"] = double(list.BytesHeld()) / double(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_BulkBuildFromSortedArray)->Arg(1'000'000)->Arg(kTen)->Unit(benchmark::kMillisecond);

// The loader's path: one Append per record.
void BM_AppendEach(benchmark::State& state) {
    const auto& sorted = SortedTenMillion();
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        CNameList list(ListKind::kFiles);
        for (size_t i = 0; i < n; ++i) list.Append(sorted[i]);
        benchmark::DoNotOptimize(list.RecordCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_AppendEach)->Arg(1'000'000)->Arg(kTen)->Unit(benchmark::kMillisecond);

// Inserts into the bulk-built 10M list (packed blocks: the first inserts
// split). The inserted records are removed again after the timing.
void BM_InsertInto10M(benchmark::State& state) {
    CNameList& list = TenMillionList();
    const auto& fresh = FreshRecords();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(list.Insert(fresh[i++ % kFresh], 0));
    for (size_t k = 0; k < i && k < kFresh; ++k) list.Remove(fresh[k], 0);
    state.counters["blocks"] = list.BlockCount();
}
BENCHMARK(BM_InsertInto10M)->Iterations(kFresh)->Unit(benchmark::kMicrosecond);

void BM_RemoveFrom10M(benchmark::State& state) {
    CNameList& list = TenMillionList();
    const auto& fresh = FreshRecords();
    for (void* r : fresh) list.Insert(r, 0);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(list.Remove(fresh[i++ % kFresh], 0));
}
BENCHMARK(BM_RemoveFrom10M)->Iterations(kFresh)->Unit(benchmark::kMicrosecond);

// The search's walk: every record in order, reading its name length.
void BM_OrderedWalk10M(benchmark::State& state) {
    const CNameList& list = TenMillionList();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t b = 0; b < list.BlockCount(); ++b) {
            const NameBlock* block = list.BlockAt(b);
            for (uint32_t k = block->begin; k < block->end; ++k) sum += FileAt(block, k)->NameLength();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * list.RecordCount());
}
BENCHMARK(BM_OrderedWalk10M)->Unit(benchmark::kMillisecond);

// The same walk over the references alone (the list's own cost).
void BM_OrderedWalkReferences10M(benchmark::State& state) {
    const CNameList& list = TenMillionList();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint32_t b = 0; b < list.BlockCount(); ++b) {
            const NameBlock* block = list.BlockAt(b);
            for (uint32_t k = block->begin; k < block->end; ++k) sum += reinterpret_cast<uintptr_t>(block->slots[k]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * list.RecordCount());
}
BENCHMARK(BM_OrderedWalkReferences10M)->Unit(benchmark::kMillisecond);

// Choosing the block by walking the table from the front, one comparison
// per block, against the binary search the lists use (same block).
void BM_ChooseBlockWalkFromFront10M(benchmark::State& state) {
    const CNameList& list = TenMillionList();
    const auto& fresh = FreshRecords();
    size_t i = 0;
    for (auto _ : state) {
        const void* r = fresh[i++ % kFresh];
        uint32_t b = 0;
        while (b < list.BlockCount() && FileOrder(r, list.BlockAt(b)->Last()) > 0) ++b;
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_ChooseBlockWalkFromFront10M)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Bytes per record once a list has been built by single inserts in random
// order (blocks split and part full), against the packed bulk build.
void BM_MemoryAfterRandomInserts(benchmark::State& state) {
    const auto& sorted = SortedTenMillion();
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<void*> shuffled(sorted.begin(), sorted.begin() + static_cast<long>(n));
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    for (auto _ : state) {
        CNameList list(ListKind::kFiles);
        for (void* r : shuffled) list.Insert(r, 0);
        state.counters["bytes_per_record"] = double(list.BytesHeld()) / double(n);
        state.counters["fill"] = double(n) / (double(list.BlockCount()) * kNameBlockSlots);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_MemoryAfterRandomInserts)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// DirKeyMap: appended in key order (scan, load), bytes per entry, and the
// Find the scan's linking runs once per record.
void BM_KeyMapAppendAndFind(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    CKeyMap map;
    for (uint32_t i = 0; i < n; ++i) map.Append(MakeRecordKey(int(i / 4'000'000), 16 + (i % 4'000'000) * 2), nullptr);
    std::mt19937 random(4);
    for (auto _ : state) {
        const uint32_t i = random() % n;
        benchmark::DoNotOptimize(map.Find(MakeRecordKey(int(i / 4'000'000), 16 + (i % 4'000'000) * 2)));
    }
    state.counters["bytes_per_entry"] = double(map.BytesHeld()) / double(n);
}
BENCHMARK(BM_KeyMapAppendAndFind)->Arg(1'000'000)->Arg(kTen);

void BM_KeyMapInsertOrReplaceRandom(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<RecordKey> keys(n);
    std::mt19937 random(5);
    for (auto& k : keys) k = random();
    for (auto _ : state) {
        CKeyMap map;
        for (RecordKey k : keys) map.InsertOrReplace(k, nullptr);
        state.counters["bytes_per_entry"] = double(map.BytesHeld()) / double(map.EntryCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_KeyMapInsertOrReplaceRandom)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
