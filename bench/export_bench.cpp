// One companion request, the whole export as the program runs it: the
// search (result mode) or the walk (directory mode), "BEGIN;", up to 500
// rows through the bound INSERT, the counters, "COMMIT;" into a real
// SQLite file on disk (Debian's library, default journal and sync, so the
// commit's fsync is in the figure). The registry is the in-memory one.
//
//   ResultPage/page      an index of 100,000 .dat files among 100,000
//                        others on an in-memory volume; page 0 and a deep
//                        page (the details read and the path built for
//                        each of the 500 rows)
//   DirectoryPage/page   a tree on disk of 1,234 .mp3 files in 12 digit
//                        folders, request 1; page 0 stops at the 500th
//                        row, page 2 walks the whole tree
//
// The rows are deleted between runs, outside the timing. Wall time is the
// figure: the commit waits for the disk, as the companion does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/common/companion_export.h"
#include "app/common/export_database.h"
#include "index/collation.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/volume_discovery.h"
#include "index/volume_scan.h"
#include "platform/fake_registry.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/text_encoding.h"
#include "search/query.h"

namespace {

constexpr int kIndexFiles = 100000;
constexpr int kTreeFolders = 12;
constexpr int kTreeFiles = 1234;

// The temporary folder, kept apart from the workspace so that the removal at
// exit still knows it after the workspace itself is gone.
char temporaryFolder[] = "/tmp/lumidex-export-bench-XXXXXX";

void RemoveTemporaryFolder() {
    const std::string command = std::string("rm -rf '") + temporaryFolder + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "export_bench: %s was left\n", temporaryFolder);
}

struct Workspace {
    std::string folder;
    std::string database;
    std::u16string tree;
};

void Exec(const std::string& database, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "export_bench: %s failed on %s\n", sql, database.c_str());
        std::exit(1);
    }
    sqlite3_close(db);
}

void MakeTree(const std::string& top) {
    mkdir(top.c_str(), 0755);
    for (int f = 0; f < kTreeFolders; ++f) mkdir((top + "/" + std::to_string(2010 + f)).c_str(), 0755);
    for (int i = 0; i < kTreeFiles; ++i) {
        const std::string path =
            top + "/" + std::to_string(2010 + i % kTreeFolders) + "/song " + std::to_string(i) + ".mp3";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, 4096 + i) != 0) std::exit(1);
        close(fd);
    }
}

// Drive D: with Data\f000000.dat ... and as many .txt files beside them.
void ScanIndex() {
    auto volume = std::make_shared<MemoryVolume>();
    const uint64_t data = volume->MakeDirectory(MemoryVolume::RootReference(), u"Data");
    for (int i = 0; i < kIndexFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d.dat", i);
        volume->SetDataSize(volume->MakeFile(data, Utf8ToUtf16(name)), 1 + uint64_t(i));
        std::snprintf(name, sizeof name, "n%06d.txt", i);
        volume->SetDataSize(volume->MakeFile(data, Utf8ToUtf16(name)), 1 + uint64_t(i));
    }
    auto drives = std::make_unique<MemoryDriveSource>();
    MemoryDrive drive;
    drive.letter = 'D';
    drive.volume = volume;
    drives->Add(drive);
    SetDriveSource(std::move(drives));
    DiscoverVolumes();
    ExtensionTable.ResetToBuiltIns();
    ScanVolumes();
}

Workspace& Setup() {
    static Workspace w = [] {
        Workspace s;
        if (!mkdtemp(temporaryFolder)) std::exit(1);
        std::atexit(RemoveTemporaryFolder);
        s.folder = temporaryFolder;
        s.database = s.folder + "/Lf.db";
        Exec(s.database,
             "CREATE TABLE LF (Type INTEGER, AddTime INTEGER, FileSize INTEGER, FileName TEXT, FilePath TEXT);");
        MakeTree(s.folder + "/tree");
        s.tree = Utf8ToUtf16(s.folder + "/tree");
        BuildFoldTable();
        LoadZisortRanks();
        ScanIndex();
        CommandLineMode = 1;
        IndexReady = 1;
        ResetFakeRegistry();
        AddFakeRegistryKey(u"Software\\Brenvik");
        return s;
    }();
    return w;
}

void RunRequest(benchmark::State& state, int32_t request, const std::u16string& directory,
                const std::u16string& text) {
    Workspace& w = Setup();
    ExportRequest r;
    r.searchText = text;
    r.requestNumber = request;
    r.pageNumber = static_cast<int32_t>(state.range(0));
    r.directory = directory;
    uint32_t rows = 0;
    for (auto _ : state) {
        const ExportOutcome outcome = RunCompanionExport(r, w.database);
        rows = outcome.rows;
        state.PauseTiming();
        Exec(w.database, "DELETE FROM LF;");
        state.ResumeTiming();
    }
    if (rows == 0) state.SkipWithError("the request wrote no row");
    state.counters["rows"] = rows;
    // Wall time per row written (the commit's fsync shared out).
    state.counters["per_row"] =
        benchmark::Counter(double(rows) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ResultPage(benchmark::State& state) {
    RunRequest(state, 7, u"", u"dat");
}
BENCHMARK(ResultPage)->ArgName("page")->Arg(0)->Arg(150)->UseRealTime()->Unit(benchmark::kMillisecond);

void DirectoryPage(benchmark::State& state) {
    RunRequest(state, 1, Setup().tree, u"mp3 wma");
}
BENCHMARK(DirectoryPage)->ArgName("page")->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
