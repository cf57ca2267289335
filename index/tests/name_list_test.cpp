// CNameList: the split and hand-over rules at the real block size, removal
// among equal names, and the edges (empty list, emptied blocks).
#include "index/name_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "index/tests/list_test_records.h"

namespace {

using namespace list_test;
using Layouts = std::vector<std::pair<uint32_t, uint32_t>>;

// The layouts below are written out for 4096 slots to a block, so their numbers hold for that
// value of kNameBlockSlots alone.
constexpr uint32_t N = kNameBlockSlots;

// Original record i is named n<i>0; a record inserted after it is n<i>5, so
// it sorts between i and i + 1. Keys are i + 100.
std::u16string NameOf(int i, char last) {
    // Seven characters, the last one and the terminator fit easily for six-digit indexes. The zero
    // padding makes text order equal to index order.
    char text[16];
    std::snprintf(text, sizeof text, "n%06d%c", i, last);
    return Widen(text);
}

// Keeps a list and a plain model side by side. After construction the model holds the records that
// should still be stored, while originals keeps the removed ones too, so a test can go on using
// the record number as an index.
struct Fixture {
    CNameList list{ListKind::kDirs};
    std::vector<DirRecord*> originals;
    std::vector<void*> model;

    // count records appended in order, then `removed` (original indexes)
    // removed, then `moreAppended` further records appended in order.
    Fixture(int count, const std::vector<int>& removed, int moreAppended = 0) {
        // The list member is already constructed when this body runs, so the collation is ready
        // before the first record goes in, not before the list exists.
        PrepareCollation();
        for (int i = 0; i < count + moreAppended; ++i) originals.push_back(MakeDir(0, 100 + i, NameOf(i, '0')));
        for (int i = 0; i < count; ++i) EXPECT_EQ(list.Append(originals[i]), 1);
        for (int i : removed) {
            // Removal goes through a probe made from the record, not through the stored pointer.
            // The second argument is 1 for directory records and 0 for file records throughout
            // these tests.
            EXPECT_EQ(list.Remove(ProbeOfDir(originals[i]).get(), 1), 1);
        }
        // These come after the removals so that a block can reach its last slot while its head is
        // free. With 4095, {0} and 1, records stay in slots 1 to 4094 and the new one takes slot
        // 4095, which gives {1, 4096}.
        for (int i = count; i < count + moreAppended; ++i) EXPECT_EQ(list.Append(originals[i]), 1);
        for (int i = 0; i < count + moreAppended; ++i)
            if (std::find(removed.begin(), removed.end(), i) == removed.end()) model.push_back(originals[i]);
    }
};

// One insertion into a prepared list. In the case names, pos is the number of records of the block
// that sort before the new one: after = 5000 is slot 904 of block 1, so pos is 905.
struct InsertCase {
    const char* what;
    int count;
    std::vector<int> removed;
    int moreAppended;
    int after;  // insert after original record `after`; -1: in front of all
    // One pair per block, first used slot and the slot behind the last used one.
    Layouts expected;
};

TEST(NameList, InsertPlacesAndSplitsByTheRules) {
    // A split at pos leaves pos records and the new one in place and puts the rest at slot pos / 2
    // of a new block. For pos 905 that is {0, 906}, then 4096 - 905 = 3191 records in {452, 3643}.
    // Between full neighbours, pos 2048 goes the other way: the lower 2048 records move to a new
    // block before, {1024, 3072}, and the new record takes slot 2047 in front of the upper half,
    // {2047, 4096}.
    const InsertCase cases[] = {
        {"tail with room at its end", 10, {}, 0, 9, {{0, 11}}},
        {"middle of a block with room: the larger room is used", 100, {}, 0, 49, {{0, 101}}},
        {"after everything, tail at its right edge with room at its head", 4095, {0}, 1, 4095, {{0, 4096}}},
        {"after everything, full tail hands its first record to the block before", 8192, {0}, 0, 8191,
         {{0, 4096}, {0, 4096}}},
        {"after everything, the block before is at its right edge", 4095, {0}, 4097, 8191,
         {{0, 4096}, {0, 4096}}},
        {"after everything, all full: a new tail takes the upper half from slot 1024", 8192, {}, 0, 8191,
         {{0, 4096}, {0, 2048}, {1024, 3073}}},
        {"full tail, room before, pos 0: the record becomes the previous block's last", 8192, {0}, 0, 4095,
         {{0, 4096}, {0, 4096}}},
        {"full tail, room before, pos > 0: the tail's first record moves back", 8192, {0}, 0, 5000,
         {{0, 4096}, {0, 4096}}},
        {"full only block: split at pos, centred at pos / 2", 4096, {}, 0, 99, {{0, 101}, {50, 4046}}},
        {"full tail after a full block: split at pos", 8192, {}, 0, 5000, {{0, 4096}, {0, 906}, {452, 3643}}},
        {"full first block, room after: its last record moves on", 8192, {8191}, 0, 100, {{0, 4096}, {0, 4096}}},
        {"full first block, full successor: block 1 takes pos on", 8192, {}, 0, 100,
         {{0, 102}, {50, 4045}, {0, 4096}}},
        {"full first block, full successor, pos 0", 8192, {}, 0, -1, {{0, 1}, {0, 4096}, {0, 4096}}},
        {"full middle block, room before", 12288, {0}, 0, 5000, {{0, 4096}, {0, 4096}, {0, 4096}}},
        {"full middle block, full before, room after", 12288, {12287}, 0, 5000,
         {{0, 4096}, {0, 4096}, {0, 4096}}},
        {"full middle block, full neighbours, pos 2047: a new block after", 12288, {}, 0, 4096 + 2046,
         {{0, 4096}, {0, 2048}, {1023, 3072}, {0, 4096}}},
        {"full middle block, full neighbours, pos 2048: a new block before", 12288, {}, 0, 4096 + 2047,
         {{0, 4096}, {1024, 3072}, {2047, 4096}, {0, 4096}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.count, c.removed, c.moreAppended);
        // "m" sorts in front of all the "n" names. Volume 1 keeps the key apart from those of the
        // originals, which are on volume 0.
        DirRecord* added = MakeDir(1, 7, c.after < 0 ? Widen("m") : NameOf(c.after, '5'));
        ASSERT_EQ(f.list.Insert(added, 1), 1);
        // The new record goes to the end of the model wherever it lands in the list, so its place
        // needs the separate check below.
        f.model.push_back(added);

        EXPECT_EQ(Layout(f.list), c.expected);
        const auto walked = Walk(f.list);
        EXPECT_TRUE(MatchesModel(walked, f.model, true));
        EXPECT_TRUE(BlocksSound(f.list, N));
        EXPECT_EQ(f.list.RecordCount(), f.model.size());
        // The record sits right behind the one it was inserted after.
        const auto at = std::find(walked.begin(), walked.end(), added) - walked.begin();
        if (c.after < 0) {
            EXPECT_EQ(at, 0);
        } else {
            EXPECT_EQ(walked[at - 1], f.originals[c.after]);
        }
        const BlockPosition found = f.list.Locate(added, 1);
        // Locate reports block -1 when it finds nothing, so this has to stop the test before the
        // block is read.
        ASSERT_GE(found.block, 0);
        EXPECT_EQ(f.list.BlockAt(found.block)->slots[found.slot], added);
    }
}

TEST(NameList, FullTailWithRoomBeforeKeepsItsOtherRecords) {
    // The edge named for pos 0: the full block itself is unchanged.
    Fixture f(8192, {0});
    // A copy of the slot pointers, since the block's own array is what the insertion could change.
    const std::vector<void*> tailBefore(f.list.BlockAt(1)->slots, f.list.BlockAt(1)->slots + N);
    // Sorts behind record 4095, the last of block 0, and before record 4096, the first of block 1,
    // which makes pos 0 in the full tail.
    DirRecord* added = MakeDir(1, 7, NameOf(4095, '5'));
    ASSERT_EQ(f.list.Insert(added, 1), 1);
    EXPECT_EQ(std::vector<void*>(f.list.BlockAt(1)->slots, f.list.BlockAt(1)->slots + N), tailBefore);
    // Block 0 held 4095 records in slots 1 to 4095. They move down by one, which frees the last
    // slot for the new record.
    EXPECT_EQ(f.list.BlockAt(0)->slots[N - 1], added);
}

// Append does not shift records to use a free head slot, whereas Insert does: the same starting
// list becomes {0, 4096} in the table above.
TEST(NameList, AppendAtTheLastSlotOpensABlockDespiteRoomAtTheHead) {
    Fixture f(4095, {0}, 1);
    EXPECT_EQ(Layout(f.list), (Layouts{{1, 4096}}));
    DirRecord* extra = MakeDir(0, 99999, NameOf(999999, '0'));
    ASSERT_EQ(f.list.Append(extra), 1);
    EXPECT_EQ(Layout(f.list), (Layouts{{1, 4096}, {0, 1}}));
    EXPECT_EQ(f.list.RecordCount(), 4096u);
}

// The second run has to go on in the block where the first one ended: 5000 - 4096 = 904, so it
// starts at slot 904 of block 1. The total of 10000 is two full blocks and 1808 records.
TEST(NameList, AppendManyPacksBlocksFromSlotZero) {
    PrepareCollation();
    CNameList list(ListKind::kDirs);
    std::vector<void*> records;
    for (int i = 0; i < 10000; ++i) records.push_back(MakeDir(0, 100 + i, NameOf(i, '0')));
    ASSERT_EQ(list.AppendMany(records.data(), 5000), 5000u);
    ASSERT_EQ(list.AppendMany(records.data() + 5000, 5000), 5000u);
    EXPECT_EQ(Layout(list), (Layouts{{0, 4096}, {0, 4096}, {0, 1808}}));
    EXPECT_EQ(Walk(list), records);
    EXPECT_EQ(list.RecordCount(), 10000u);
    EXPECT_EQ(list.AppendMany(records.data(), 0), 0u);
}

// Equal names: a run of 20 records named "same" across the boundary of
// blocks 0 and 1, some differing from the others only in letter case, some
// under other parents. Each one is removed by its own key, wherever the
// binary search lands in the run.
TEST(NameList, RemoveFindsTheRecordAmongEqualNamesAcrossBlocks) {
    PrepareCollation();
    const char16_t* spellings[] = {u"same", u"SAME", u"Same", u"sAmE"};
    DirRecord* parentA = MakeDir(0, 5, u"C:");
    DirRecord* parentB = MakeDir(3, 5, u"D:");
    // Each target gets a fresh list, as the removal changes it.
    for (int target = 0; target < 20; ++target) {
        SCOPED_TRACE(target);
        CNameList list(ListKind::kDirs);
        std::vector<void*> all;
        // 4090 records in front leave six slots in block 0, so the run has six records there and
        // fourteen in block 1.
        for (int i = 0; i < 4090; ++i) all.push_back(MakeDir(0, 100 + i, Widen("a" + std::to_string(100000 + i))));
        std::vector<DirRecord*> run;
        for (int i = 0; i < 20; ++i) {
            // Keys 50000 to 50019 are what tells the run apart. Odd entries are on volume 3 under
            // parentB, even ones on volume 0 under parentA.
            run.push_back(MakeDir(i % 2 ? 3 : 0, 50000 + i, spellings[i % 4], i % 2 ? parentB : parentA));
            all.push_back(run.back());
        }
        for (int i = 0; i < 100; ++i) all.push_back(MakeDir(0, 60000 + i, Widen("z" + std::to_string(i))));
        ASSERT_EQ(list.AppendMany(all.data(), all.size()), all.size());
        ASSERT_EQ(list.BlockCount(), 2u);

        EXPECT_EQ(list.Remove(ProbeOfDir(run[target]).get(), 1), 1);
        std::vector<void*> expected = all;
        expected.erase(std::find(expected.begin(), expected.end(), run[target]));
        EXPECT_EQ(Walk(list), expected);
        EXPECT_EQ(list.RecordCount(), expected.size());
        // Nineteen records of equal name are still there, so neither call may settle for a match
        // by name alone.
        EXPECT_EQ(list.Locate(ProbeOfDir(run[target]).get(), 1).block, -1);
        EXPECT_EQ(list.Remove(ProbeOfDir(run[target]).get(), 1), 0);
    }
}

TEST(NameList, RemoveOfFilesTellsVolumesApartWhenAsked) {
    PrepareCollation();
    DirRecord* onC = MakeDir(2, 5, u"C:");
    DirRecord* onD = MakeDir(3, 5, u"D:");
    // desktop.ini with record number 77 on both volumes: the same first word.
    FileRecord* fileC = MakeFile(77, onC, u"desktop", 2);
    FileRecord* fileD = MakeFile(77, onD, u"desktop", 2);
    for (int volume : {3, 2}) {
        SCOPED_TRACE(volume);
        CNameList list(ListKind::kFiles);
        ASSERT_EQ(list.Insert(fileC, 0), 1);
        ASSERT_EQ(list.Insert(fileD, 0), 1);
        // The probe comes from fileC in both rounds, yet with volume 3 it must take out fileD: the
        // volume argument decides between two records with the same first word.
        EXPECT_EQ(list.Remove(ProbeOfFile(fileC).get(), 0, volume), 1);
        EXPECT_EQ(Walk(list), (std::vector<void*>{volume == 3 ? fileC : fileD}));
        EXPECT_EQ(list.Remove(ProbeOfFile(fileC).get(), 0, volume), 0);  // none left there
        EXPECT_EQ(list.Remove(ProbeOfFile(fileC).get(), 0, 9), 0);       // nothing on volume 9
        // Without a volume argument the one record left matches, whichever volume it is on.
        EXPECT_EQ(list.Remove(ProbeOfFile(fileC).get(), 0), 1);          // any volume
        EXPECT_EQ(list.RecordCount(), 0u);
    }
}

// A match needs both name and key, so two probes have one of them right and the other wrong. The
// last two sort behind and in front of all records, where a search runs off either end. Record
// 4500 lies in the middle block of three.
TEST(NameList, RemoveOfSomethingAbsentChangesNothing) {
    Fixture f(9000, {});
    const auto layoutBefore = Layout(f.list);
    const auto walkBefore = Walk(f.list);
    DirRecord* sameNameOtherKey = MakeDir(0, 1, NameOf(4500, '0'));
    DirRecord* absentName = MakeDir(0, 100 + 4500, NameOf(4500, '3'));  // key of a stored record
    DirRecord* beyondAll = MakeDir(0, 2, Widen("zzz"));
    DirRecord* beforeAll = MakeDir(0, 3, Widen("a"));
    for (DirRecord* probe : {sameNameOtherKey, absentName, beyondAll, beforeAll}) {
        EXPECT_EQ(f.list.Remove(ProbeOfDir(probe).get(), 1), 0);
        EXPECT_EQ(f.list.Locate(ProbeOfDir(probe).get(), 1).block, -1);
    }
    EXPECT_EQ(Layout(f.list), layoutBefore);
    EXPECT_EQ(Walk(f.list), walkBefore);
    EXPECT_EQ(f.list.RecordCount(), 9000u);
}

TEST(NameList, EmptyListIsSafeForEveryOperation) {
    PrepareCollation();
    CNameList list(ListKind::kDirs);
    DirRecord* d = MakeDir(0, 100, u"alone");
    FileRecord* file = MakeFile(100, d, u"alone", 1);
    EXPECT_EQ(list.BlockCount(), 1u);
    EXPECT_EQ(list.Remove(ProbeOfDir(d).get(), 1), 0);
    EXPECT_EQ(list.Remove(ProbeOfFile(file).get(), 0), 0);
    EXPECT_EQ(list.Locate(ProbeOfDir(d).get(), 1).block, -1);
    EXPECT_EQ(list.RecordCount(), 0u);
    // Zero means refused: a list keeps at least one block even when that block is empty.
    EXPECT_EQ(list.RemoveBlock(0), 0);  // the only block stays

    // Emptied again after use: the only block stays, and is reused.
    ASSERT_EQ(list.Insert(d, 1), 1);
    EXPECT_EQ(list.Remove(ProbeOfDir(d).get(), 1), 1);
    EXPECT_EQ(list.BlockCount(), 1u);
    EXPECT_EQ(list.Remove(ProbeOfDir(d).get(), 1), 0);
    ASSERT_EQ(list.Insert(d, 1), 1);
    EXPECT_EQ(Walk(list), (std::vector<void*>{d}));
    // One record is counted here, so the first call takes the count to 0 and the second must leave
    // it there.
    list.DecrementCount();
    list.DecrementCount();
    EXPECT_EQ(list.RecordCount(), 0u);  // never below zero
}

// Emptying a block closes the gap in the table: once block 1 is gone, the block with the last
// three records moves up to index 1.
TEST(NameList, RemovingABlocksLastRecordTakesTheBlockOut) {
    // Three blocks; the middle one emptied by removals, then the last.
    Fixture f(4096 * 2 + 3, {});
    for (int i = 4096; i < 8192; ++i) ASSERT_EQ(f.list.Remove(ProbeOfDir(f.originals[i]).get(), 1), 1);
    EXPECT_EQ(Layout(f.list), (Layouts{{0, 4096}, {0, 3}}));
    for (int i = 8192; i < 8195; ++i) ASSERT_EQ(f.list.Remove(ProbeOfDir(f.originals[i]).get(), 1), 1);
    EXPECT_EQ(Layout(f.list), (Layouts{{0, 4096}}));
    EXPECT_EQ(f.list.RecordCount(), 4096u);
    // The block before is now the tail: appends and inserts at the end go there.
    DirRecord* last = MakeDir(0, 1, Widen("zzz"));
    // The remaining block is full, so this insertion at the end needs a second one, and the new
    // record must be the last of it.
    ASSERT_EQ(f.list.Insert(last, 1), 1);
    EXPECT_EQ(f.list.BlockCount(), 2u);
    EXPECT_EQ(f.list.BlockAt(1)->slots[f.list.BlockAt(1)->end - 1], last);
    EXPECT_TRUE(BlocksSound(f.list, N));
}

TEST(NameList, ScanStyleRemovalAndRemoveBlock) {
    // The scan takes references out of a block itself and then removes the
    // emptied block; RemoveBlock refuses a block that still holds records.
    Fixture f(4096 + 1, {});
    // Block 1 holds one record and block 7 does not exist. Both are refused with 0.
    EXPECT_EQ(f.list.RemoveBlock(1), 0);
    EXPECT_EQ(f.list.RemoveBlock(7), 0);
    NameBlock* b = f.list.BlockAt(1);
    b->end = b->begin;
    // Emptying the block by hand does not touch the record count, so the caller lowers it once for
    // each reference taken out: 4097 becomes 4096, and RemoveBlock leaves it at that.
    f.list.DecrementCount();
    EXPECT_EQ(f.list.RemoveBlock(1), 1);
    EXPECT_EQ(f.list.BlockCount(), 1u);
    EXPECT_EQ(f.list.RecordCount(), 4096u);
}

// Letter case does not count in the name, so the three "notes" are ordered by extension, and the
// one without an extension comes last. They are inserted in another order than the expected one.
TEST(NameList, FilesOrderByNameThenExtension) {
    PrepareCollation();
    DirRecord* root = MakeDir(2, 5, u"C:");
    CNameList list(ListKind::kFiles);
    // Ids 0..3 are the built-in extensions cur, exe, ico, lnk.
    FileRecord* noExt = MakeFile(10, root, u"notes");
    FileRecord* exe = MakeFile(11, root, u"notes", 1);
    FileRecord* cur = MakeFile(12, root, u"Notes", 0);
    FileRecord* a = MakeFile(13, root, u"a", 3);
    for (FileRecord* r : {noExt, exe, cur, a}) ASSERT_EQ(list.Insert(r, 0), 1);
    EXPECT_EQ(Walk(list), (std::vector<void*>{a, cur, exe, noExt}));
    EXPECT_EQ(list.Remove(ProbeOfFile(exe).get(), 0), 1);
    EXPECT_EQ(Walk(list), (std::vector<void*>{a, cur, noExt}));
}

TEST(NameList, ResetEmptiesTheList) {
    Fixture f(9000, {});
    f.list.Reset();
    EXPECT_EQ(f.list.BlockCount(), 1u);
    EXPECT_EQ(f.list.RecordCount(), 0u);
    EXPECT_TRUE(Walk(f.list).empty());
    // Reset gives up the blocks but not the records, so a record from before can be inserted
    // again.
    ASSERT_EQ(f.list.Insert(f.originals[0], 1), 1);
    EXPECT_EQ(f.list.RecordCount(), 1u);
}

// The table starts with room for 16 blocks and is filled with exactly 16. It has already grown to
// 16 + 32 = 48 by then, without waiting for a seventeenth block.
TEST(NameList, TableGrowsByThirtyTwo) {
    PrepareCollation();
    CNameList list(ListKind::kDirs, 16);
    std::vector<void*> records;
    for (int i = 0; i < int(N) * 16; ++i) records.push_back(MakeDir(0, 100 + i, NameOf(i, '0')));
    ASSERT_EQ(list.AppendMany(records.data(), records.size()), records.size());
    EXPECT_EQ(list.BlockCount(), 16u);
    EXPECT_EQ(list.TableCapacity(), 48u);
    EXPECT_EQ(Walk(list), records);
}

}  // namespace
