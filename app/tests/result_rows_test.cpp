/*
 * Turns rows of the global result vectors into cell text and checks each column. A test calls
 * LoadRow to fill a RowCache, which asks the installed details reader for times, size and
 * attributes, and then reads columns back out of the cache through Cell. The fixture's reader
 * answers from fixed values by record number and logs each request, so tests can also prove when
 * no read took place. The result vectors, extension table and reader are shared by the whole
 * process, so SetUp must rebuild them before every test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/common/result_rows.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "platform/local_time.h"
#include "search/result_vector.h"
#include "tests/support/pool_records.h"

namespace {


// The volume defaults to 2, so a details request that arrives with volume 2 must have taken it
// from the directory record.
DirRecord* MakeDir(const std::u16string& name, const DirRecord* parent, uint32_t number, int volume = 2) {
    return test_support::MakePoolDir(name, parent, number, volume);
}

// The name excludes the extension, which travels as an ExtensionTable id, or -1 for none. No
// volume is given here: a file's volume is found through its parent.
FileRecord* MakeFile(const std::u16string& name, const DirRecord* parent, uint32_t number, int32_t extensionId) {
    return test_support::MakePoolFile(name, parent, number, extensionId);
}

// The buffer starts zeroed, so a column that writes nothing reads back as an empty string. Its
// size lets a directory path come back whole rather than cut.
std::u16string Cell(const RowCache& cache, int column) {
    std::vector<char16_t> out(kRowPathUnits);
    RowCellText(cache, column, out.data(), kRowPathUnits);
    return out.data();
}

// Noon UTC of 2 March 2001, 2002 and 2003: the same local day everywhere.
constexpr uint64_t kCreated = 126280080000000000, kModified = 126595440000000000, kAccessed = 126910800000000000;

// The text a time cell holds: the local time of that date's own rules.
std::u16string LocalText(uint64_t fileTime) {
    LocalTime t;
    // A time that can't be converted is expected to give an empty cell.
    if (!FileTimeToLocal(fileTime, t)) return u"";
    char16_t out[kCellTextUnits];
    FormatTimeText(out, kCellTextUnits, CalendarTime{t.year, t.month, t.day, t.hour, t.minute});
    return out;
}

// One request as the reader received it, kept so tests can check both the arguments and the number
// of reads.
struct DetailsCall {
    int volume;
    uint32_t record;
    bool wantSize;
};

class ResultRows : public ::testing::Test {
protected:
    void SetUp() override {
        DirResults.Rewind();
        FileResults.Rewind();
        ExtensionTable.ResetToBuiltIns();
        std::u16string pdf = u"pdf";
        // The id must be looked up after the reset, since the table has just been refilled.
        pdfId = ExtensionTable.FindOrAdd(pdf.data(), 3);
        root = MakeDir(u"C:", nullptr, kRootRecordNumber);
        docs = MakeDir(u"\u6587\u6863", root, 40);  // 文档
        DirResults.Add(root);
        DirResults.Add(docs);
        report = MakeFile(u"report.final", docs, 41, pdfId);
        bare = MakeFile(u"Makefile", docs, 42, -1);
        orphan = MakeFile(u"lost", nullptr, 43, -1);
        FileResults.Add(report);
        FileResults.Add(bare);
        FileResults.Add(orphan);
        // The lambda captures the fixture, so it must not stay installed after the test ends;
        // TearDown replaces it with null.
        SetRowDetailsReader([this](int volume, uint32_t record, bool wantSize, FileDetails& out,
                                   StoredNameLookup* name) {
            // Logged before any early return, so a failed read still counts as a call.
            calls.push_back({volume, record, wantSize});
            if (record == 42) return false;  // deleted since the search
            // A stored name is offered only when it has the indexed length, extension and dot
            // included: "Report.Final.PDF" and "report.final.pdf" are both 16 units.
            if (name && record == 41 && !storedName.empty() && int(storedName.size()) == name->indexedLength) {
                std::copy(storedName.begin(), storedName.end(), name->stored);
                name->found = true;
            }
            out.creationTime = kCreated;
            out.lastWriteTime = kModified;
            out.lastAccessTime = kAccessed;
            // 1536 bytes is 1.5 times 1024, hence the "1.50 KB" expected in the size cell.
            out.size = record == 41 ? 1536 : 0;
            // 0x12 is the directory bit 0x10 plus the hidden bit 0x02; 0x20 is the archive bit
            // alone, which the attributes cell shows as a normal file.
            out.attributes = record == 40 ? 0x12 : 0x20;
            out.hasTimes = out.hasAttributes = true;
            out.hasSize = wantSize;
            return true;
        });
    }
    void TearDown() override {
        SetRowDetailsReader(nullptr);
        DirResults.Rewind();
        FileResults.Rewind();
    }

    int32_t pdfId = -1;
    DirRecord* root = nullptr;
    DirRecord* docs = nullptr;
    FileRecord* report = nullptr;
    FileRecord* bare = nullptr;
    FileRecord* orphan = nullptr;
    std::vector<DetailsCall> calls;
    std::u16string storedName;  // record 41's name as its record stores it ("": none found)
    RowCache cache;
};

TEST_F(ResultRows, FoldersFirstThenFilesWithEveryColumn) {
    EXPECT_EQ(ResultRowCount(), 5u);

    LoadRow(cache, 1, 7);
    EXPECT_EQ(cache.kind, RowKind::Folder);
    EXPECT_EQ(cache.generation, 7u);
    EXPECT_EQ(Cell(cache, kColumnName), u"\u6587\u6863");
    EXPECT_EQ(Cell(cache, kColumnExtension), u"");
    EXPECT_EQ(Cell(cache, kColumnDirectory), u"C:\\");
    EXPECT_EQ(Cell(cache, kColumnModified), LocalText(kModified));
    // A prefix check with the date written out, so the cell is not judged only by LocalText, which
    // shares the program's own conversion and formatting.
    EXPECT_EQ(Cell(cache, kColumnModified).rfind(u"2002年3月2日 ", 0), 0u);
    EXPECT_EQ(Cell(cache, kColumnAttributes), u"[隐藏]文件夹");
    char16_t untouched[4] = u"xyz";
    EXPECT_FALSE(RowCellText(cache, kColumnSize, untouched, 4));  // folders leave the size alone
    // Several cells were read since LoadRow, yet there is one request: cells come from the cache
    // and don't read again.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].volume, 2);
    EXPECT_EQ(calls[0].record, 40u);
    EXPECT_FALSE(calls[0].wantSize);

    LoadRow(cache, 2, 7);
    EXPECT_EQ(cache.kind, RowKind::File);
    EXPECT_EQ(Cell(cache, kColumnName), u"report.final");  // the text after the last dot is the extension
    EXPECT_EQ(Cell(cache, kColumnExtension), u"pdf");
    EXPECT_EQ(std::u16string(cache.name), u"report.final.pdf");
    EXPECT_EQ(Cell(cache, kColumnDirectory), u"C:\\\u6587\u6863\\");
    EXPECT_EQ(Cell(cache, kColumnSize), u"1.50 KB");
    EXPECT_EQ(Cell(cache, kColumnCreated), LocalText(kCreated));
    EXPECT_EQ(Cell(cache, kColumnCreated).rfind(u"2001年3月2日 ", 0), 0u);
    EXPECT_EQ(Cell(cache, kColumnAccessed), LocalText(kAccessed));
    EXPECT_EQ(Cell(cache, kColumnAccessed).rfind(u"2003年3月2日 ", 0), 0u);
    EXPECT_EQ(Cell(cache, kColumnAttributes), u"[普通]文件");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].volume, 2);  // the file's volume comes from its directory
    EXPECT_TRUE(calls[1].wantSize);
}

TEST_F(ResultRows, AVolumeRootHasNoContainingDirectory) {
    LoadRow(cache, 0, 1);
    EXPECT_EQ(Cell(cache, kColumnName), u"C:");
    EXPECT_EQ(cache.pathLength, 0);
    EXPECT_EQ(Cell(cache, kColumnDirectory), u"");
}

TEST_F(ResultRows, GoneDetailsGiveEmptyCellsNotThePreviousRows) {
    LoadRow(cache, 2, 1);
    // Proves the cache really held row 2's details; without that, the empty cells below would show
    // nothing about leftovers.
    ASSERT_EQ(Cell(cache, kColumnSize), u"1.50 KB");
    LoadRow(cache, 3, 1);  // record 42 reads as gone
    EXPECT_EQ(Cell(cache, kColumnName), u"Makefile");
    EXPECT_EQ(Cell(cache, kColumnExtension), u"");
    for (int column : {kColumnSize, kColumnCreated, kColumnModified, kColumnAccessed, kColumnAttributes})
        EXPECT_EQ(Cell(cache, column), u"") << column;
}

TEST_F(ResultRows, AFileWithoutParentIsShownWithoutReadingDetails) {
    LoadRow(cache, 4, 1);
    EXPECT_EQ(cache.kind, RowKind::File);
    EXPECT_EQ(Cell(cache, kColumnName), u"lost");
    EXPECT_EQ(Cell(cache, kColumnDirectory), u"");
    EXPECT_EQ(Cell(cache, kColumnAttributes), u"");
    // The volume to ask comes from the parent directory, so without one no request can be made.
    EXPECT_TRUE(calls.empty());
}

TEST_F(ResultRows, RowsPastTheVectorsAreEmpty) {
    // With two folders and three files, 5 is the first row past the end; 0xFFFFFFFE checks that a
    // huge row number doesn't wrap back into range.
    for (uint32_t row : {5u, 6u, 0xFFFFFFFEu}) {
        LoadRow(cache, row, 1);
        EXPECT_EQ(cache.kind, RowKind::None);
        for (int column = 0; column < kResultColumnCount; ++column) EXPECT_EQ(Cell(cache, column), u"");
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(ResultRows, LongPathsAreWholeAndCellsAreCutToTheListBuffer) {
    // 60 levels of 200-unit names: a path of about 12,000 units.
    const DirRecord* parent = root;
    std::u16string expected = u"C:\\";
    for (int level = 0; level < 60; ++level) {
        // The letter changes with the level, so a skipped or swapped level would alter the text.
        // The whole path is 3 + 60 * 201 = 12,063 units.
        const std::u16string name(200, static_cast<char16_t>(u'a' + level % 26));
        parent = MakeDir(name, parent, 100 + static_cast<uint32_t>(level));
        expected += name + u"\\";
    }
    FileRecord* deep = MakeFile(u"deep", parent, 500, pdfId);
    FileResults.Add(deep);
    LoadRow(cache, 5, 1);
    EXPECT_EQ(cache.pathLength, static_cast<int>(expected.size()));
    EXPECT_TRUE(Cell(cache, kColumnDirectory) == expected);  // too long to print
    // The list's own buffer (cchTextMax, 260 in practice) is never overrun.
    std::vector<char16_t> small(261, u'#');
    // Room for 260 units means 259 characters and a terminator. The extra element at index 260 is
    // a guard that must keep its '#'.
    RowCellText(cache, kColumnDirectory, small.data(), 260);
    EXPECT_TRUE(std::u16string(small.data()) == expected.substr(0, 259));
    EXPECT_EQ(small[260], u'#');
}

TEST_F(ResultRows, AFileRowShowsItsNameAsItsRecordStoresIt) {
    struct Case {
        const char16_t* stored;
        const char16_t *name, *extension, *whole;
    };
    const Case cases[] = {
        {u"Report.Final.PDF", u"Report.Final", u"PDF", u"Report.Final.PDF"},
        {u"", u"report.final", u"pdf", u"report.final.pdf"},  // no stored name found: the index's text
    };
    for (const Case& c : cases) {
        // Narrowing unit by unit is enough for the trace because these names are ASCII.
        SCOPED_TRACE(std::string(c.whole, c.whole + std::char_traits<char16_t>::length(c.whole)));
        storedName = c.stored;
        LoadRow(cache, 2, 1);
        EXPECT_EQ(Cell(cache, kColumnName), c.name);
        EXPECT_EQ(Cell(cache, kColumnExtension), c.extension);
        EXPECT_EQ(std::u16string(cache.name), c.whole);
        EXPECT_EQ(Cell(cache, kColumnSize), u"1.50 KB");
    }
    storedName = u"Report.Final.PDF";
    // The stored name is set, but this call doesn't ask the reader, so the lower-case index text
    // is what remains.
    LoadRowNames(cache, 2);  // no record read: the index's text
    EXPECT_EQ(std::u16string(cache.name), u"report.final.pdf");
}

// Each time by the rules of its own date, not today's offset: in Berlin a
// summer time keeps its summer hour whatever the season now.
TEST_F(ResultRows, TimesAreLocalByTheRulesOfTheirOwnDate) {
#ifdef _WIN32
    GTEST_SKIP() << "the zone comes from the system here (the window's end-to-end test sets it)";
#else
    const char* before = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; afterwards the pointer serves
    // only to tell unset from set.
    const std::string saved = before ? before : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    struct Case {
        uint64_t fileTime;
        const char16_t* text;
    };
    const Case cases[] = {
        {133642602000000000, u"2024年7月1日 0时30分"},   // 2024-06-30 22:30 UTC, summer: +2
        {133497936000000000, u"2024年1月15日 13时0分"},  // 2024-01-15 12:00 UTC, winter: +1
        {133563203400000000, u"2024年3月31日 1时59分"},  // the last minute before the change
        {133563204000000000, u"2024年3月31日 3时0分"},   // its first minute after
    };
    for (const Case& c : cases) {
        // Replaces the fixture's reader. It holds a reference to the current case, so it is used
        // only within this iteration.
        SetRowDetailsReader([&c](int, uint32_t, bool, FileDetails& out, StoredNameLookup*) {
            out.creationTime = out.lastWriteTime = out.lastAccessTime = c.fileTime;
            out.hasTimes = true;
            return true;
        });
        LoadRow(cache, 2, 1);
        for (int column : {kColumnCreated, kColumnModified, kColumnAccessed})
            EXPECT_TRUE(Cell(cache, column) == c.text) << column << " " << c.fileTime;
    }
    // A variable that was unset is removed again rather than set to an empty string, which would
    // be a different state for later tests.
    if (before) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
#endif
}

TEST_F(ResultRows, NamesOnlyReadNoDetails) {
    LoadRowNames(cache, 2);
    EXPECT_EQ(std::u16string(cache.name), u"report.final.pdf");
    EXPECT_FALSE(cache.hasDetails);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
