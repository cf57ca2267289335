// `bench_measure live`: keeping the index current on the simulated volume
// (platform/memory_volume), which holds the same tree as the NTFS image of
// that size and answers the journal controls as NTFS does.
//
//   catch-up   a batch of --changes changes made while the program was not
//              running, then CatchUpJournals, as at start-up after the load;
//              records per second. Floor: the same journal range only read
//              and parsed through the same 4 KiB replies, nothing applied.
//              Peer: rebuilding the index by a full scan of the volume, what
//              a tool without the journal does to see the same changes.
//   latency    one file created while the journal monitor runs, until a
//              search shows it: the monitor reads and applies the change,
//              asks for a refresh, and this thread (standing in for the
//              window thread) runs the search. With the program's pause
//              between reads, the change made at a random moment of it; and
//              with the pause cut to 1 ms, the work itself. Floor: one run
//              of the search, which any shown change costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/report/measure.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/volume_discovery.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "journal/journal_monitor.h"
#include "journal/journal_reader.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/text_encoding.h"
#include "platform/usn_records.h"
#include "search/result_vector.h"
#include "search/run_search.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kVolume = 2;  // drive C:
// What the latency probes are called; the search looks for it.
constexpr char kProbeWord[] = "lumidexprobe";
constexpr int kFolderRenamesPerBatch = 100;
// A probe not shown after this long is a failure, not a slow result.
constexpr auto kProbeTimeout = std::chrono::seconds(30);

// --- The volume ---------------------------------------------------------------

struct LiveVolume {
    std::shared_ptr<MemoryVolume> volume;
    std::vector<uint64_t> dirs;  // every directory's reference, the root first
    uint64_t made = 0;           // objects made from the tree file
    uint64_t repeated = 0;       // names the tree gives twice in one folder: made once
};

// The tree file of `bench_measure tree` ("D<TAB>path" / "F<TAB>path",
// UTF-8, relative to the root) made on an in-memory volume, folders by
// depth so every parent exists before its children.
bool BuildFromTree(const std::string& path, LiveVolume& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::vector<std::string> folders, files;
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 3 || line[1] != '\t') return false;
        (line[0] == 'D' ? folders : files).push_back(line.substr(2));
    }
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
    });
    MemoryVolumeOptions options;
    options.withJournal = false;  // discovery creates it, as on a volume that never had one
    out.volume = std::make_shared<MemoryVolume>(options);
    std::unordered_map<std::string, uint64_t> folderOf{{"", MemoryVolume::RootReference()}};
    out.dirs.push_back(MemoryVolume::RootReference());
    auto parentAndName = [&](const std::string& p, uint64_t& parent, std::u16string& name) {
        const size_t slash = p.rfind('/');
        const auto found = folderOf.find(slash == std::string::npos ? "" : p.substr(0, slash));
        if (found == folderOf.end()) return false;
        parent = found->second;
        name = Utf8ToUtf16(slash == std::string::npos ? p : p.substr(slash + 1));
        return true;
    };
    for (const std::string& p : folders) {
        uint64_t parent = 0;
        std::u16string name;
        if (!parentAndName(p, parent, name)) return false;
        const uint64_t reference = out.volume->MakeDirectory(parent, name);
        if (!reference) {
            ++out.repeated;
            continue;
        }
        folderOf[p] = reference;
        out.dirs.push_back(reference);
        ++out.made;
    }
    for (const std::string& p : files) {
        uint64_t parent = 0;
        std::u16string name;
        if (!parentAndName(p, parent, name)) return false;
        if (out.volume->MakeFile(parent, name))
            ++out.made;
        else
            ++out.repeated;
    }
    return true;
}

// Serves the volume as drive C: and runs discovery, which creates its
// journal with the program's own size.
bool Discover(const LiveVolume& live) {
    CloseVolumes();
    auto drives = std::make_unique<MemoryDriveSource>();
    MemoryDrive drive;
    drive.letter = 'C';
    drive.label = u"bench";
    drive.volume = live.volume;
    drives->Add(drive);
    SetDriveSource(std::move(drives));
    DiscoverVolumes();
    return VolumeSlots[kVolume].volumeHandle && VolumeSlots[kVolume].journalId != 0;
}

// An empty index and the volume discovered anew, as at a first start;
// scanned too when `scan`.
bool ScanAfresh(const LiveVolume& live, bool scan) {
    ResetIndex();
    if (!Discover(live)) return false;
    if (scan) ScanVolumes();
    return true;
}

// --- The changes --------------------------------------------------------------

// What programs do to a volume between two starts, in percent of the
// changes (Step draws them; the report quotes this text).
constexpr char kChangeMix[] =
    "new files 45%, files renamed in place 15%, moved to another folder 10%, deleted 20%; new folders 8%, "
    "folders of the tree renamed 2%";
class ChangeMaker {
public:
    explicit ChangeMaker(LiveVolume& live) : live_(live) {}

    // Makes `changes` changes; returns how many the volume refused (none
    // expected).
    uint64_t Make(int changes) {
        uint64_t refused = 0;
        for (int i = 0; i < changes; ++i) refused += Step() != 0;
        return refused;
    }

    // Only folder renames, of folders of the tree.
    uint64_t RenameFolders(int changes) {
        uint64_t refused = 0;
        for (int i = 0; i < changes; ++i) refused += RenameFolder() != 0;
        return refused;
    }

private:
    uint32_t Step() {
        MemoryVolume& v = *live_.volume;
        const uint32_t pick = random_() % 100;
        if (pick < 45 || files_.empty()) return CreateFile();
        const size_t which = random_() % files_.size();
        if (pick < 60) return v.Rename(files_[which], ParentOf(files_[which]), NewName(true));
        if (pick < 70) return v.Rename(files_[which], RandomDir(), NewName(true));
        if (pick < 90) {
            const uint32_t error = v.Delete(files_[which]);
            files_[which] = files_.back();
            files_.pop_back();
            return error;
        }
        if (pick < 98) {
            const uint64_t dir = v.MakeDirectory(RandomDir(), NewName(false));
            if (!dir) return 1;
            live_.dirs.push_back(dir);
            return 0;
        }
        return RenameFolder();
    }

    uint32_t RenameFolder() {
        if (live_.dirs.size() < 2) return 1;
        const uint64_t dir = live_.dirs[1 + random_() % (live_.dirs.size() - 1)];  // never the root
        return live_.volume->Rename(dir, ParentOf(dir), NewName(false));
    }

    uint32_t CreateFile() {
        const uint64_t file = live_.volume->MakeFile(RandomDir(), NewName(true));
        if (!file) return 1;
        files_.push_back(file);
        return 0;
    }

    uint64_t RandomDir() { return live_.dirs[random_() % live_.dirs.size()]; }

    uint64_t ParentOf(uint64_t reference) {
        MemoryObjectInfo info;
        live_.volume->Describe(reference & 0xFFFFFFFFFFFFull, info);
        return info.links.empty() ? MemoryVolume::RootReference() : info.links[0].parentReference;
    }

    // Unique names, so that no change is refused for a name taken.
    std::u16string NewName(bool file) {
        static const char16_t* const kWords[] = {u"setup",  u"report", u"Update", u"driver", u"cache",
                                                 u"日志",   u"config", u"thumb",  u"backup", u"Temp"};
        static const char16_t* const kExtensions[] = {u".txt", u".dll", u".log", u".tmp", u".docx", u".png", u""};
        std::u16string name = kWords[random_() % std::size(kWords)];
        name += u'_' + Utf8ToUtf16(std::to_string(++serial_));
        if (file) name += kExtensions[random_() % std::size(kExtensions)];
        return name;
    }

    LiveVolume& live_;
    std::mt19937 random_{20261222};
    std::vector<uint64_t> files_;
    uint64_t serial_ = 0;
};

// --- The measurements -----------------------------------------------------------

struct LiveRun {
    BenchWindow window;
    LiveVolume live;
    std::unique_ptr<ChangeMaker> changes;
    int changesPerBatch = 0;
    int64_t lastBatchFrom = 0, lastBatchTo = 0;  // the USN range of the last batch caught up
    uint64_t refused = 0;                         // changes the volume refused
    bool caughtUpFully = true;                    // no catch-up fell back to a rescan or failed
    double objectsAfterCatchUp = 0;               // after the last catch-up, before a rescan replaced it
    double objectsAfterRescan = 0;
    bool searchReady = false;                     // the probe query typed, the first search run
    int monitorPauseMs = -1;                      // the pause the running monitor has; -1: none runs
    bool monitorShowsProbes = true;               // every probe reached the results
    uint64_t probes = 0;                          // latency probes made
    uint64_t probeResults = 0;                    // what the search must show now
};
LiveRun* run = nullptr;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The changes make() makes, then one timed catch-up; false (the benchmark
// skipped) when it did not read the journal to its end.
template <typename MakeChanges>
bool TimedCatchUp(benchmark::State& state, MakeChanges make, uint64_t& records) {
    run->refused += make();
    const Clock::time_point start = Clock::now();
    CatchUpReport report;
    CatchUpJournals(report);
    state.SetIterationTime(Seconds(Clock::now() - start));
    const CatchUpVolumeReport& r = report.volumes[kVolume];
    if (r.rescanned || r.lastError) {
        run->caughtUpFully = false;
        state.SkipWithError("the catch-up did not read the journal to its end");
        return false;
    }
    records += r.records;
    run->objectsAfterCatchUp = double(IndexedObjects());
    return true;
}

void CatchUp(benchmark::State& state) {
    uint64_t records = 0;
    for (auto _ : state) {
        const int64_t from = VolumeSlots[kVolume].nextUsn;
        if (!TimedCatchUp(state, [] { return run->changes->Make(run->changesPerBatch); }, records)) return;
        run->lastBatchFrom = from;
        run->lastBatchTo = VolumeSlots[kVolume].nextUsn;
    }
    // Divided by the repetition's own timed seconds.
    state.counters["records"] = benchmark::Counter(double(records), benchmark::Counter::kAvgIterations);
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

// Folder renames alone: each re-points what the folder holds. The catch-up
// finds all of them in one pass over both lists at its end.
void CatchUpFolderRenames(benchmark::State& state) {
    uint64_t records = 0;
    for (auto _ : state)
        if (!TimedCatchUp(state, [] { return run->changes->RenameFolders(kFolderRenamesPerBatch); }, records))
            return;
    state.counters["renames"] = kFolderRenamesPerBatch;
    state.counters["records"] = benchmark::Counter(double(records), benchmark::Counter::kAvgIterations);
}

// The floor: the last batch's records read and parsed, nothing applied.
void ReadJournalOnly(benchmark::State& state) {
    VolumeSlot& slot = VolumeSlots[kVolume];
    alignas(8) uint8_t reply[kJournalReplyBytes];
    char16_t name[256];
    uint64_t records = 0;
    for (auto _ : state) {
        ReadUsnJournalData request = MakeReadUsnRequest(run->lastBatchFrom, slot.journalId);
        while (request.startUsn < run->lastBatchTo) {
            uint32_t bytes = 0;
            if (slot.volumeHandle->ReadUsnJournal(request, reply, kJournalReplyBytes, bytes) != 0 || bytes <= 8) break;
            UsnRecordReader reader(reply, bytes);
            UsnRecordView record;
            while (reader.Next(record) == UsnParse::kRecord) {
                benchmark::DoNotOptimize(CopyUsnName(record, name, 256));
                ++records;
            }
            request.startUsn = int64_t(reader.Cursor());
        }
    }
    state.counters["records"] = benchmark::Counter(double(records), benchmark::Counter::kAvgIterations);
    state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

// The peer: the index rebuilt by a full scan of the changed volume.
void Rescan(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        if (!ScanAfresh(run->live, false)) {
            state.SkipWithError("the volume could not be opened again");
            return;
        }
        state.ResumeTiming();
        ScanVolumes();
    }
    run->objectsAfterRescan = double(IndexedObjects());
    state.counters["objects"] = run->objectsAfterRescan;
}

// The window thread's side: the monitor's refresh note, waited for.
std::mutex noteMutex;
std::condition_variable noteArrived;
bool notePosted = false;

void PostRefreshNote() {
    {
        std::lock_guard<std::mutex> lock(noteMutex);
        notePosted = true;
    }
    noteArrived.notify_all();
}

// The probe query typed into the edit box and searched once; the window
// then waits for the monitors' refresh notes.
void ReadyTheSearch() {
    if (run->searchReady) return;
    run->searchReady = true;
    TypeIntoSearchBox(run->window, kProbeWord, false);
    IndexReady = 1;
    RunForcedSearch(run->window);
    JournalMonitors.Shown().Publish(run->window.session.query);
    run->probeResults = FileResults.GetCount();
    JournalMonitors.Shown().SetNotifier(PostRefreshNote);
}

// One probe file created; returns when the search shows it (false after
// kProbeTimeout).
bool ProbeUntilShown() {
    const std::u16string name = Utf8ToUtf16(kProbeWord + std::to_string(++run->probes) + ".txt");
    const uint64_t dir = run->live.dirs[run->probes * 7919 % run->live.dirs.size()];
    if (!run->live.volume->MakeFile(dir, name)) return false;
    ++run->probeResults;
    const Clock::time_point deadline = Clock::now() + kProbeTimeout;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(noteMutex);
            if (!noteArrived.wait_until(lock, deadline, [] { return notePosted; })) return false;
            notePosted = false;
        }
        if (JournalMonitors.Shown().TakeRefresh()) RunForcedSearch(run->window);
        if (uint64_t(FileResults.GetCount()) >= run->probeResults) return true;
    }
}

// Runs the monitor with this pause, settled: one probe shown, untimed, so
// that the first timed one does not wait out an older, longer pause.
bool MonitorWithPause(int baseMs, int spreadMs) {
    if (run->monitorPauseMs == baseMs) return true;
    StopJournalMonitors();
    SetJournalMonitorPause(baseMs, spreadMs);
    run->monitorPauseMs = baseMs;
    return StartJournalMonitors() == 1 && ProbeUntilShown();
}

// The change comes at a random moment of the monitor's cycle: after a
// random wait of up to a whole cycle.
void Latency(benchmark::State& state, int pauseBaseMs, int pauseSpreadMs) {
    ReadyTheSearch();
    if (!MonitorWithPause(pauseBaseMs, pauseSpreadMs)) {
        run->monitorShowsProbes = false;
        state.SkipWithError("the journal monitor did not bring a new file into the results");
        return;
    }
    std::mt19937 random(uint32_t(run->probes) + 1);
    const uint32_t cycleMs = uint32_t(pauseBaseMs + pauseSpreadMs);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % cycleMs));
        const Clock::time_point start = Clock::now();
        if (!ProbeUntilShown()) {
            run->monitorShowsProbes = false;
            state.SkipWithError("the new file did not show in the results");
            return;
        }
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    state.counters["pause ms"] = pauseBaseMs;
    state.counters["pause spread ms"] = pauseSpreadMs;
}

void SearchOnce(benchmark::State& state) {
    ReadyTheSearch();
    for (auto _ : state) RunForcedSearch(run->window);
}

}  // namespace

int MeasureLive(const MeasureOptions& options) {
    if (options.tree.empty() || options.changes <= 0) {
        std::fprintf(stderr, "bench_measure live: needs --tree TREE_FILE and --changes N (N > 0)\n");
        return 2;
    }
    LiveRun state;
    run = &state;
    state.changesPerBatch = options.changes;
    if (!BuildFromTree(options.tree, state.live)) {
        std::fprintf(stderr, "bench_measure live: cannot read the tree file %s\n", options.tree.c_str());
        return 1;
    }
    state.changes = std::make_unique<ChangeMaker>(state.live);
    if (!ScanAfresh(state.live, true)) {
        std::fprintf(stderr, "bench_measure live: the simulated volume has no journal after discovery\n");
        return 1;
    }
    Facts facts;
    facts.Number("objects", double(IndexedObjects()));
    facts.Number("volume objects made", double(state.live.made));
    facts.Number("changes per batch", options.changes);
    facts.Text("change mix", kChangeMix);

    // In this order: the catch-ups, their floor, the folder renames, the
    // rescans (the last one
    // leaves the index the monitor keeps current), one search, and the
    // latencies with the program's pause and with 1 ms.
    auto add = [&](const char* name, auto function, auto... arguments) {
        return benchmark::RegisterBenchmark(name, function, arguments...)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(options.runs)
            ->ReportAggregatesOnly(true);
    };
    add("live/catch-up", CatchUp)->Iterations(1)->UseManualTime();
    add("live/journal read", ReadJournalOnly)->MinTime(0.1)->UseRealTime();
    add("live/catch-up/folder renames", CatchUpFolderRenames)->Iterations(1)->UseManualTime();
    add("live/rescan", Rescan)->Iterations(1)->UseRealTime();
    add("live/search", SearchOnce)->MinTime(0.1)->UseRealTime();
    add("live/latency/program pause", Latency, kJournalPauseBaseMs, kJournalPauseSpreadMs)
        ->Iterations(1)
        ->UseManualTime();
    add("live/latency/1 ms pause", Latency, 1, 0)->Iterations(20)->UseManualTime();
    RunBenchmarks("bench_measure", options.json);
    StopJournalMonitors();
    JournalMonitors.Shown().SetNotifier(nullptr);
    IndexReady = 0;

    facts.Number("objects after catch-up", state.objectsAfterCatchUp);
    facts.Number("objects after a fresh scan", state.objectsAfterRescan);
    facts.Number("refused changes", double(state.refused));
    facts.Number("probes", double(state.probes));
    facts.Number("probes shown", double(FileResults.GetCount()));
    ResetIndex();
    if (!state.caughtUpFully || !state.monitorShowsProbes) {
        std::fprintf(stderr, "bench_measure live: %s\n",
                     state.caughtUpFully ? "the journal monitor did not bring every new file into the results"
                                         : "a catch-up fell back to a rescan");
        return 1;
    }
    return facts.WriteTo(options.facts) ? 0 : 1;
}
