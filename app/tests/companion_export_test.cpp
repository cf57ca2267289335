// The companion export against a real SQLite database (Debian's library)
// and the in-memory registry: the page rules of both modes, TOTAL and
// LCOUNT, the rows' values and ANSI texts, the registry keys, and every way
// the export ends with less or nothing written.
//
// Result mode runs on an index scanned from an in-memory NTFS volume, so
// the sizes and times come from its file records; directory mode walks a
// tree the test makes in a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/common/companion_export.h"
#include "app/common/export_database.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "index/volume_discovery.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "platform/fake_registry.h"
#include "platform/local_time.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/messages.h"
#include "platform/ntfs_controls.h"
#include "platform/text_encoding.h"
#include "search/query.h"
#include "search/result_vector.h"
#include "tests/support/index_state.h"

namespace {

constexpr char kCreateTable[] =
    "CREATE TABLE LF (Type INTEGER, AddTime INTEGER, FileSize INTEGER, FileName TEXT, FilePath TEXT);";
const std::u16string kRequestKey = u"Software\\Brenvik\\Search\\";

struct StoredRow {
    int64_t type = 0, addTime = 0, fileSize = 0;
    std::string fileName, filePath;
    int nameType = 0, pathType = 0;  // SQLITE_TEXT for both, never NULL
};

class CompanionExport : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumidex-export-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        database = folder + "/Lf.db";
        ExecOnce(kCreateTable);
        ResetFakeRegistry();
        AddFakeRegistryKey(u"Software\\Brenvik");
        test_support::ResetIndexAndSearchState();
        CommandLineMode = 1;
        IndexReady = 1;
    }
    // The text between the quotes of the request.
    void SetQuery(const std::u16string& text) {
        ASSERT_LT(text.size(), size_t(kQueryUnits));
        searchText = text;
    }
    std::u16string searchText;

    void TearDown() override {
        CloseExportDatabase();
        test_support::ResetIndexAndSearchState();
        SetDriveSource(std::make_unique<MemoryDriveSource>());
        ResetFakeRegistry();
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    void ExecOnce(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    std::vector<StoredRow> Rows() {
        std::vector<StoredRow> rows;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT Type, AddTime, FileSize, FileName, FilePath FROM LF ORDER BY rowid;", -1,
                               &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                StoredRow r;
                r.type = sqlite3_column_int64(s, 0);
                r.addTime = sqlite3_column_int64(s, 1);
                r.fileSize = sqlite3_column_int64(s, 2);
                r.nameType = sqlite3_column_type(s, 3);
                r.pathType = sqlite3_column_type(s, 4);
                r.fileName.assign(static_cast<const char*>(sqlite3_column_blob(s, 3)) ?: "",
                                  size_t(sqlite3_column_bytes(s, 3)));
                r.filePath.assign(static_cast<const char*>(sqlite3_column_blob(s, 4)) ?: "",
                                  size_t(sqlite3_column_bytes(s, 4)));
                rows.push_back(r);
            }
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return rows;
    }

    std::vector<std::string> Paths() {
        std::vector<std::string> out;
        for (const StoredRow& r : Rows()) out.push_back(r.filePath);
        return out;
    }

    // TOTAL and LCOUNT of a request as "TOTAL/LCOUNT", "" when absent.
    static std::string Counters(int32_t request) {
        const std::u16string key = kRequestKey + Utf8ToUtf16(std::to_string(request));
        uint32_t total = 0, last = 0;
        const bool hasTotal = ReadFakeRegistryDword(key, u"TOTAL", total);
        const bool hasLast = ReadFakeRegistryDword(key, u"LCOUNT", last);
        if (!hasTotal && !hasLast) return "";
        return (hasTotal ? std::to_string(total) : "-") + "/" + (hasLast ? std::to_string(last) : "-");
    }

    ExportOutcome Export(int32_t request, int32_t page, const std::u16string& directory = u"") {
        ExportRequest r;
        r.requestNumber = request;
        r.pageNumber = page;
        r.directory = directory;
        r.searchText = searchText;
        return RunCompanionExport(r, database);
    }

    // --- result mode: an in-memory volume D: scanned into the index.
    std::shared_ptr<MemoryVolume> volume = std::make_shared<MemoryVolume>();

    uint64_t File(uint64_t parent, const std::u16string& name, uint64_t size, int64_t modified = 0) {
        const uint64_t reference = volume->MakeFile(parent, name);
        EXPECT_NE(reference, 0u) << Utf16ToUtf8(name);
        EXPECT_EQ(volume->SetDataSize(reference, size), 0u);
        if (modified) {
            MemoryTimes times;
            times.creation = modified - 1;
            times.modification = modified;
            times.change = modified;
            times.access = modified + 1;
            EXPECT_EQ(volume->SetTimes(reference, times), 0u);
        }
        return reference;
    }

    void ScanDriveD() {
        auto drives = std::make_unique<MemoryDriveSource>();
        MemoryDrive drive;
        drive.letter = 'D';
        drive.label = u"Data";
        drive.volume = volume;
        drives->Add(drive);
        SetDriveSource(std::move(drives));
        DiscoverVolumes();
        ASSERT_TRUE(VolumeSlots[3].volumeHandle);
        ScanVolumes();
    }

    // 1,234 files f0000.dat .. f1233.dat (in name order), sizes 1 + i, and
    // the chosen ones left empty; a .txt file the query does not ask for.
    void MakeNumberedFiles(int count, std::vector<int> empty = {}) {
        const uint64_t data = volume->MakeDirectory(MemoryVolume::RootReference(), u"Data");
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%04d.dat", i);
            const bool isEmpty = std::find(empty.begin(), empty.end(), i) != empty.end();
            File(data, Utf8ToUtf16(name), isEmpty ? 0 : uint64_t(1 + i));
        }
        File(data, u"other.txt", 10);
    }

    static std::string NumberedPath(int i) {
        char path[32];
        std::snprintf(path, sizeof path, "D:\\Data\\f%04d.dat", i);
        return path;
    }
    static std::vector<std::string> NumberedPaths(int from, int to, std::vector<int> skipped = {}) {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i)
            if (std::find(skipped.begin(), skipped.end(), i) == skipped.end()) out.push_back(NumberedPath(i));
        return out;
    }

    // --- directory mode: files in the temporary folder.
    std::u16string Tree() const { return Utf8ToUtf16(folder + "/tree"); }

    void MakeDir(const std::string& relative) {
        ASSERT_EQ(mkdir((folder + "/tree/" + relative).c_str(), 0755), 0) << relative;
    }
    void MakeDiskFile(const std::string& relative, uint64_t size = 1, int64_t unixSeconds = 0) {
        const std::string path = folder + "/tree/" + relative;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
        if (unixSeconds) {
            const struct timespec times[2] = {{unixSeconds, 0}, {unixSeconds, 500}};
            ASSERT_EQ(futimens(fd, times), 0);
        }
        close(fd);
    }
    // A row's path as the walk writes it: the tree, then "\"-separated parts.
    std::string DiskPath(const std::string& relative) const {
        std::string path = folder + "/tree\\" + relative;
        for (size_t i = folder.size() + 6; i < path.size(); ++i)
            if (path[i] == '/') path[i] = '\\';
        return path;
    }

    std::string folder;
    std::string database;
};

// --- the result mode ---------------------------------------------------------

TEST_F(CompanionExport, ResultPagesOf1234FilesFollowTheirPositions) {
    MakeNumberedFiles(1234);
    ScanDriveD();
    SetQuery(u"dat");
    struct Case {
        int32_t page;
        int from, to;  // the rows: files from..to-1
        const char* counters;
    };
    const Case cases[] = {
        {0, 0, 500, "1234/500"},
        {1, 500, 1000, "1234/1000"},
        {2, 1000, 1234, "1234/1234"},
        {3, 0, 0, "1500/1500"},  // past the end: no rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ExecOnce("DELETE FROM LF;");
        const ExportOutcome outcome = Export(7, c.page);
        EXPECT_EQ(Paths(), NumberedPaths(c.from, c.to));
        EXPECT_EQ(Counters(7), c.counters);
        EXPECT_TRUE(outcome.countersWritten);
    }
    // The search ran as the command line asks: files only, by extension.
    EXPECT_EQ(FileResults.GetCount(), 1234u);
    EXPECT_EQ(DirResults.GetCount(), 0u);
}

TEST_F(CompanionExport, EmptyFilesAreNeitherPagedNorCounted) {
    const std::vector<int> empty = {3, 250, 499, 500, 777};
    MakeNumberedFiles(1234, empty);
    ScanDriveD();
    SetQuery(u"dat");
    struct Case {
        int32_t page;
        int from, to;  // the rows: non-empty files from..to-1
        const char* counters;
    };
    // 1,229 files can be exported; each page holds the next 500 of them.
    const Case cases[] = {
        {0, 0, 504, "1229/500"},  // four empty files among the first 504
        {1, 504, 1005, "1229/1000"},
        {2, 1005, 1234, "1229/1229"},
        {3, 0, 0, "1500/1500"},
    };
    std::vector<std::string> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ExecOnce("DELETE FROM LF;");
        Export(7, c.page);
        const std::vector<std::string> paths = Paths();
        EXPECT_EQ(paths, NumberedPaths(c.from, c.to, empty));
        EXPECT_EQ(Counters(7), c.counters);
        all.insert(all.end(), paths.begin(), paths.end());
    }
    // Together the pages hold every file that is not empty, once.
    EXPECT_EQ(all, NumberedPaths(0, 1234, empty));
}

TEST_F(CompanionExport, TenFilesAndPageOneGiveNoRowsAndFiveHundred) {
    MakeNumberedFiles(10);
    ScanDriveD();
    SetQuery(u"dat");
    Export(12, 1);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Counters(12), "500/500");
}

TEST_F(CompanionExport, ResultRowsCarryRequestTimeSizeAndAnsiTexts) {
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t music = volume->MakeDirectory(root, u"\u97f3\u4e50");  // 音乐
    const int64_t modified = 133500000000000000;                           // a FILETIME in 2024
    File(music, u"\u7a3b\u9999.mp3", 4000, modified);                      // 稻香.mp3
    File(music, u"\ud55c\uad6d.mp3", 5000, modified);                      // 한국: Korean, not in code page 936
    File(music, u"\U0001F600 smile.mp3", 6000, modified);                  // beyond the BMP
    File(music, u"it's \"x\"; DROP TABLE LF; --.mp3", 7000, modified);
    File(music, u"SELECT * FROM LF WHERE 1=1.mp3", 8000, modified);
    ScanDriveD();
    SetQuery(u"mp3");
    Export(-3, 0);  // a negative request number is a name like any other

    const std::vector<StoredRow> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    const std::string dir = "D:\\\xd2\xf4\xc0\xd6\\";  // D:\音乐\ in code page 936
    std::vector<std::string> expected = {
        "it's \"x\"; DROP TABLE LF; --.mp3|7000",
        "SELECT * FROM LF WHERE 1=1.mp3|8000",
        "?? smile.mp3|6000",  // each half of the pair is one "?"
        "\xb5\xbe\xcf\xe3.mp3|4000",  // 稻香
        "??.mp3|5000",
    };
    std::vector<std::string> got;
    for (const StoredRow& r : rows) {
        got.push_back(r.fileName + "|" + std::to_string(r.fileSize));
        EXPECT_EQ(r.type, -3);
        EXPECT_EQ(r.addTime, modified);  // the last-write time
        EXPECT_EQ(r.filePath, dir + r.fileName);
        EXPECT_EQ(r.nameType, SQLITE_TEXT);
        EXPECT_EQ(r.pathType, SQLITE_TEXT);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Counters(-3), "5/5");
    // The names went in as values: the table is still there, with its rows.
    ExecOnce("SELECT count(*) FROM LF;");
}

// The index folds the letter case of extensions; the file record read for
// the row gives the name back as stored.
TEST_F(CompanionExport, ResultRowsNameFilesAsTheirRecordsStoreThem) {
    const uint64_t office = volume->MakeDirectory(MemoryVolume::RootReference(), u"Office");
    File(office, u"WINWORD.EXE", 100);
    File(office, u"Setup.Exe", 200);
    File(office, u"plain.exe", 300);
    ScanDriveD();
    SetQuery(u"exe");
    Export(3, 0);
    std::vector<std::string> got;
    for (const StoredRow& r : Rows()) got.push_back(r.fileName + "|" + r.filePath);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"Setup.Exe|D:\\Office\\Setup.Exe", "WINWORD.EXE|D:\\Office\\WINWORD.EXE",
                                             "plain.exe|D:\\Office\\plain.exe"}));
}

TEST_F(CompanionExport, TextsOverTwoHundredFiftyNineBytesAreStoredEmpty) {
    const uint64_t root = MemoryVolume::RootReference();
    // 129 ideographs and ".txt" = 262 bytes; 127 and ".txt" = 258, but
    // 261 with "D:\" before it.
    const std::u16string longName = std::u16string(129, u'\u6587') + u".txt";
    const std::u16string fitting = std::u16string(127, u'\u6587') + u".txt";
    const uint64_t deep = volume->MakeDirectory(root, std::u16string(200, u'd'));
    File(root, longName, 1);
    File(root, fitting, 2);
    File(deep, u"short.txt", 3);  // its path is 3 + 201 + 9 bytes: fits
    const uint64_t deeper = volume->MakeDirectory(deep, std::u16string(60, u'e'));
    File(deeper, u"far.txt", 4);  // 274 bytes: no path
    ScanDriveD();
    SetQuery(u"txt");
    Export(5, 0);
    std::vector<std::pair<std::string, std::string>> got;
    for (const StoredRow& r : Rows()) {
        got.push_back({r.fileName, r.filePath});
        EXPECT_EQ(r.pathType, SQLITE_TEXT) << "empty, never NULL";
    }
    std::string fittingAnsi;
    for (int i = 0; i < 127; ++i) fittingAnsi += "\xce\xc4";
    fittingAnsi += ".txt";
    std::sort(got.begin(), got.end());
    std::vector<std::pair<std::string, std::string>> expected = {
        {"", ""},  // the name is too long, and so is its path
        {fittingAnsi, ""},
        {"short.txt", "D:\\" + std::string(200, 'd') + "\\short.txt"},
        {"far.txt", ""},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST_F(CompanionExport, AFileWithoutItsDirectoryIsPassedOver) {
    MakeNumberedFiles(3);
    ScanDriveD();
    // A file whose containing directory is gone: no volume, no path.
    std::u16string base = u"lost";
    std::vector<uint8_t> bytes(3 * base.size() + 1);
    const int n = EncodeCompactName(bytes.data(), base.data(), int(base.size()));
    std::u16string dat = u"dat";
    const int32_t id = ExtensionTable.FindOrAdd(dat.data(), 3);
    auto* orphan = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(n, 1, id)));
    InitFileWithParent(orphan, 99, nullptr, bytes.data(), n, false, 1, id);
    FileList.Lock();
    FileList.Insert(orphan, 0);
    FileList.Unlock();
    SetQuery(u"dat");
    Export(7, 0);
    EXPECT_EQ(FileResults.GetCount(), 4u);  // found by the search...
    EXPECT_EQ(Paths(), NumberedPaths(0, 3));  // ...but neither exported nor counted
    EXPECT_EQ(Counters(7), "3/3");
}

// --- the registry and the database ---------------------------------------------

TEST_F(CompanionExport, SearchKeyIsMadeUnderTheCompanionsKeyOnly) {
    MakeNumberedFiles(2);
    ScanDriveD();
    SetQuery(u"dat");

    ResetFakeRegistry();  // no Software\Brenvik: nothing at all
    Export(7, 0);
    EXPECT_FALSE(FakeRegistryKeyExists(u"Software\\Brenvik"));
    EXPECT_EQ(FakeRegistryValueCount(), 0u);
    EXPECT_TRUE(Rows().empty());

    AddFakeRegistryKey(u"Software\\Brenvik");  // the companion's key: Search is made below it
    Export(7, 0);
    EXPECT_EQ(Counters(7), "2/2");
    EXPECT_EQ(Rows().size(), 2u);

    Export(8, 0);  // "Search" is there now: only the request's subkey is new
    EXPECT_EQ(Counters(8), "2/2");
    EXPECT_EQ(Counters(7), "2/2");
}

TEST_F(CompanionExport, NothingIsWrittenWhenTheRequestKeyOrTheDatabaseFails) {
    MakeNumberedFiles(2);
    ScanDriveD();
    SetQuery(u"dat");

    DenyFakeRegistryKey(u"Software\\Brenvik\\Search\\7");
    Export(7, 0);
    EXPECT_EQ(FakeRegistryValueCount(), 0u);
    EXPECT_TRUE(Rows().empty());

    // The folder of the database is missing: no connection, no counters.
    ExportRequest request;
    request.requestNumber = 9;
    request.searchText = searchText;
    const ExportOutcome outcome = RunCompanionExport(request, folder + "/missing/Lf.db");
    EXPECT_FALSE(outcome.countersWritten);
    EXPECT_EQ(FakeRegistryValueCount(), 0u);
    EXPECT_TRUE(FakeRegistryKeyExists(u"Software\\Brenvik\\Search\\9"));
    EXPECT_FALSE(RunCompanionExport(request, "").countersWritten);  // no application-data folder
    EXPECT_EQ(FakeRegistryValueCount(), 0u);
}

TEST_F(CompanionExport, WithoutTableLfNoRowCountsAndBothCountersArePageTimes500) {
    MakeNumberedFiles(1234);
    ScanDriveD();
    SetQuery(u"dat");
    ExecOnce("DROP TABLE LF;");
    Export(7, 2);
    EXPECT_EQ(Counters(7), "1000/1000");
    // A database without the table the companion makes: the same.
    ExecOnce("CREATE TABLE Other (x);");
    Export(8, 0);
    EXPECT_EQ(Counters(8), "0/0");
}

TEST_F(CompanionExport, ACommitThatFailsLeavesCountersOfAnEmptyPage) {
    MakeNumberedFiles(20);
    ScanDriveD();
    SetQuery(u"dat");
    // Another connection reading the table keeps the commit from taking
    // its lock; the page is lost and the counters must not claim it.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM LF;", nullptr, nullptr, nullptr), SQLITE_OK);
    const ExportOutcome outcome = Export(7, 1);
    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Counters(7), "500/500");
    EXPECT_EQ(outcome.rows, 0u);

    Export(7, 0);  // and the next export, with nobody in the way, writes its page
    EXPECT_EQ(Rows().size(), 20u);
    EXPECT_EQ(Counters(7), "20/20");
}

TEST_F(CompanionExport, PagesTheCountersCannotStateAreRefusedWithNothingWritten) {
    MakeNumberedFiles(3);
    ScanDriveD();
    SetQuery(u"dat");
    for (int32_t page : {-1, -500, INT32_MIN, 8589934, INT32_MAX}) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(Export(7, page).pageRefused);
        EXPECT_FALSE(FakeRegistryKeyExists(u"Software\\Brenvik\\Search"));
        EXPECT_TRUE(Rows().empty());
    }
    // The last page whose counters fit: (8589933 + 1) * 500 <= 2^32 - 1.
    Export(7, 8589933);
    EXPECT_EQ(Counters(7), "4294966500/4294966500");
}

// --- the directory mode ----------------------------------------------------------

TEST_F(CompanionExport, DirectoryModeMatchesWholeExtensionWordsOfAnyLetterCase) {
    struct Case {
        const char16_t* name;
        const char16_t* text;
        bool matches;
    };
    const Case cases[] = {
        {u"song.mp3", u"mp3 wma", true},   {u"song.MP3", u"mp3 wma", true},   {u"SONG.Mp3", u"WMA MP3", true},
        {u"noext", u"mp3 wma", false},     {u"p3", u"mp3 wma", false},
        {u"x.p3", u"mp3 wma", false},      {u"x.mp", u"mp3", false},          // whole words, not pieces
        {u"a.b.wma", u"mp3 wma", true},    {u"a.wma.b", u"mp3 wma", false},  // the last dot counts
        {u"song.mp3 x", u"mp3", false},    {u"x.", u"mp3", false},           // no extension
        {u"anything", u"*", true},         {u"x.doc", u"**", true},          {u"x.doc", u"*.*", true},
        {u"x.doc", u"* ", true},           {u"x.doc", u"  *", true},         // only stars: every file
        {u"x.doc", u"*.mp3", false},       {u"x.mp3", u"*.mp3", true},       {u"x.mp3", u".MP3", true},
        {u"x.doc", u"mp3 *", false},       {u"x.doc", u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirectoryModeMatches(c.name, ParseCompanionText(c.text)), c.matches)
            << Utf16ToUtf8(c.name) << " / " << Utf16ToUtf8(c.text);
}

// Both modes read the text alike: the result mode's search gets the same
// extension words.
TEST_F(CompanionExport, ResultModeReadsTheTextAsTheDirectoryModeDoes) {
    const uint64_t root = MemoryVolume::RootReference();
    File(root, u"a.mp3", 1);
    File(root, u"b.MP3", 2);
    File(root, u"c.wma", 3);
    File(root, u"d.txt", 4);
    File(root, u"x.p3", 5);
    ScanDriveD();
    struct Case {
        const char16_t* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {u"MP3", {"a.mp3", "b.MP3"}},
        {u"*.mp3", {"a.mp3", "b.MP3"}},
        {u"*.mp3 .WMA mp3", {"a.mp3", "b.MP3", "c.wma"}},
        {u"*", {"a.mp3", "b.MP3", "c.wma", "d.txt", "x.p3"}},
        {u"**", {"a.mp3", "b.MP3", "c.wma", "d.txt", "x.p3"}},
        {u"*.*", {"a.mp3", "b.MP3", "c.wma", "d.txt", "x.p3"}},
        {u"mp", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        ExecOnce("DELETE FROM LF;");
        SetQuery(c.text);
        Export(4, 0);
        std::vector<std::string> names;
        for (const StoredRow& r : Rows()) names.push_back(r.fileName);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
    }
    EXPECT_EQ(ResultModeQuery(ParseCompanionText(u"*.mp3  MP3 .wma")), u"mp3 wma");
}

// Folder entries as FindFirstFileW gives them: the reparse tag (dwReserved0)
// tells a link to elsewhere from a folder that is only stored specially.
TEST_F(CompanionExport, OnlyLinksJunctionsAndMountPointsAreLeftUnwalked) {
    struct Case {
        const char* what;
        uint32_t attributes;
        uint32_t tag;
        bool isLink;
    };
    constexpr uint32_t dir = kFileAttributeDirectory, reparse = kFileAttributeDirectory | kFileAttributeReparsePoint;
    const Case cases[] = {
        {"a plain folder", dir, 0, false},
        {"a junction or volume mount point", reparse, kReparseTagMountPoint, true},
        {"a symbolic link", reparse, kReparseTagSymlink, true},
        {"Wine's link, without a tag", reparse, 0, true},
        {"an unknown name surrogate", reparse, 0xA0001234, true},
        {"a OneDrive placeholder folder (cloud files)", reparse, 0x9000001A, false},
        {"a deduplicated entry", reparse, 0x80000013, false},
        {"a tag without the reparse attribute", dir, kReparseTagSymlink, false},
    };
    for (const Case& c : cases) {
        DirectoryEntry entry;
        entry.name = u"2021";
        entry.attributes = c.attributes;
        entry.reparseTag = c.tag;
        EXPECT_EQ(IsLinkOrJunction(entry), c.isLink) << c.what;
    }
}

TEST_F(CompanionExport, DirectoryModeWalksDigitFoldersForRequestOneOnly) {
    MakeDir("");
    MakeDiskFile("top.mp3");
    MakeDiskFile("song.MP3");
    MakeDiskFile("x.p3");
    MakeDiskFile(".hidden.mp3");
    MakeDiskFile("it's; DROP TABLE LF.mp3");
    MakeDir(".git");
    MakeDiskFile(".git/in-git.mp3");
    for (const char* d : {"2021", "0815", "old", "2021/deeper", "2021/deeper/.cache"}) MakeDir(d);
    MakeDiskFile("2021/a.mp3");
    MakeDiskFile("0815/b.wma");
    MakeDiskFile("old/c.mp3");
    MakeDiskFile("2021/deeper/d.mp3");
    MakeDiskFile("2021/deeper/.cache/e.mp3");
    SetQuery(u"mp3 wma");

    Export(1, 0, Tree());
    std::vector<std::string> got = Paths();
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = {DiskPath("top.mp3"), DiskPath("song.MP3"), DiskPath("it's; DROP TABLE LF.mp3"),
                                         DiskPath("2021/a.mp3"), DiskPath("0815/b.wma"),
                                         DiskPath("2021/deeper/d.mp3")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Counters(1), "6/6");

    ExecOnce("DELETE FROM LF;");
    Export(2, 0, Tree());  // any other request: the top folder alone
    got = Paths();
    std::sort(got.begin(), got.end());
    expected = {DiskPath("top.mp3"), DiskPath("song.MP3"), DiskPath("it's; DROP TABLE LF.mp3")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Counters(2), "3/3");
}

TEST_F(CompanionExport, DirectoryPagesStopAtTheFivehundredthRow) {
    MakeDir("");
    for (int i = 0; i < 1234; ++i) MakeDiskFile("f" + std::to_string(i) + ".mp3");
    SetQuery(u"mp3");
    struct Case {
        int32_t page;
        size_t rows;
        const char* counters;
    };
    const Case cases[] = {
        {0, 500, "501/500"},  // a full page: more may follow
        {1, 500, "1001/1000"},
        {2, 234, "1234/1234"},
        {3, 0, "1500/1500"},
    };
    std::vector<std::string> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ExecOnce("DELETE FROM LF;");
        Export(7, c.page, Tree());
        const std::vector<std::string> paths = Paths();
        EXPECT_EQ(paths.size(), c.rows);
        EXPECT_EQ(Counters(7), c.counters);
        all.insert(all.end(), paths.begin(), paths.end());
    }
    // The pages together hold every file once (the listing order is the
    // same each time).
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), 1234u);
}

TEST_F(CompanionExport, DirectoryRowsHoldTheFullSizeAndTheEntrysTime) {
    MakeDir("");
    MakeDir("2024");
    const int64_t seconds = 1700000000;
    MakeDiskFile("2024/big.iso", 5ull << 30, seconds);  // sparse: 5 GiB without the disk space
    MakeDiskFile("2024/\xe6\x99\xb4\xe5\xa4\xa9.mp3", 12, seconds);  // 晴天.mp3
    MakeDiskFile("2024/\xed\x95\x9c.mp3", 13, seconds);                // 한.mp3
    SetQuery(u"iso mp3");
    Export(1, 0, Tree());
    std::vector<StoredRow> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    std::sort(rows.begin(), rows.end(), [](const StoredRow& a, const StoredRow& b) { return a.fileSize < b.fileSize; });
    EXPECT_EQ(rows[0].fileName, "\xc7\xe7\xcc\xec.mp3");  // 晴天 in code page 936
    EXPECT_EQ(rows[0].filePath, DiskPath("2024/") + "\xc7\xe7\xcc\xec.mp3");
    EXPECT_EQ(rows[1].fileName, "?.mp3");
    EXPECT_EQ(rows[2].fileName, "big.iso");
    EXPECT_EQ(rows[2].fileSize, 5368709120);
    for (const StoredRow& r : rows) {
        EXPECT_EQ(r.type, 1);
        EXPECT_EQ(r.addTime, int64_t(kFileTimeUnixEpoch + uint64_t(seconds) * kFileTimeSecond + 5));  // + 500 ns
    }
}

TEST_F(CompanionExport, DirectoryWalkNeverFollowsLinksAndSurvivesDeepPaths) {
    MakeDir("");
    MakeDir("2021");
    MakeDiskFile("2021/a.mp3");
    // Links back up the tree: followed, they would loop for ever.
    ASSERT_EQ(symlink("..", (folder + "/tree/2021/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (folder + "/tree/2021/self").c_str()), 0);
    ASSERT_EQ(symlink("2021", (folder + "/tree/2022").c_str()), 0);
    // A tree deeper than any fixed path buffer: 8 levels of 200 units.
    std::string deep = "2021";
    for (int level = 0; level < 8; ++level) {
        deep += "/" + std::string(200, char('a' + level));
        MakeDir(deep);
    }
    MakeDiskFile(deep + "/bottom.mp3", 77);
    SetQuery(u"mp3");
    Export(1, 0, Tree());
    std::vector<StoredRow> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    std::sort(rows.begin(), rows.end(), [](const StoredRow& a, const StoredRow& b) { return a.fileSize < b.fileSize; });
    EXPECT_EQ(rows[0].filePath, DiskPath("2021/a.mp3"));
    EXPECT_EQ(rows[1].fileName, "bottom.mp3");
    EXPECT_EQ(rows[1].filePath, "");  // over 259 bytes
    EXPECT_EQ(rows[1].fileSize, 77);
    EXPECT_EQ(Counters(1), "2/2");
}

// A loop that is no link: the tree mounted again inside itself (as a bind
// mount, which Wine shows as a plain folder). The walk knows the folder it
// is already inside. The mount lives in a mount namespace of a child
// process, so it vanishes with the child whatever happens.
TEST_F(CompanionExport, DirectoryWalkNeverEntersAFolderItIsAlreadyIn) {
    MakeDir("");
    MakeDir("2021");
    MakeDir("2021/loop");
    MakeDiskFile("top.mp3", 1);
    MakeDiskFile("2021/a.mp3", 2);
    SetQuery(u"mp3");
    const std::string tree = folder + "/tree";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(tree.c_str(), (tree + "/2021/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        alarm(60);  // a walk round the loop would never end
        _exit(static_cast<int>(Export(1, 0, Tree()).rows));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the walk did not end";
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here (needs root)";
    std::vector<std::string> got = Paths();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{DiskPath("2021/a.mp3"), DiskPath("top.mp3")}));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST_F(CompanionExport, ADirectoryThatCannotBeListedGivesAnEmptyPage) {
    SetQuery(u"mp3");
    Export(1, 2, Utf8ToUtf16(folder + "/no such folder"));
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Counters(1), "1000/1000");
}

}  // namespace
