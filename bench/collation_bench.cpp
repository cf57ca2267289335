// The name order on realistic names: SortRecordPointers beside the scan's
// keyed sort (SortRecordPointersKeyed) over a million and ten million
// FileRecords and a million DirRecords as a volume scan sorts them, and CompareNames
// throughput on neighbouring (long shared prefix) and random pairs.
// Counters: ns_per_record for sorts, ns_per_compare for comparisons.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/keyed_sort.h"
#include "index/records.h"

namespace {

constexpr size_t kRecords = 1000000;

// A volume's names: words, version numbers, camera and log series, a share
// of Chinese names, a few in other scripts (kana, Cyrillic, Hangul, Greek,
// accented Latin: they order by code unit after every ideograph), many
// repeats (index.html, README.md) and common extensions, most of them short.
struct NameMaker {
    std::mt19937 rng{20240601};
    const std::vector<std::u16string> words = {
        u"index", u"README", u"setup", u"report", u"Microsoft", u"Windows", u"System", u"config", u"data",
        u"IMG_",  u"DSC",    u"log",   u"backup", u"libfoo",    u"Program", u"node",   u"module", u"test",
        u"main",  u"util",   u"Resource", u"string", u"icon", u"thumb",    u"cache",  u"temp",   u"font"};
    const std::vector<std::u16string> extensions = {u"dll", u"h",   u"cpp", u"txt", u"jpg", u"png", u"js",
                                                    u"html", u"xml", u"exe", u"lnk", u"mui", u"json", u"py",
                                                    u"DLL",  u"JPG", u"md",  u"ico", u"log", u"cab"};
    const std::vector<std::u16string> otherScripts = {u"ファイル", u"データ",  u"Документ", u"Отчёт", u"문서",
                                                      u"Übersicht", u"café",   u"Ελληνικά", u"résumé"};

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    std::u16string Base() {
        const int kind = Pick(100);
        if (kind < 12) return Pick(2) ? u"index" : u"README";  // the repeats of every tree
        if (kind < 22) {                                        // 中文 names
            std::u16string s;
            for (int i = 2 + Pick(5); i > 0; --i) s += char16_t(0x4E00 + Pick(0x51A6));
            return s;
        }
        if (kind < 25) return otherScripts[size_t(Pick(int(otherScripts.size())))] + Number(2);
        if (kind < 35) return words[size_t(Pick(int(words.size())))] + Number(4);  // IMG_0042
        std::u16string s = words[size_t(Pick(int(words.size())))];
        for (int i = Pick(3); i > 0; --i) s += (Pick(2) ? u"_" : u"") + words[size_t(Pick(int(words.size())))];
        if (Pick(3) == 0) s += u"-" + Number(1 + Pick(3));
        return s;
    }
    std::u16string Number(int digits) {
        std::u16string s;
        for (int i = 0; i < digits; ++i) s += char16_t(u'0' + Pick(10));
        return s;
    }
};

FileRecord* MakeFile(NameMaker& maker) {
    const std::u16string base = maker.Base();
    int32_t id = -1;
    int width = 0;
    if (maker.Pick(10) != 0) {
        std::u16string ext = maker.extensions[size_t(maker.Pick(int(maker.extensions.size())))];
        id = ExtensionTable.FindOrAdd(ext.data(), int(ext.size()));
        width = ExtensionIdWidthFor(uint32_t(id));
    }
    uint8_t name[3 * 256];
    const int bytes = EncodeCompactName(name, base.data(), int(base.size()));
    auto* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(bytes, width, id)));
    InitFileWithParent(f, 1, nullptr, name, bytes, IsNonAsciiEncoding(bytes, int(base.size())), width, id);
    return f;
}

DirRecord* MakeDir(NameMaker& maker) {
    const std::u16string base = maker.Base();
    uint8_t name[3 * 256];
    const int bytes = EncodeCompactName(name, base.data(), int(base.size()));
    auto* d = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(bytes)));
    InitDirWithParent(d, 1, 1, nullptr, name, bytes, IsNonAsciiEncoding(bytes, int(base.size())));
    return d;
}

const std::vector<FileRecord*>& Files() {
    static const std::vector<FileRecord*> files = [] {
        ExtensionTable.ResetToBuiltIns();
        NameMaker maker;
        std::vector<FileRecord*> v;
        v.reserve(kRecords);
        for (size_t i = 0; i < kRecords; ++i) v.push_back(MakeFile(maker));
        return v;
    }();
    return files;
}

// The first `count` of a larger set (made once, on first use), for the sort
// at 10M records.
std::vector<FileRecord*> ManyFiles(size_t count) {
    static std::vector<FileRecord*> files = Files();
    static NameMaker maker{std::mt19937{77}};
    while (files.size() < count) files.push_back(MakeFile(maker));
    return std::vector<FileRecord*>(files.begin(), files.begin() + long(count));
}

const std::vector<DirRecord*>& Dirs() {
    static const std::vector<DirRecord*> dirs = [] {
        NameMaker maker;
        std::vector<DirRecord*> v;
        v.reserve(kRecords);
        for (size_t i = 0; i < kRecords; ++i) v.push_back(MakeDir(maker));
        return v;
    }();
    return dirs;
}

template <class T>
void ReportPerRecord(benchmark::State& state, size_t count) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    state.counters["ns_per_record"] =
        benchmark::Counter(double(count) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times one sort of a fresh copy of records per iteration.
template <class T, class Sort>
void TimeSort(benchmark::State& state, const std::vector<T*>& records, Sort sort) {
    std::vector<T*> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = records;
        state.ResumeTiming();
        sort(work.data(), work.size());
        benchmark::DoNotOptimize(work.data());
    }
    ReportPerRecord<T>(state, records.size());
}

template <class T>
void PlainSort(T** items, size_t count) {
    SortRecordPointers(items, count);
}

// The scan's sort: the same order through pairs of sort key and pointer.
template <class T>
void KeyedSort(T** items, size_t count) {
    SortRecordPointersKeyed(items, count);
}

// In the scan's order: unsorted.
void BM_SortFileRecords(benchmark::State& state) {
    TimeSort(state, ManyFiles(size_t(state.range(0))), PlainSort<FileRecord>);
}
BENCHMARK(BM_SortFileRecords)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_SortFileRecordsKeyed(benchmark::State& state) {
    TimeSort(state, ManyFiles(size_t(state.range(0))), KeyedSort<FileRecord>);
}
BENCHMARK(BM_SortFileRecordsKeyed)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_SortDirRecords(benchmark::State& state) { TimeSort(state, Dirs(), PlainSort<DirRecord>); }
BENCHMARK(BM_SortDirRecords)->Unit(benchmark::kMillisecond);

void BM_SortDirRecordsKeyed(benchmark::State& state) { TimeSort(state, Dirs(), KeyedSort<DirRecord>); }
BENCHMARK(BM_SortDirRecordsKeyed)->Unit(benchmark::kMillisecond);

// For scale: the library sort with the same comparator.
void BM_StdSortFileRecords(benchmark::State& state) {
    TimeSort(state, Files(), [](FileRecord** items, size_t count) {
        std::sort(items, items + count,
                  [](const FileRecord* x, const FileRecord* y) { return CompareFileRecords(x, y) < 0; });
    });
}
BENCHMARK(BM_StdSortFileRecords)->Unit(benchmark::kMillisecond);

// Already sorted input (a list re-sorted after a load).
void BM_SortSortedFileRecords(benchmark::State& state) {
    std::vector<FileRecord*> sorted = Files();
    SortRecordPointers(sorted.data(), sorted.size());
    TimeSort(state, sorted, PlainSort<FileRecord>);
}
BENCHMARK(BM_SortSortedFileRecords)->Unit(benchmark::kMillisecond);

void ComparePairs(benchmark::State& state, const std::vector<std::pair<DirRecord*, DirRecord*>>& pairs) {
    size_t i = 0;
    int sink = 0;
    for (auto _ : state) {
        const auto& p = pairs[i];
        sink += CompareNames(p.first->NameBytes(), p.first->NameBytes() + p.first->NameLength(),
                             p.second->NameBytes(), p.second->NameBytes() + p.second->NameLength());
        if (++i == pairs.size()) i = 0;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ns_per_compare"] =
        benchmark::Counter(1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CompareNamesNeighbours(benchmark::State& state) {
    std::vector<DirRecord*> sorted = Dirs();
    SortRecordPointers(sorted.data(), sorted.size());
    std::vector<std::pair<DirRecord*, DirRecord*>> pairs;
    for (size_t i = 1; i < sorted.size(); i += 7) pairs.emplace_back(sorted[i - 1], sorted[i]);
    ComparePairs(state, pairs);
}
BENCHMARK(BM_CompareNamesNeighbours);

void BM_CompareNamesRandom(benchmark::State& state) {
    const auto& dirs = Dirs();
    std::mt19937 rng(7);
    std::vector<std::pair<DirRecord*, DirRecord*>> pairs;
    for (int i = 0; i < 100000; ++i) pairs.emplace_back(dirs[rng() % dirs.size()], dirs[rng() % dirs.size()]);
    ComparePairs(state, pairs);
}
BENCHMARK(BM_CompareNamesRandom);

// The comparison's own cost: 2,000 neighbouring pairs copied side by side,
// so they stay in cache (the two above mostly measure memory latency).
void BM_CompareNamesInCache(benchmark::State& state) {
    std::vector<DirRecord*> sorted = Dirs();
    SortRecordPointers(sorted.data(), sorted.size());
    std::vector<uint8_t> arena;
    std::vector<std::pair<size_t, size_t>> offsets;
    for (size_t i = 1; i < sorted.size() && offsets.size() < 2000; i += 499) {
        const size_t a = arena.size();
        arena.insert(arena.end(), reinterpret_cast<uint8_t*>(sorted[i - 1]),
                     reinterpret_cast<uint8_t*>(sorted[i - 1]) + sorted[i - 1]->RecordSize());
        const size_t b = arena.size();
        arena.insert(arena.end(), reinterpret_cast<uint8_t*>(sorted[i]),
                     reinterpret_cast<uint8_t*>(sorted[i]) + sorted[i]->RecordSize());
        offsets.emplace_back(a, b);
    }
    std::vector<std::pair<DirRecord*, DirRecord*>> pairs;
    for (const auto& o : offsets)
        pairs.emplace_back(reinterpret_cast<DirRecord*>(&arena[o.first]), reinterpret_cast<DirRecord*>(&arena[o.second]));
    ComparePairs(state, pairs);
}
BENCHMARK(BM_CompareNamesInCache);

}  // namespace

BENCHMARK_MAIN();
