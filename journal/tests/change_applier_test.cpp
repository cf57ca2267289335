// ApplyUsnRecord on an index scanned from an in-memory volume: every row of
// the dispatch, the extension split, directory renames and moves with what
// lies under them, parents that are not indexed, idempotent additions, and
// the refresh of the shown results.
#include <gtest/gtest.h>

#include <set>

#include "journal/tests/journal_fixture.h"

namespace {

using namespace journal_test;

// Feeds hand-made journal records to ApplyUsnRecord and checks what they leave in the index. The
// fixture builds a small volume in memory, scans it, and keeps the references of its objects so
// that tests can name them in records. Apply sends one record and Diff compares the path sets
// around a group of them; other tests read FileList, DirKeyMap and the pending old directory
// records directly. The index is global state shared by the tests, so it is reset before and after
// each one. Order matters throughout: a rename is an old-name record followed by a new-name record
// with close.
constexpr int kC = 2;
constexpr uint32_t kDir = kFileAttributeDirectory;
constexpr uint32_t kFile = kFileAttributeArchive;
constexpr uint32_t kCreate = kUsnReasonFileCreate;
constexpr uint32_t kDelete = kUsnReasonFileDelete;
constexpr uint32_t kOld = kUsnReasonRenameOldName;
constexpr uint32_t kNew = kUsnReasonRenameNewName;
constexpr uint32_t kClose = kUsnReasonClose;

class ChangeApplier : public ::testing::Test {
protected:
    // The objects must exist before ScanVolumes, or the index would not hold them. DispatchTable
    // calls this again for every row, so it has to give a full rebuild from any earlier state.
    void SetUp() override {
        ResetEverything();
        volume = std::make_shared<MemoryVolume>();
        const uint64_t root = MemoryVolume::RootReference();
        docs = volume->MakeDirectory(root, u"Docs");
        report = volume->MakeFile(docs, u"report.doc");
        photos = volume->MakeDirectory(root, u"Photos");
        trip = volume->MakeDirectory(photos, u"Trip");
        picture = volume->MakeFile(trip, u"a.jpg");
        Mount('C', volume);
        ScanVolumes();
    }
    void TearDown() override { ResetEverything(); }

    // shown: the window's query that a matching change asks for a refresh.
    static void Apply(uint32_t attributes, uint32_t reason, uint64_t number, uint64_t parent, const u16string& name,
                      ShownQuery* shown = nullptr) {
        // The slot is fixed to C:, counting letters from A = 0, so C is 2 and D is 3. The name
        // goes as pointer and length in UTF-16 units, and both references go uncut.
        ApplyUsnRecord(kC, attributes, reason, number, parent, name.data(), int(name.size()), shown);
    }

    // What a call changed: paths that came and paths that went.
    struct Change {
        std::set<std::string> added, removed;
    };
    template <typename F>
    static Change Diff(F f) {
        // set_difference needs both path collections sorted. A renamed object shows up twice in
        // the result, its new path in added and its old one in removed; a call that changes no
        // path leaves both sets empty.
        const auto before = AllPaths();
        f();
        const auto after = AllPaths();
        Change c;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::inserter(c.added, c.added.end()));
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                            std::inserter(c.removed, c.removed.end()));
        return c;
    }

    // Held by the fixture so that a test can reset the index and mount the same volume again, as
    // the two-volume test does.
    std::shared_ptr<MemoryVolume> volume;
    // Full 64-bit references as MemoryVolume returned them. Number() gives the 32-bit record
    // number that index records and directory keys are compared with.
    uint64_t docs = 0, report = 0, photos = 0, trip = 0, picture = 0;
};

TEST_F(ChangeApplier, DispatchTable) {
    const uint64_t root = MemoryVolume::RootReference();
    struct Row {
        // A leading 1 to 4 marks a row that changes the index: creation, new name, old name,
        // deletion. Rows without a digit expect no change.
        const char* what;
        uint32_t attributes, reason;
        // Kept at 64 bits so that a row can carry a number that is too large. Exactly 1 << 27 =
        // 134217728 is already refused, both as the record's number and as its parent's.
        uint64_t number, parent;
        u16string name;
        // For a directory that goes, just its own path is listed: removing Trip does not remove
        // C:\Photos\Trip\a.jpg, because the file's record stays and still reaches its old parent.
        std::set<std::string> added, removed;
    };
    // Record 100 is an object the index does not hold yet.
    const Row rows[] = {
        {"1 dir: create+close adds", kDir, kCreate | kClose, 100, docs, u"New", {"C:\\Docs\\New\\"}, {}},
        {"1 file: create+close adds", kFile, kCreate | kClose, 100, docs, u"n.txt", {"C:\\Docs\\n.txt"}, {}},
        {"1 with data reasons", kFile, kCreate | kUsnReasonDataExtend | kClose, 100, root, u"x", {"C:\\x"}, {}},
        {"2 file: new name+close adds", kFile, kNew | kClose, 100, docs, u"m.txt", {"C:\\Docs\\m.txt"}, {}},
        {"2 dir: new name+close brings it in", kDir, kNew | kClose, 100, root, u"In", {"C:\\In\\"}, {}},
        {"3 file: old name removes", kFile, kOld, report, docs, u"report.doc", {}, {"C:\\Docs\\report.doc"}},
        {"3 dir: old name takes it out", kDir, kOld, trip, photos, u"Trip", {}, {"C:\\Photos\\Trip\\"}},
        {"4 file: delete+close removes", kFile, kDelete | kClose, report, docs, u"report.doc", {},
         {"C:\\Docs\\report.doc"}},
        {"4 dir: delete+close removes", kDir, kDelete | kClose, trip, photos, u"Trip", {}, {"C:\\Photos\\Trip\\"}},
        {"create without close", kFile, kCreate, 100, docs, u"n.txt", {}, {}},
        {"new name without close", kFile, kNew, report, docs, u"r.doc", {}, {}},
        {"old name of a created object", kFile, kOld | kCreate, 100, docs, u"tmp", {}, {}},
        {"delete without close", kFile, kDelete, report, docs, u"report.doc", {}, {}},
        {"delete of a created object", kFile, kDelete | kCreate | kClose, report, docs, u"report.doc", {}, {}},
        {"close only", kFile, kClose, report, docs, u"report.doc", {}, {}},
        {"data change and close", kFile, kUsnReasonDataExtend | kClose, report, docs, u"report.doc", {}, {}},
        {"created and deleted before its close", kFile, kCreate | kDelete | kClose, 100, docs, u"gone.txt", {}, {}},
        {"created, renamed, deleted", kDir, kCreate | kNew | kDelete | kClose, 100, docs, u"gone", {}, {}},
        {"renamed and deleted before its close", kFile, kNew | kDelete | kClose, report, docs, u"other.doc", {}, {}},
        {"parent not indexed", kFile, kCreate | kClose, 100, 90, u"orphan.txt", {}, {}},
        {"dir whose parent is not indexed", kDir, kCreate | kClose, 100, 90, u"Orphan", {}, {}},
        {"record number of 2^27", kFile, kCreate | kClose, uint64_t(1) << 27, docs, u"big.txt", {}, {}},
        {"parent number of 2^27", kFile, kCreate | kClose, 100, (uint64_t(1) << 27) | 64, u"p.txt", {}, {}},
        // Bits 32..47 belong to the record number too: cut to 32 bits these
        // would name record 100, Docs and report.doc.
        {"record number above 2^32", kFile, kCreate | kClose, (uint64_t(1) << 32) | 100, docs, u"far.txt", {}, {}},
        {"parent number above 2^32", kFile, kCreate | kClose, 100, docs | (uint64_t(1) << 40), u"q.txt", {}, {}},
        {"deletion of a number above 2^32", kFile, kDelete | kClose, report | (uint64_t(1) << 36), docs,
         u"report.doc", {}, {}},
        {"empty name", kFile, kCreate | kClose, 100, docs, u"", {}, {}},
        {"name of 256 units", kFile, kCreate | kClose, 100, docs, u16string(256, u'a'), {}, {}},
        {"removal of an unknown name", kFile, kDelete | kClose, 100, docs, u"never.doc", {}, {}},
        {"removal with an unknown extension", kFile, kDelete | kClose, report, docs, u"report.zzz", {}, {}},
        {"removal of the right name with another number", kFile, kDelete | kClose, 101, docs, u"report.doc", {}, {}},
    };
    for (const Row& row : rows) {
        // A fresh index for each row, so that a removal in one cannot affect the next. The table
        // copied docs, report and trip before this loop; it relies on the rebuilt volume handing
        // out the same references, which it does because the objects are made in the same order.
        SetUp();
        const Change c = Diff([&] { Apply(row.attributes, row.reason, row.number, row.parent, row.name); });
        EXPECT_EQ(c.added, row.added) << row.what;
        EXPECT_EQ(c.removed, row.removed) << row.what;
        TearDown();
    }
}

// The last dot splits the name, so archive.tar.gz gives archive.tar and gz. There is no split at a
// leading dot or when the part after the dot holds a space. A trailing dot does split: "name." has
// an extension whose text is empty, which differs from having none (id -1).
TEST_F(ChangeApplier, ExtensionSplitRule) {
    struct Row {
        u16string name;
        u16string base;
        int32_t extensionOrMinusOne;  // 1: an extension is expected
        u16string extension;
    };
    const Row rows[] = {
        {u"report.doc", u"report", 1, u"doc"},     {u".profile", u".profile", -1, u""},
        {u"a.b c", u"a.b c", -1, u""},             {u"archive.tar.gz", u"archive.tar", 1, u"gz"},
        {u"name.", u"name", 1, u""},               {u"UPPER.TXT", u"UPPER", 1, u"txt"},
        {u"noextension", u"noextension", -1, u""}, {u"文档.文本", u"文档", 1, u"文本"},
    };
    // Each row gets its own number, starting above those of the scanned objects, because the
    // record is looked up below by number and not by name.
    uint32_t number = 200;
    for (const Row& row : rows) {
        Apply(kFile, kCreate | kClose, number, photos, row.name);
        bool found = false;
        for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
            for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
                // Slots run from begin up to, but not including, end in each block. The whole list
                // is walked, so the check does not depend on where the new record was sorted in.
                const FileRecord* f = FileAt(FileList.BlockAt(b), s);
                if (f->RecordNumber() != number) continue;
                found = true;
                EXPECT_EQ(Decode(f->NameBytes(), f->NameLength()), row.base) << Utf16ToUtf8(row.name);
                if (row.extensionOrMinusOne < 0) {
                    EXPECT_EQ(f->ExtensionId(), -1) << Utf16ToUtf8(row.name);
                } else {
                    // Asserted rather than expected, since the next line uses the id to look up
                    // the text and must not do so with -1.
                    ASSERT_GE(f->ExtensionId(), 0) << Utf16ToUtf8(row.name);
                    EXPECT_EQ(u16string(ExtensionTable.TextOf(f->ExtensionId())), row.extension);
                }
            }
        // Without this a dropped addition would pass, as the checks inside the loop would never
        // run.
        EXPECT_TRUE(found) << Utf16ToUtf8(row.name);
        // And the same name takes it out again.
        Apply(kFile, kDelete | kClose, number, photos, row.name);
        // Looks for the number instead of the path, so a removal that failed to split the name in
        // the same way as the addition would be noticed.
        for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
            for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s)
                EXPECT_NE(FileAt(FileList.BlockAt(b), s)->RecordNumber(), number) << Utf16ToUtf8(row.name);
        ++number;
    }
    // Extensions the table does not know get the next ids, in order.
    const uint32_t before = ExtensionTable.Count();
    Apply(kFile, kCreate | kClose, 300, docs, u"x.brandnew");
    EXPECT_EQ(ExtensionTable.Count(), before + 1);
    char16_t text[] = u"brandnew";
    // Ids start at 0, so the new id equals the count before the addition: with 5 known extensions
    // the sixth gets id 5. The length 8 leaves out the terminator.
    EXPECT_EQ(ExtensionTable.Find(text, 8), int32_t(before));
}

// The middle record, a new name without close, changes nothing by itself; the one with close puts
// the directory back. The journal says nothing about a.jpg, so its path can change only through
// its parent link.
TEST_F(ChangeApplier, DirectoryRenameKeepsEverythingUnderItUnderTheNewPath) {
    const uint32_t tripNumber = Number(trip);
    const Change c = Diff([&] {
        Apply(kDir, kOld, trip, photos, u"Trip");
        Apply(kDir, kNew, trip, photos, u"Holiday");
        Apply(kDir, kNew | kClose, trip, photos, u"Holiday");
    });
    EXPECT_EQ(c.added, (std::set<std::string>{"C:\\Photos\\Holiday\\", "C:\\Photos\\Holiday\\a.jpg"}));
    EXPECT_EQ(c.removed, (std::set<std::string>{"C:\\Photos\\Trip\\", "C:\\Photos\\Trip\\a.jpg"}));
    // Later records name their parent by number, so the key has to lead to the new record, or
    // additions under Holiday would go astray.
    const KeyEntry* entry = DirKeyMap.Find(MakeRecordKey(kC, tripNumber));
    ASSERT_TRUE(entry && entry->record);
    EXPECT_EQ(DirPathOf(entry->record), "C:\\Photos\\Holiday\\");
    // The old record is remembered between the two halves of a rename. Once the close has used it,
    // an entry left behind would point a later rename at the wrong record.
    EXPECT_EQ(FindPendingDirOld(MakeRecordKey(kC, tripNumber)), nullptr);
}

TEST_F(ChangeApplier, DirectoryMoveToAnotherParent) {
    const Change c = Diff([&] {
        Apply(kDir, kOld, photos, MemoryVolume::RootReference(), u"Photos");
        Apply(kDir, kNew | kClose, photos, docs, u"Photos");
    });
    EXPECT_EQ(c.added, (std::set<std::string>{"C:\\Docs\\Photos\\", "C:\\Docs\\Photos\\Trip\\",
                                              "C:\\Docs\\Photos\\Trip\\a.jpg"}));
    EXPECT_EQ(c.removed,
              (std::set<std::string>{"C:\\Photos\\", "C:\\Photos\\Trip\\", "C:\\Photos\\Trip\\a.jpg"}));
}

TEST_F(ChangeApplier, RenamedTwiceBeforeItsCloseKeepsWhatIsUnderIt) {
    Apply(kDir, kOld, trip, photos, u"Trip");
    Apply(kDir, kNew, trip, photos, u"T2");
    Apply(kDir, kOld, trip, photos, u"T2");  // the key is cleared already
    Apply(kDir, kNew | kClose, trip, photos, u"T3");
    EXPECT_TRUE(HasPath("C:\\Photos\\T3\\a.jpg"));
    EXPECT_FALSE(HasPath("C:\\Photos\\Trip\\a.jpg"));
}

TEST_F(ChangeApplier, InterleavedRenamesOfTwoDirectories) {
    // Two programs rename at once; with one pending pointer the second
    // old-name record would hide the first directory's old record.
    Apply(kDir, kOld, trip, photos, u"Trip");
    Apply(kDir, kOld, docs, MemoryVolume::RootReference(), u"Docs");
    Apply(kDir, kNew | kClose, trip, photos, u"Tour");
    Apply(kDir, kNew | kClose, docs, MemoryVolume::RootReference(), u"Papers");
    // Each directory is checked through a file under it, which shows that each close found the old
    // record of its own directory.
    EXPECT_TRUE(HasPath("C:\\Photos\\Tour\\a.jpg"));
    EXPECT_TRUE(HasPath("C:\\Papers\\report.doc"));
}

// At the creation Docs is between names: its old record is out and the new one has not come. The
// file must still find its parent and then move along with report.doc. This differs from a deleted
// directory, under which nothing is added.
TEST_F(ChangeApplier, FileCreatedInADirectoryWhileItIsBeingRenamed) {
    Apply(kDir, kOld, docs, MemoryVolume::RootReference(), u"Docs");
    Apply(kFile, kCreate | kClose, 120, docs, u"inside.txt");
    Apply(kDir, kNew | kClose, docs, MemoryVolume::RootReference(), u"Papers");
    EXPECT_TRUE(HasPath("C:\\Papers\\inside.txt"));
    EXPECT_TRUE(HasPath("C:\\Papers\\report.doc"));
}

TEST_F(ChangeApplier, DeletedDirectoryLeavesRecordsUnderItAlone) {
    // Not possible on NTFS (a directory must be empty), but the journal is
    // untrusted: the file keeps its record and its parent.
    Apply(kDir, kDelete | kClose, trip, photos, u"Trip");
    EXPECT_FALSE(HasPath("C:\\Photos\\Trip\\"));
    bool found = false;
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            const FileRecord* f = FileAt(FileList.BlockAt(b), s);
            if (f->RecordNumber() != Number(picture)) continue;
            found = true;
            ASSERT_NE(f->Parent(), nullptr);
            // Reads the deleted directory's record through the file, so a record taken off DirList
            // has to stay readable while files still point to it.
            EXPECT_EQ(f->Parent()->RecordNumber(), Number(trip));
        }
    EXPECT_TRUE(found);
    // The key stays, holding nothing: nothing is added under it any more.
    const KeyEntry* entry = DirKeyMap.Find(MakeRecordKey(kC, Number(trip)));
    // A key that is present with a null record differs from a key that was never there; both
    // checks are needed to tell the two apart.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->record, nullptr);
    Apply(kFile, kCreate | kClose, 130, trip, u"late.txt");
    EXPECT_FALSE(HasPath("C:\\Photos\\Trip\\late.txt"));
}

TEST_F(ChangeApplier, AdditionsOfWhatIsThereChangeNothing) {
    // The whole index as text, so a duplicate record or a changed key would show up even where the
    // set of paths stays the same.
    const IndexText before = TakeIndexText();
    Apply(kFile, kCreate | kClose, report, docs, u"report.doc");
    Apply(kDir, kCreate | kClose, trip, photos, u"Trip");
    Apply(kDir, kNew | kClose, trip, photos, u"Trip");
    EXPECT_EQ(TakeIndexText(), before);
    // A new-name close whose old-name record was never seen: the directory's
    // old record gives way, and what is under it follows.
    Apply(kDir, kNew | kClose, trip, photos, u"Journey");
    EXPECT_TRUE(HasPath("C:\\Photos\\Journey\\a.jpg"));
    EXPECT_FALSE(HasPath("C:\\Photos\\Trip\\"));
    // Journey came and Trip went, so the count stays the same; one more would mean that the old
    // record was still listed.
    EXPECT_EQ(DirList.RecordCount(), before.dirs.size());
}

// Old and new name differ in letter case alone, so the test relies on HasPath telling case apart.
// Report.DOC is kept as base name "Report" with the extension "doc".
TEST_F(ChangeApplier, CaseOnlyRename) {
    Apply(kFile, kOld, report, docs, u"report.doc");
    Apply(kFile, kNew | kClose, report, docs, u"Report.DOC");
    EXPECT_TRUE(HasPath("C:\\Docs\\Report.doc"));  // extensions are kept folded
    EXPECT_FALSE(HasPath("C:\\Docs\\report.doc"));
    // The list's own counter must agree with the number of records met when walking it.
    EXPECT_EQ(FileList.RecordCount(), TakeIndexText().files.size());
}

TEST_F(ChangeApplier, SameNameAndNumberOnTwoVolumesAreKeptApart) {
    // Docs and report.doc are made in the same order as on C:, so they get the same numbers there.
    // The deletion below can therefore use C:'s report for the file on D:, and only the volume
    // slot tells the two apart.
    auto d = std::make_shared<MemoryVolume>();
    const uint64_t dDocs = d->MakeDirectory(MemoryVolume::RootReference(), u"Docs");
    d->MakeFile(dDocs, u"report.doc");
    ResetEverything();
    Mount('C', volume);
    Mount('D', d);
    ScanVolumes();
    // Makes sure the file was indexed, so that its absence at the end is the work of the deletion.
    ASSERT_TRUE(HasPath("D:\\Docs\\report.doc"));
    // Slot 3 is D:, and 10 is the length of "report.doc". Apply is not used because it is fixed to
    // C:.
    ApplyUsnRecord(3, kFile, kDelete | kClose, report, dDocs, u"report.doc", 10, nullptr);
    EXPECT_TRUE(HasPath("C:\\Docs\\report.doc"));
    EXPECT_FALSE(HasPath("D:\\Docs\\report.doc"));
}

TEST_F(ChangeApplier, RedrawAfterADirectoryRename) {
    std::vector<std::pair<int, int>> redraws;
    SetResultRedrawer([&](int first, int last) { redraws.emplace_back(first, last); });
    Apply(kDir, kOld, trip, photos, u"Trip");
    EXPECT_TRUE(redraws.empty());
    Apply(kDir, kNew | kClose, trip, photos, u"Tour");
    // Exactly one call is expected, made by the close; the old-name record alone asks for no
    // redraw.
    EXPECT_EQ(redraws, (std::vector<std::pair<int, int>>{{0, 100}}));
}

// The refresh: only a change whose name matches the query, of a kind that
// is searched, asks the window for a search.
TEST_F(ChangeApplier, RefreshOnlyWhenTheChangedNameMatches) {
    struct Row {
        const char* what;
        u16string query;
        uint32_t attributes, reason;
        u16string name;
        int searchFolders, searchFiles, caseSensitive, indexReady;
        bool refresh;
    };
    const Row rows[] = {
        {"matching file", u"rep", kFile, kCreate | kClose, u"rep.txt", 1, 1, 0, 1, true},
        {"other file", u"rep", kFile, kCreate | kClose, u"zzz.txt", 1, 1, 0, 1, false},
        {"files not searched", u"rep", kFile, kCreate | kClose, u"rep.txt", 1, 0, 0, 1, false},
        {"matching folder", u"rep", kDir, kCreate | kClose, u"Reports", 1, 1, 0, 1, true},
        {"folders not searched", u"rep", kDir, kCreate | kClose, u"Reports", 0, 1, 0, 1, false},
        {"case matters", u"rep", kFile, kCreate | kClose, u"REP.txt", 1, 1, 1, 1, false},
        {"case does not matter", u"rep", kFile, kCreate | kClose, u"REP.txt", 1, 1, 0, 1, true},
        {"anchored star word sees the base name", u"*port", kFile, kCreate | kClose, u"report.doc", 1, 1, 0, 1, true},
        {"fixed word sees the base name", u"rep???", kFile, kCreate | kClose, u"report.doc", 1, 1, 0, 1, true},
        {"removal tests the old name", u"report", kFile, kDelete | kClose, u"report.doc", 1, 1, 0, 1, true},
        {"catch-up: no search yet", u"rep", kFile, kCreate | kClose, u"rep.txt", 1, 1, 0, 0, false},
        {"nothing changed", u"rep", kFile, kCreate, u"rep.txt", 1, 1, 0, 1, false},
    };
    for (const Row& row : rows) {
        SetUp();
        // The index has to be ready for the search that sets up the window. The row's own value is
        // put in afterwards, so a catch-up row still starts with a compiled query.
        IndexReady = 1;
        TestWindow window;
        window.SearchFor(row.query);  // compiles the query, as the window's edit does
        window.options().searchFolders = row.searchFolders != 0;
        window.options().searchFiles = row.searchFiles != 0;
        window.options().caseSensitive = row.caseSensitive != 0;
        window.SearchAfterOptionChange();
        IndexReady = row.indexReady;
        // Uses up a refresh left over from the setup. The notifier is set after this, so both the
        // counter and RefreshDue reflect just the record applied below.
        window.RunPendingRefresh();
        int posted = 0;
        window.shown->SetNotifier([&posted] { ++posted; });
        // A deletion needs an object that is indexed, other rows a number that is not. Rows that
        // create report.doc as 140 put it beside the scanned one: the same name and parent with
        // another number is still an addition.
        const uint64_t number = row.reason & kDelete ? report : 140;
        Apply(row.attributes, row.reason, number, docs, row.name, window.shown);
        EXPECT_EQ(posted > 0, row.refresh) << row.what;
        // The posted notice and the due flag must agree; a flag without a notice would leave the
        // window waiting.
        EXPECT_EQ(window.shown->RefreshDue(), row.refresh) << row.what;
        TearDown();
    }
}

TEST_F(ChangeApplier, RefreshedSearchShowsTheChange) {
    IndexReady = 1;
    TestWindow window;
    window.SearchFor(u"report");
    EXPECT_EQ(FileResults.GetCount(), 1u);
    Apply(kFile, kCreate | kClose, 150, trip, u"report2.txt", window.shown);
    // Asserted because the counts that follow mean something only if the search really ran again.
    ASSERT_TRUE(window.RunPendingRefresh());
    EXPECT_EQ(FileResults.GetCount(), 2u);
    Apply(kFile, kDelete | kClose, report, docs, u"report.doc", window.shown);
    ASSERT_TRUE(window.RunPendingRefresh());
    ASSERT_EQ(FileResults.GetCount(), 1u);
    // The result left must be the new file, which shows that the list was rebuilt without the
    // removed record. The cast relies on FileResults holding file records.
    EXPECT_EQ(FileName(static_cast<FileRecord*>(FileResults.GetAt(0))), u"report2.txt");
}

}  // namespace
