// Live update at scale, on an in-memory volume holding a Windows-like tree:
//
//   CatchUp          the start-up catch-up: ~1M journal records (files
//                    created, renamed, moved and deleted, folders created)
//                    applied to an index of N objects; records per second.
//   DirectoryRename  one directory rename applied to that index: its
//                    catch-up walks every reference of both lists once to
//                    re-point parents.
//   ChangeToResult   a file whose name matches the query is created; the
//                    time until the window thread has the refreshed result
//                    (the monitor's pause, its read and batch, the posted
//                    refresh, the search over N objects). With the real
//                    1-2 s cycle (changes made at random moments of it) and
//                    with a 1 ms cycle (what the work itself costs).
//   IdleMonitors     CPU of monitors on 8 volumes where nothing changes, at
//                    the real cycle, for 10 s.
//
//   journal_bench                      N = 1M
//   LUMIDEX_BENCH_10M=1 journal_bench  also N = 10M (~4 GB, a few minutes)
//   LUMIDEX_BENCH_SAMPLES=n            samples at the real cycle (default 60)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "journal/change_applier.h"
#include "journal/journal_monitor.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/memory_volume/scale_tree.h"
#include "search/query.h"
#include "search/result_vector.h"
#include "search/run_search.h"
#include "search/search_session.h"
#include "tests/support/memory_mount.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kCatchUpOperations = 500000;  // about 1M records of the reader's mask

std::shared_ptr<MemoryVolume> MakeTreeVolume(int64_t objects) {
    MemoryVolumeOptions options;
    options.withJournal = false;  // building is faster; the journal comes afterwards
    auto volume = std::make_shared<MemoryVolume>(options);
    BuildScaleTree(*volume, uint64_t(objects));
    volume->CreateUsnJournal({uint64_t(1) << 30, uint64_t(64) << 20});  // room for every record of the run
    return volume;
}

void ResetIndex() {
    StopJournalMonitors();
    CloseVolumes();
    DropLoadedRecords();
    ForgetPendingDirRenames();
    ExtensionTable.ResetToBuiltIns();
    DirResults.RemoveAll();
    FileResults.RemoveAll();
    IndexReady = 0;
}

void MountAndScan(char letter, const std::shared_ptr<MemoryVolume>& volume) {
    test_support::MountMemoryVolume(letter, volume);
    ScanVolumes();
}

std::u16string BenchName(std::mt19937& rng, const char16_t* extension) {
    static const char16_t* const kWords[] = {u"report", u"data", u"setup", u"image", u"数据", u"log",
                                             u"cache",  u"temp", u"build", u"备份",  u"x64", u"note"};
    std::u16string name = kWords[rng() % std::size(kWords)];
    name += u'-';
    for (uint32_t n = rng() % 100000; n; n /= 10) name += char16_t(u'0' + n % 10);
    return name + extension;
}

// The changes programs make most: files created, renamed (in place or to
// another folder) and deleted, and new folders. Directory renames are
// measured on their own (DirectoryRename): a catch-up with any walks the
// whole index once.
void MakeChanges(MemoryVolume& volume, uint64_t operations, uint32_t seed) {
    static const char16_t* const kExtensions[] = {u".txt", u".dll", u".log", u".tmp", u".jpg", u""};
    std::mt19937 rng(seed);
    std::vector<uint64_t> dirs{MemoryVolume::RootReference()};
    std::vector<uint64_t> files;
    for (uint64_t i = 0; i < operations; ++i) {
        const uint32_t pick = rng() % 100;
        if (pick < 5 || files.empty()) {
            if (const uint64_t d = volume.MakeDirectory(dirs[rng() % dirs.size()], BenchName(rng, u""))) dirs.push_back(d);
        } else if (pick < 55) {
            const uint64_t f = volume.MakeFile(dirs[rng() % dirs.size()], BenchName(rng, kExtensions[rng() % 6]));
            if (f) files.push_back(f);
        } else if (pick < 80) {
            volume.Rename(files[rng() % files.size()], dirs[rng() % dirs.size()], BenchName(rng, u".txt"));
        } else {
            const size_t at = rng() % files.size();
            volume.Delete(files[at]);
            files[at] = files.back();
            files.pop_back();
        }
    }
}

void CatchUp(benchmark::State& state) {
    const int64_t objects = state.range(0);
    ResetIndex();
    auto volume = MakeTreeVolume(objects);
    MountAndScan('C', volume);
    MakeChanges(*volume, kCatchUpOperations, 7);
    CatchUpReport report;
    for (auto _ : state) {
        const auto start = Clock::now();
        CatchUpJournals(report);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double records = double(report.volumes[2].records);
    state.counters["index objects"] = double(objects);
    state.counters["records"] = records;
    state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
    ResetIndex();
}

void DirectoryRename(benchmark::State& state) {
    const int64_t objects = state.range(0);
    ResetIndex();
    auto volume = MakeTreeVolume(objects);
    MountAndScan('C', volume);
    const uint64_t dir = volume->MakeDirectory(MemoryVolume::RootReference(), u"moving");
    volume->MakeFile(dir, u"inside.txt");
    CatchUpJournals();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        volume->Rename(dir, MemoryVolume::RootReference(), u"moving-" + std::u16string(1, char16_t(u'a' + round++ % 26)));
        state.ResumeTiming();
        CatchUpJournals();  // its old-name and new-name records
    }
    state.counters["index objects"] = double(objects);
    ResetIndex();
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// The window side: its search, and the wait for the refresh the monitor
// posts, which it runs.
struct WindowSide {
    std::mutex mutex;
    std::condition_variable posted;
    bool due = false;
    SearchSession session;
    std::u16string box;

    void Search() { RunSessionSearch(session, box, SearchScope{}, DirResults, FileResults); }
    void Install() {
        JournalMonitors.Shown().Publish(session.query);
        JournalMonitors.Shown().SetNotifier([this] {
            std::lock_guard<std::mutex> lock(mutex);
            due = true;
            posted.notify_all();
        });
    }
    void RunRefresh() {
        std::unique_lock<std::mutex> lock(mutex);
        posted.wait(lock, [this] { return due; });
        due = false;
        lock.unlock();
        if (!JournalMonitors.Shown().TakeRefresh()) return;
        session.forceRefresh = true;
        Search();
        session.forceRefresh = false;
    }
};

void ChangeToResult(benchmark::State& state) {
    const int64_t objects = state.range(0);
    const bool realCycle = state.range(1) != 0;
    int samples = 1000;
    if (realCycle) {
        samples = 60;
        if (const char* n = std::getenv("LUMIDEX_BENCH_SAMPLES")) samples = std::max(5, std::atoi(n));
    }
    ResetIndex();
    auto volume = MakeTreeVolume(objects);
    MountAndScan('C', volume);
    IndexReady = 1;
    WindowSide window;
    window.box = u"latencyprobe";
    window.Search();
    window.Install();
    if (realCycle)
        SetJournalMonitorPause(1000, 1000);
    else
        SetJournalMonitorPause(1, 0);
    StartJournalMonitors();
    std::mt19937 rng(3);
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < samples; ++i) {
            // A change at a random moment of the monitor's cycle.
            if (realCycle) std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 2000));
            const auto start = Clock::now();
            volume->MakeFile(MemoryVolume::RootReference(), u"latencyprobe-" + std::u16string(1, char16_t(u'a' + i % 26)) +
                                                                std::u16string(1, char16_t(u'a' + i / 26 % 26)) + u".txt");
            window.RunRefresh();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    StopJournalMonitors();
    JournalMonitors.Shown().SetNotifier(nullptr);
    SetJournalMonitorPause(1000, 1000);
    state.counters["index objects"] = double(objects);
    state.counters["samples"] = double(ms.size());
    state.counters["median ms"] = Percentile(ms, 0.5);
    state.counters["p99 ms"] = Percentile(ms, 0.99);
    state.counters["max ms"] = Percentile(ms, 1.0);
    state.counters["results"] = double(FileResults.GetCount());
    ResetIndex();
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void IdleMonitors(benchmark::State& state) {
    constexpr int kVolumes = 8;
    ResetIndex();
    std::vector<std::shared_ptr<MemoryVolume>> volumes;
    for (int v = 0; v < kVolumes; ++v) {
        volumes.push_back(std::make_shared<MemoryVolume>());
        volumes.back()->MakeFile(MemoryVolume::RootReference(), u"something.txt");
        MountAndScan(char('C' + v), volumes.back());
    }
    IndexReady = 1;
    SetJournalMonitorPause(1000, 1000);
    double cpu = 0, wall = 0;
    uint64_t reads = 0;
    for (auto _ : state) {
        StartJournalMonitors();
        const double cpuStart = ProcessCpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        cpu = ProcessCpuSeconds() - cpuStart;
        wall = std::chrono::duration<double>(Clock::now() - start).count();
        StopJournalMonitors();
        for (const auto& v : volumes) reads += v->CallCount(VolumeControl::kReadJournal);
    }
    state.counters["monitors"] = kVolumes;
    state.counters["CPU %"] = 100.0 * cpu / wall;
    state.counters["CPU us/cycle"] = reads ? 1e6 * cpu / double(reads) : 0;
    state.counters["reads/s"] = double(reads) / wall;
    ResetIndex();
}

}  // namespace

int main(int argc, char** argv) {
    BuildFoldTable();
    LoadZisortRanks();
    std::vector<int64_t> sizes{1000000};
    if (const char* large = std::getenv("LUMIDEX_BENCH_10M"); large && large[0] == '1') sizes.push_back(10000000);
    for (int64_t n : sizes) {
        benchmark::RegisterBenchmark("CatchUp", CatchUp)->Arg(n)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
        benchmark::RegisterBenchmark("DirectoryRename", DirectoryRename)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(20);
        benchmark::RegisterBenchmark("ChangeToResult/1msCycle", ChangeToResult)
            ->Args({n, 0})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RegisterBenchmark("ChangeToResult/realCycle", ChangeToResult)
        ->Args({sizes.front(), 1})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("IdleMonitors", IdleMonitors)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
