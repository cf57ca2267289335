// FileList's edits held back and made in one pass (HoldBackFileListEdits)
// against the straightforward way, every edit made as its record comes.
// Both runs start from the same scanned index and read the same journal
// records, with the moves under renamed folders held back in both (as the
// catch-up does); the index they leave must be the same: both lists in
// order with the same records (paths and record numbers, so parent links
// too), the same counts, the same key map. A table of the sequences where
// one record depends on what an earlier one of the batch did, then random
// journals over random trees on two volumes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "journal/journal_reader.h"
#include "journal/tests/journal_fixture.h"
#include "journal/tests/volume_changes.h"

namespace {

using namespace journal_test;

constexpr int kC = 2;
constexpr uint32_t kDir = kFileAttributeDirectory;
constexpr uint32_t kFile = kFileAttributeArchive;
constexpr uint32_t kCreate = kUsnReasonFileCreate;
constexpr uint32_t kDelete = kUsnReasonFileDelete;
constexpr uint32_t kOld = kUsnReasonRenameOldName;
constexpr uint32_t kNew = kUsnReasonRenameNewName;
constexpr uint32_t kClose = kUsnReasonClose;

// What a run leaves: the index as text and the lists' own counts.
struct Outcome {
    IndexText text;
    uint32_t dirCount = 0, fileCount = 0;
};

Outcome Take() {
    Outcome o;
    o.text = TakeIndexText();
    o.dirCount = DirList.RecordCount();
    o.fileCount = FileList.RecordCount();
    return o;
}

void ExpectSame(const Outcome& held, const Outcome& single, const std::string& context) {
    EXPECT_TRUE(held.text.dirsOrdered) << context;
    EXPECT_TRUE(held.text.filesOrdered) << context;
    EXPECT_EQ(held.text.dirs, single.text.dirs) << context;
    EXPECT_EQ(held.text.files, single.text.files) << context << "\nheld:\n"
                                                  << Describe(held.text) << "one by one:\n"
                                                  << Describe(single.text);
    EXPECT_EQ(held.text.keys, single.text.keys) << context;
    EXPECT_EQ(held.fileCount, single.fileCount) << context;
    EXPECT_EQ(held.dirCount, single.dirCount) << context;
    // The counts are those of the lists as walked.
    EXPECT_EQ(held.fileCount, held.text.files.size()) << context;
    EXPECT_EQ(held.dirCount, held.text.dirs.size()) << context;
}

// Applies `apply` between the holds, with FileList's edits held or not.
void Between(bool holdEdits, const std::function<void()>& apply) {
    std::lock_guard<std::recursive_mutex> lock(IndexLock);
    HoldBackReparenting();
    if (holdEdits) HoldBackFileListEdits();
    apply();
    if (holdEdits) ApplyHeldFileListEdits();
    ApplyHeldReparenting();
}

struct Record {
    uint32_t attributes, reason;
    uint64_t number, parent;
    std::u16string name;
};

class HeldFileEditsTable : public ::testing::Test {
protected:
    void TearDown() override {
        HeldFileEditsLimit = kDefaultHeldFileEditsLimit;
        ResetEverything();
    }

    // The fixture every row starts from: C:\Docs\report.doc, C:\Docs\Old\,
    // C:\Photos\a.jpg, C:\Photos\A.JPG.txt, and D:\Docs\report.doc with the
    // same record numbers as on C:.
    void Build() {
        ResetEverything();
        auto c = std::make_shared<MemoryVolume>();
        auto d = std::make_shared<MemoryVolume>();
        const uint64_t root = MemoryVolume::RootReference();
        docs = c->MakeDirectory(root, u"Docs");
        report = c->MakeFile(docs, u"report.doc");
        old = c->MakeDirectory(docs, u"Old");
        photos = c->MakeDirectory(root, u"Photos");
        picture = c->MakeFile(photos, u"a.jpg");
        c->MakeFile(photos, u"A.JPG.txt");
        const uint64_t dDocs = d->MakeDirectory(root, u"Docs");
        d->MakeFile(dDocs, u"report.doc");
        test_support::MountMemoryVolume('C', c);
        test_support::MountMemoryVolume('D', d);
        ScanVolumes();
    }

    Outcome Run(const std::vector<Record>& records, bool holdEdits) {
        Build();
        Between(holdEdits, [&] {
            for (const Record& r : records)
                ApplyUsnRecord(kC, r.attributes, r.reason, r.number, r.parent, r.name.data(), int(r.name.size()),
                               nullptr);
        });
        return Take();
    }

    uint64_t docs = 0, report = 0, old = 0, photos = 0, picture = 0;
};

TEST_F(HeldFileEditsTable, SequencesWithinOneBatch) {
    Build();
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t fresh = 500, other = 501, folder = 502;
    struct Row {
        const char* what;
        std::vector<Record> records;
    };
    const Row rows[] = {
        {"created then deleted",
         {{kFile, kCreate | kClose, fresh, docs, u"n.txt"}, {kFile, kDelete | kClose, fresh, docs, u"n.txt"}}},
        {"created, deleted, created again",
         {{kFile, kCreate | kClose, fresh, docs, u"n.txt"},
          {kFile, kDelete | kClose, fresh, docs, u"n.txt"},
          {kFile, kCreate | kClose, fresh, photos, u"n.txt"}}},
        {"created twice (a read that overlaps what it added)",
         {{kFile, kCreate | kClose, fresh, docs, u"n.txt"}, {kFile, kCreate | kClose, fresh, docs, u"n.txt"}}},
        {"an indexed file added again changes nothing",
         {{kFile, kCreate | kClose, report, docs, u"report.doc"}}},
        {"renamed in place, twice",
         {{kFile, kOld, report, docs, u"report.doc"},
          {kFile, kNew | kClose, report, docs, u"summary.doc"},
          {kFile, kOld, report, docs, u"summary.doc"},
          {kFile, kNew | kClose, report, docs, u"final.doc"}}},
        {"renamed in letter case only",
         {{kFile, kOld, report, docs, u"report.doc"}, {kFile, kNew | kClose, report, docs, u"REPORT.DOC"}}},
        {"renamed and back",
         {{kFile, kOld, report, docs, u"report.doc"},
          {kFile, kNew | kClose, report, docs, u"x.doc"},
          {kFile, kOld, report, docs, u"x.doc"},
          {kFile, kNew | kClose, report, docs, u"report.doc"}}},
        {"moved to another folder",
         {{kFile, kOld, picture, photos, u"a.jpg"}, {kFile, kNew | kClose, picture, docs, u"a.jpg"}}},
        {"removal of a file never indexed", {{kFile, kDelete | kClose, fresh, docs, u"ghost.txt"}}},
        {"removal on C: leaves the same name and number on D:",
         {{kFile, kDelete | kClose, report, docs, u"report.doc"}}},
        {"equal names: a.jpg beside A.JPG.txt and new A.jpg files",
         {{kFile, kCreate | kClose, fresh, photos, u"A.jpg"},
          {kFile, kCreate | kClose, other, docs, u"a.JPG"},
          {kFile, kDelete | kClose, picture, photos, u"a.jpg"}}},
        {"a folder with its children, then renamed",
         {{kDir, kCreate | kClose, folder, docs, u"New"},
          {kFile, kCreate | kClose, fresh, folder, u"in.txt"},
          {kFile, kCreate | kClose, other, folder, u"in2.txt"},
          {kDir, kOld, folder, docs, u"New"},
          {kDir, kNew | kClose, folder, root, u"Moved"},
          {kFile, kDelete | kClose, other, folder, u"in2.txt"}}},
        {"a file added again after its folder was renamed (compares the standing parent)",
         {{kDir, kOld, docs, root, u"Docs"},
          {kDir, kNew | kClose, docs, root, u"Docs2"},
          {kFile, kCreate | kClose, report, docs, u"report.doc"},
          {kFile, kCreate | kClose, fresh, docs, u"later.txt"}}},
        {"a folder's files deleted, then the folder",
         {{kFile, kDelete | kClose, report, docs, u"report.doc"},
          {kDir, kDelete | kClose, old, docs, u"Old"},
          {kDir, kDelete | kClose, docs, root, u"Docs"},
          {kFile, kCreate | kClose, fresh, docs, u"orphan.txt"}}},
        {"many files into one place and out again",
         [&] {
             std::vector<Record> r;
             for (uint64_t i = 0; i < 40; ++i)
                 r.push_back({kFile, kCreate | kClose, 600 + i, docs, u"same" + std::u16string(1, u'a' + i % 3)});
             for (uint64_t i = 0; i < 40; i += 3)
                 r.push_back({kFile, kDelete | kClose, 600 + i, docs, u"same" + std::u16string(1, u'a' + i % 3)});
             return r;
         }()},
    };
    for (const uint32_t limit : {kDefaultHeldFileEditsLimit, 3u}) {
        HeldFileEditsLimit = limit;
        for (const Row& row : rows) {
            const Outcome single = Run(row.records, false);
            const Outcome held = Run(row.records, true);
            ExpectSame(held, single, std::string(row.what) + ", limit " + std::to_string(limit));
        }
    }
}

class HeldFileEditsJournals : public VolumesTest {
protected:
    void TearDown() override {
        HeldFileEditsLimit = kDefaultHeldFileEditsLimit;
        VolumesTest::TearDown();
    }

    // Every volume's journal from its position to its end, as the catch-up
    // reads it.
    static void ReadJournals(bool holdEdits) {
        for (int v = 0; v < kVolumeSlotCount; ++v) {
            VolumeSlot& slot = VolumeSlots[v];
            if (!slot.volumeHandle) continue;
            Between(holdEdits, [&] {
                alignas(8) uint8_t reply[kJournalReplyBytes];
                for (;;) {
                    const ReadUsnJournalData request = MakeReadUsnRequest(slot.nextUsn, slot.journalId);
                    uint32_t bytes = 0;
                    if (slot.volumeHandle->ReadUsnJournal(request, reply, kJournalReplyBytes, bytes) != 0 ||
                        bytes <= 8)
                        return;
                    const ReplyOutcome outcome = ApplyJournalReply(v, reply, bytes, request.startUsn, nullptr);
                    slot.nextUsn = outcome.next;
                    if (outcome.corrupt) return;
                }
            });
        }
    }

    // Two volumes changed at random (the same seed gives the same volumes
    // and journals), scanned after `before` steps, read after `after` more.
    Outcome Run(uint32_t seed, int before, int after, bool holdEdits) {
        ResetEverything();
        auto c = std::make_shared<MemoryVolume>();
        auto d = std::make_shared<MemoryVolume>();
        VolumeChanges onC(c, seed), onD(d, seed + 1000);
        onC.Steps(before);
        onD.Steps(before / 2);
        Start({{'C', c}, {'D', d}});
        onC.Steps(after);
        onD.Steps(after / 2);
        ReadJournals(holdEdits);
        return Take();
    }
};

TEST_F(HeldFileEditsJournals, RandomJournalsGiveTheSameIndex) {
    struct Size {
        int before, after;
        uint32_t limit;
    };
    const Size sizes[] = {{0, 150, kDefaultHeldFileEditsLimit}, {120, 300, kDefaultHeldFileEditsLimit}, {200, 200, 7},
                          {400, 600, kDefaultHeldFileEditsLimit}};
    for (uint32_t seed = 1; seed <= 12; ++seed)
        for (const Size& size : sizes) {
            HeldFileEditsLimit = size.limit;
            const Outcome single = Run(seed, size.before, size.after, false);
            const Outcome held = Run(seed, size.before, size.after, true);
            const std::string context = "seed " + std::to_string(seed) + ", " + std::to_string(size.before) + "+" +
                                        std::to_string(size.after) + " steps, limit " + std::to_string(size.limit);
            ExpectSame(held, single, context);
            ExpectIndexEqualsFreshScan(volumes, context);  // and both are the volumes as they are
            if (HasFailure()) return;
        }
}

// Past one block of 4096 references: the pass cuts blocks and the lists
// stay in order, against the one-by-one edits.
TEST_F(HeldFileEditsJournals, ManyFilesIntoFewBlocks) {
    uint32_t scanned = 0;  // what the scan found, the volume's own files too
    auto run = [&](bool holdEdits) {
        ResetEverything();
        auto c = std::make_shared<MemoryVolume>();
        const uint64_t root = MemoryVolume::RootReference();
        const uint64_t dir = c->MakeDirectory(root, u"dir");
        std::vector<uint64_t> files;
        for (int i = 0; i < 3000; ++i) files.push_back(c->MakeFile(dir, u"base" + Utf8ToUtf16(std::to_string(i))));
        Start({{'C', c}});
        scanned = FileList.RecordCount();
        for (int i = 0; i < 9000; ++i) c->MakeFile(i % 2 ? dir : root, u"new" + Utf8ToUtf16(std::to_string(i)));
        for (size_t i = 0; i < files.size(); i += 2) c->Delete(files[i]);
        ReadJournals(holdEdits);
        return Take();
    };
    const Outcome single = run(false);
    const Outcome held = run(true);
    ExpectSame(held, single, "9000 new files, 1500 deleted");
    EXPECT_EQ(held.fileCount, scanned - 1500u + 9000u);
    EXPECT_GT(FileList.BlockCount(), 2u);
}

// Lists of several blocks, where the held look-ups choose their block through
// the fence of the blocks' last keys: names a key cannot tell apart (a long
// shared prefix, equal names, case variants), random changes on two
// volumes, and a low limit that makes the held edits, and changes the list
// under the fence, many times during one catch-up.
TEST_F(HeldFileEditsJournals, ListsOfSeveralBlocksGiveTheSameIndex) {
    auto run = [&](uint32_t seed, bool holdEdits) {
        ResetEverything();
        auto c = std::make_shared<MemoryVolume>();
        auto d = std::make_shared<MemoryVolume>();
        VolumeChanges onC(c, seed), onD(d, seed + 1000);
        onC.Steps(300);
        onD.Steps(100);
        for (int i = 0; i < 8000; ++i) onC.CreateFile();
        for (int i = 0; i < 2500; ++i) onD.CreateFile();
        const std::u16string prefix = u"Microsoft.Windows.Component.Servicing.Stack.";
        for (int i = 0; i < 2000; ++i)
            c->MakeFile(MemoryVolume::RootReference(),
                        (i % 2 ? prefix : u"microsoft.windows.component.servicing.stack.") +
                            Utf8ToUtf16(std::to_string(i % 700)) + (i % 3 ? u".dll" : u".DLL.mui"));
        Start({{'C', c}, {'D', d}});
        onC.Steps(1000);
        onD.Steps(400);
        for (int i = 0; i < 200; ++i)
            c->MakeFile(MemoryVolume::RootReference(), prefix + Utf8ToUtf16(std::to_string(i)) + u".newext");
        ReadJournals(holdEdits);
        return Take();
    };
    const std::pair<uint32_t, uint32_t> runs[] = {{1, kDefaultHeldFileEditsLimit}, {2, 50u}};
    for (const auto& [seed, limit] : runs) {
        HeldFileEditsLimit = limit;
        const Outcome single = run(seed, false);
        const Outcome held = run(seed, true);
        const std::string context = "seed " + std::to_string(seed) + ", limit " + std::to_string(limit);
        ExpectSame(held, single, context);
        ExpectIndexEqualsFreshScan(volumes, context);
        EXPECT_GT(FileList.BlockCount(), 2u);
        if (HasFailure()) return;
    }
}

}  // namespace
