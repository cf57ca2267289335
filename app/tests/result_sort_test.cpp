/*
 * Sorts shuffled result vectors by each column and compares the outcome with orders written out by
 * hand. The fixture builds a small volume and a details reader backed by a map; Fill loads the
 * records in a seeded random order, SortResults reorders folders and files separately and in
 * place, and Names turns the vectors into text for comparison. The extension table is global, so
 * SetUp resets it before any id is taken.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/common/result_sort.h"
#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "platform/text_encoding.h"
#include "search/result_vector.h"
#include "tests/support/pool_records.h"

namespace {


// Everything sits on volume 2, the one volume the fixture's reader answers for.
DirRecord* MakeDir(const std::u16string& name, const DirRecord* parent, uint32_t number) {
    return test_support::MakePoolDir(name, parent, number, 2);
}

FileRecord* MakeFile(const std::u16string& name, const DirRecord* parent, uint32_t number, int32_t extensionId) {
    return test_support::MakePoolFile(name, parent, number, extensionId);
}

// The plain description of a file from which SetUp makes both the record and the details its
// reader returns.
struct Object {
    std::u16string name;
    int parent;          // index into the folders, -1 for the root's own entry
    const char16_t* ext; // files: the extension, or null
    uint64_t size, created, modified, accessed;
    uint32_t attributes;
};

// A small volume: folders a root and three others; files with sizes and
// times chosen so that every column gives a different order, ties
// included (equal sizes, equal times, no extension).
class ResultSortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExtensionTable.ResetToBuiltIns();
        // Parents must exist before their children, and the position in this vector is what
        // Object::parent refers to: 0 is C:, 1 zeta, 2 Alpha, 3 文档.
        folders.push_back(MakeDir(u"C:", nullptr, kRootRecordNumber));
        folders.push_back(MakeDir(u"zeta", folders[0], 30));
        folders.push_back(MakeDir(u"Alpha", folders[0], 31));
        folders.push_back(MakeDir(u"\u6587\u6863", folders[2], 32));  // 文档, under Alpha
        // Folders: sizes never count; times and attributes do.
        folderInfo = {{0, 0, 0, 0, 0x16}, {0, 5, 9, 1, 0x10}, {0, 7, 2, 3, 0x12}, {0, 6, 6, 2, 0x10}};
        const Object files[] = {
            {u"report", 1, u"pdf", 1536, 10, 20, 30, 0x20},
            {u"Report", 2, u"docx", 1536, 11, 19, 30, 0x21},
            {u"notes", 3, u"txt", 12, 12, 18, 31, 0x20},
            {u"Makefile", 2, nullptr, 900, 10, 25, 29, 0x20},
            {u"\u62a5\u544a", 3, u"pdf", 0, 13, 17, 28, 0x01},  // 报告
            {u"a", 1, u"txt", 7000, 9, 26, 32, 0x20},
            {u"gone", 2, u"log", 50, 14, 16, 27, 0x20},  // its details are not to be had
        };
        // Files get record numbers from 100 up, clear of the folders' numbers, because both kinds
        // share one details map.
        for (uint32_t i = 0; i < std::size(files); ++i) {
            const Object& o = files[i];
            int32_t id = -1;
            if (o.ext) {
                std::u16string e = o.ext;
                id = ExtensionTable.FindOrAdd(e.data(), static_cast<int>(e.size()));
            }
            FileRecord* f = MakeFile(o.name, folders[o.parent], 100 + i, id);
            fileRecords.push_back(f);
            // Leaving this file out of the map makes the reader fail for it, which is how a record
            // without details is produced.
            if (o.name != u"gone") info[100 + i] = {o.size, o.created, o.modified, o.accessed, o.attributes};
        }
        for (uint32_t i = 0; i < folders.size(); ++i) {
            const uint32_t number = folders[i]->RecordNumber();
            const auto& fi = folderInfo[i];
            // The columns of folderInfo are size, created, modified, accessed and attributes. The
            // size is stored as 0 whatever the first column says.
            info[number] = {0, fi[1], fi[2], fi[3], static_cast<uint32_t>(fi[4])};
        }
        reader = [this](int volume, uint32_t record, bool wantSize, FileDetails& out) {
            auto it = info.find(record);
            // Uses find rather than indexing, so asking for an unknown record doesn't add an entry
            // that would later look like real details.
            if (volume != 2 || it == info.end()) return false;
            out.size = it->second.size;
            out.creationTime = it->second.created;
            out.lastWriteTime = it->second.modified;
            out.lastAccessTime = it->second.accessed;
            out.attributes = it->second.attributes;
            out.hasSize = wantSize;
            out.hasTimes = out.hasAttributes = true;
            return true;
        };
    }

    // Shuffles copies, so the fixture's own vectors keep their order and their indexes stay valid.
    // A fixed seed makes a failing order repeatable.
    void Fill(COutVector& dirs, COutVector& files, unsigned seed) {
        std::vector<DirRecord*> d(folders.begin(), folders.end());
        std::vector<FileRecord*> f(fileRecords.begin(), fileRecords.end());
        std::mt19937 random(seed);
        std::shuffle(d.begin(), d.end(), random);
        std::shuffle(f.begin(), f.end(), random);
        // Rewound first, so that repeated fills don't pile up on the records of the previous
        // round.
        dirs.Rewind();
        files.Rewind();
        for (auto* r : d) dirs.Add(r);
        for (auto* r : f) files.Add(r);
    }

    // Gives each record as UTF-8 text, so it can be compared with plain literals and read in a
    // failure message. Files get a dot and their extension; folders only their name.
    static std::vector<std::string> Names(const COutVector& v, bool folders) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < v.GetCount(); ++i) {
            std::u16string name(kDecodeBufferUnits * 3, u'\0');
            int n;
            if (folders) {
                const auto* r = static_cast<const DirRecord*>(v.GetAt(i));
                n = DecodeCompactName(name.data(), r->NameBytes(), r->NameLength());
            } else {
                const auto* r = static_cast<const FileRecord*>(v.GetAt(i));
                n = DecodeCompactName(name.data(), r->NameBytes(), r->NameLength());
                // The buffer must shrink to the decoded length before the extension is appended,
                // or the text would land after the padding nulls.
                name.resize(n);
                if (r->ExtensionId() >= 0) name += u"." + std::u16string(ExtensionTable.TextOf(r->ExtensionId()));
                n = static_cast<int>(name.size());
            }
            name.resize(n);
            out.push_back(Utf16ToUtf8(name));
        }
        return out;
    }

    struct Info {
        uint64_t size, created, modified, accessed;
        uint32_t attributes;
    };
    std::vector<DirRecord*> folders;
    // One row for each entry of folders, in the same order.
    std::vector<std::vector<uint64_t>> folderInfo;
    std::vector<FileRecord*> fileRecords;
    std::map<uint32_t, Info> info;
    SortDetailsReader reader;
};

using Order = std::vector<std::string>;

// Expected orders for one column and direction. Folders and files have separate lists because the
// vectors are never merged.
struct SortCase {
    int column;
    bool descending;
    Order folders;
    Order files;
};

TEST_F(ResultSortTest, EveryColumnSortsEachVectorWithNameOrderOnTies) {
    // Descending is the exact reverse of ascending, ties included: Report.docx and report.pdf both
    // have 1536 bytes and swap places between the two size cases. For the same reason folders,
    // whose sizes don't count, come out in reversed name order when size descends. In the created
    // case Makefile and report.pdf both have 10, so the name decides. In the attributes case
    // gone.log counts as 0, 报告.pdf has 0x01, four files tie at 0x20 and Report.docx ends with
    // 0x21.
    const SortCase cases[] = {
        {kColumnName, false, {"Alpha", "C:", "zeta", "文档"}, {"a.txt", "gone.log", "Makefile", "notes.txt", "Report.docx", "report.pdf", "报告.pdf"}},
        {kColumnName, true, {"文档", "zeta", "C:", "Alpha"}, {"报告.pdf", "report.pdf", "Report.docx", "notes.txt", "Makefile", "gone.log", "a.txt"}},
        // Folders have no extension: name order. Files without one first.
        {kColumnExtension, false, {"Alpha", "C:", "zeta", "文档"}, {"Makefile", "Report.docx", "gone.log", "report.pdf", "报告.pdf", "a.txt", "notes.txt"}},
        // Paths: C:\ (the root has none) < C:\Alpha\ < C:\Alpha\文档\ < C:\zeta\.
        {kColumnDirectory, false, {"C:", "Alpha", "zeta", "文档"}, {"gone.log", "Makefile", "Report.docx", "notes.txt", "报告.pdf", "a.txt", "report.pdf"}},
        // Equal sizes keep name order; a record without details sorts as 0.
        {kColumnSize, false, {"Alpha", "C:", "zeta", "文档"}, {"gone.log", "报告.pdf", "notes.txt", "Makefile", "Report.docx", "report.pdf", "a.txt"}},
        {kColumnSize, true, {"文档", "zeta", "C:", "Alpha"}, {"a.txt", "report.pdf", "Report.docx", "Makefile", "notes.txt", "报告.pdf", "gone.log"}},
        {kColumnCreated, false, {"C:", "zeta", "文档", "Alpha"}, {"gone.log", "a.txt", "Makefile", "report.pdf", "Report.docx", "notes.txt", "报告.pdf"}},
        {kColumnModified, true, {"zeta", "文档", "Alpha", "C:"}, {"a.txt", "Makefile", "report.pdf", "Report.docx", "notes.txt", "报告.pdf", "gone.log"}},
        {kColumnAccessed, false, {"C:", "zeta", "文档", "Alpha"}, {"gone.log", "报告.pdf", "Makefile", "Report.docx", "report.pdf", "notes.txt", "a.txt"}},
        {kColumnAttributes, false, {"zeta", "文档", "Alpha", "C:"}, {"gone.log", "报告.pdf", "a.txt", "Makefile", "notes.txt", "report.pdf", "Report.docx"}},
    };
    COutVector dirs, files;
    for (const SortCase& c : cases) {
        // Three different starting orders, so a tie that merely kept its incoming order would not
        // match every time.
        for (unsigned seed : {1u, 2u, 3u}) {  // whatever order the vectors had
            Fill(dirs, files, seed);
            SortResults(dirs, files, ResultSort{c.column, c.descending}, reader);
            EXPECT_EQ(Names(dirs, true), c.folders) << "column " << c.column << (c.descending ? " down" : " up");
            EXPECT_EQ(Names(files, false), c.files) << "column " << c.column << (c.descending ? " down" : " up");
        }
    }
}

TEST_F(ResultSortTest, NameSortGivesBackTheSearchOrder) {
    // The search walks the lists in name order: sorting by name ascending
    // after any other sort restores exactly that order.
    COutVector dirs, files;
    Fill(dirs, files, 7);
    // Moves the records away from name order first, so the next sort can't pass by leaving them
    // where they are.
    SortResults(dirs, files, ResultSort{kColumnSize, true}, reader);
    // A default ResultSort means name ascending.
    SortResults(dirs, files, ResultSort{}, reader);
    std::vector<FileRecord*> expected(fileRecords);
    // The reference order comes from the record sort itself rather than from a handwritten list.
    SortRecordPointers(expected.data(), expected.size());
    // Stops here on a mismatch, since the loop below indexes expected by the vector's count.
    ASSERT_EQ(files.GetCount(), expected.size());
    // Compares the pointers themselves, which is stricter than comparing names.
    for (uint32_t i = 0; i < files.GetCount(); ++i) EXPECT_EQ(files.GetAt(i), expected[i]) << i;
}

TEST_F(ResultSortTest, ProgressCountsUpToTheTotalAndEmptyVectorsAreFine) {
    COutVector dirs, files;
    std::vector<uint32_t> seen;
    SortResults(dirs, files, ResultSort{kColumnSize, false}, reader,
                [&](uint32_t done, uint32_t total) { seen.push_back(done == total ? 1 : 0); });
    // One entry of 1 means that progress was reported exactly once, with done equal to total, even
    // though there was nothing to sort.
    EXPECT_EQ(seen, std::vector<uint32_t>{1});
    EXPECT_EQ(files.GetCount(), 0u);
    // Without a details reader the detail columns keep name order.
    Fill(dirs, files, 4);
    // With no reader every record has the same missing time, so the name tie-break decides the
    // whole order.
    SortResults(dirs, files, ResultSort{kColumnModified, false}, nullptr);
    EXPECT_EQ(Names(files, false),
              (Order{"a.txt", "gone.log", "Makefile", "notes.txt", "Report.docx", "report.pdf", "报告.pdf"}));
}

}  // namespace
