// CatchUpJournals over in-memory volumes. The oracle: after any sequence of
// changes, the index that the catch-up leaves equals a fresh scan of the
// changed volumes, in content and order. Then the edge cases of the reader:
// replies of 8 bytes, full replies, slots without a volume, corrupt and cut
// replies, and journals that lost changes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <utility>

#include "index/index_file.h"
#include "journal/journal_reader.h"
#include "journal/tests/journal_fixture.h"
#include "journal/tests/volume_changes.h"

namespace {

using namespace journal_test;

class CatchUp : public VolumesTest {};

TEST_F(CatchUp, RandomChangesThenCatchUpEqualsAFreshScan) {
    auto c = std::make_shared<MemoryVolume>();
    auto d = std::make_shared<MemoryVolume>();
    VolumeChanges onC(c, 1), onD(d, 2);
    onC.Steps(60);  // something to start from
    onD.Steps(60);
    Start({{'C', c}, {'D', d}});
    for (int batch = 0; batch < 40; ++batch) {
        const int n = 1 + int(onC.Random()() % 60);
        onC.Steps(n);
        onD.Steps(n / 2);
        CatchUpReport report;
        CatchUpJournals(report);
        EXPECT_EQ(report.volumes[2].lastError, 0u) << batch;
        EXPECT_FALSE(report.volumes[2].rescanned) << batch;
        ExpectIndexEqualsFreshScan(volumes, "batch " + std::to_string(batch));
        if (HasFailure()) return;
    }
    EXPECT_TRUE(log.Errors().empty());
}

// The catch-up holds back the moves of what lies under renamed directories
// and makes them in one walk at the end. Renames in a chain, into renamed
// folders and of folders under renamed folders, all in one catch-up.
TEST_F(CatchUp, DirectoryRenamesInOneCatchUpMoveWhatLiesUnderThem) {
    auto c = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t a = c->MakeDirectory(root, u"a");
    const uint64_t sub = c->MakeDirectory(a, u"sub");
    c->MakeFile(sub, u"deep.txt");
    const uint64_t b = c->MakeDirectory(root, u"b");
    c->MakeFile(b, u"in-b.txt");
    const uint64_t gone = c->MakeDirectory(root, u"gone");
    const uint64_t last = c->MakeFile(gone, u"last.txt");
    Start({{'C', c}});

    ASSERT_EQ(c->Rename(a, root, u"a2"), 0u);
    c->MakeFile(a, u"after-first.txt");
    ASSERT_EQ(c->Rename(a, root, u"a3"), 0u);  // renamed twice
    ASSERT_EQ(c->Rename(sub, a, u"sub2"), 0u);  // under a renamed folder
    ASSERT_EQ(c->Rename(b, sub, u"b2"), 0u);    // into it
    ASSERT_EQ(c->Rename(gone, root, u"gone2"), 0u);
    ASSERT_EQ(c->Delete(last), 0u);
    ASSERT_EQ(c->Delete(gone), 0u);  // renamed, emptied, deleted
    CatchUpJournals();

    for (const char* path : {"C:\\a3\\after-first.txt", "C:\\a3\\sub2\\deep.txt", "C:\\a3\\sub2\\b2\\in-b.txt"})
        EXPECT_TRUE(HasPath(path)) << path;
    for (const char* path : {"C:\\a\\", "C:\\a2\\", "C:\\a3\\sub\\", "C:\\b\\", "C:\\gone2\\"})
        EXPECT_FALSE(HasPath(path)) << path;
    ExpectIndexEqualsFreshScan(volumes);
}

// Holding the moves back changes nothing but their cost: after every
// catch-up the index is the one that moving at each rename leaves (the
// catch-up moves at once while IndexReady is set). Directories are also
// caught between their old-name record and their close, put back as the
// index save does, which sees the parent a directory had when it left.
TEST_F(CatchUp, HeldBackMovesLeaveWhatMovingAtEachRenameLeaves) {
    auto runs = [this](uint32_t seed, bool atEachRename) {
        ResetEverything();
        auto c = std::make_shared<MemoryVolume>();
        VolumeChanges changes(c, seed);
        changes.Steps(80);
        Start({{'C', c}});
        std::vector<IndexText> states;
        for (int batch = 0; batch < 15; ++batch) {
            changes.Steps(25);
            // Left open in the middle of its rename, until the next batch.
            const uint64_t open = changes.RandomDir();
            const bool held = open != MemoryVolume::RootReference() && c->Open(open) == 0;
            if (held) c->Rename(open, changes.RandomDir(), changes.Name());
            changes.Steps(25);
            IndexReady = atEachRename ? 1 : 0;
            CatchUpJournals();
            IndexReady = 0;
            RestorePendingDirRenames();
            states.push_back(TakeIndexText());
            if (held) c->Close(open);
        }
        CatchUpJournals();
        states.push_back(TakeIndexText());
        ExpectIndexEqualsFreshScan(volumes, "seed " + std::to_string(seed));
        return states;
    };
    for (uint32_t seed : {31u, 32u, 33u}) {
        const std::vector<IndexText> held = runs(seed, false);
        const std::vector<IndexText> moved = runs(seed, true);
        ASSERT_EQ(held.size(), moved.size());
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(held[i], moved[i]) << "seed " << seed << ", batch " << i << "\nheld back:\n"
                                         << Describe(held[i]) << "at each rename:\n"
                                         << Describe(moved[i]);
    }
}

// Records the index reflects already (a read that overlaps a rescan) change
// nothing, also when their folder was renamed earlier in the same catch-up:
// an addition compares the parent a record will stand under once the
// held-back move is made.
TEST_F(CatchUp, ReadingAgainWhatTheIndexHoldsChangesNothing) {
    auto c = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t outer = c->MakeDirectory(root, u"outer");
    const uint64_t inner = c->MakeDirectory(outer, u"inner");
    Start({{'C', c}});
    const int64_t from = VolumeSlots[2].nextUsn;
    for (char16_t round = u'a'; round <= u'c'; ++round) {
        const std::u16string tag(1, round);
        ASSERT_EQ(c->Rename(outer, root, u"outer-" + tag), 0u);
        ASSERT_NE(c->MakeFile(outer, u"in-outer-" + tag + u".txt"), 0u);
        ASSERT_NE(c->MakeFile(inner, u"in-inner-" + tag + u".txt"), 0u);
        ASSERT_NE(c->MakeDirectory(inner, u"made-" + tag), 0u);
        ASSERT_NE(c->MakeDirectory(outer, u"made-" + tag), 0u);
    }
    CatchUpJournals();
    const IndexText once = TakeIndexText();
    VolumeSlots[2].nextUsn = from;
    CatchUpJournals();
    EXPECT_EQ(TakeIndexText(), once) << Describe(TakeIndexText());
    EXPECT_TRUE(HasPath("C:\\outer-c\\inner\\in-inner-a.txt"));
    ExpectIndexEqualsFreshScan(volumes);
}

TEST_F(CatchUp, OneLongCatchUpOfManyReplies) {
    auto c = std::make_shared<MemoryVolume>();
    Start({{'C', c}});
    VolumeChanges changes(c, 3);
    changes.Steps(3000);
    log.Install();
    CatchUpReport report;
    CatchUpJournals(report);
    EXPECT_GT(report.volumes[2].replies, 20u);  // 4 KiB replies, read back to back
    EXPECT_GT(report.volumes[2].records, 3000u);
    UsnJournalData journal;
    ASSERT_EQ(c->QueryUsnJournal(journal), 0u);
    EXPECT_EQ(VolumeSlots[2].nextUsn, journal.nextUsn);
    EXPECT_EQ(log.Statuses().front(), "正在更新数据库...");
    ExpectIndexEqualsFreshScan(volumes);
}

// Changes outside the reason mask give replies of the cursor alone; the
// position still moves past them, so a later trim of the journal that drops
// only those records loses nothing and rebuilds nothing.
TEST_F(CatchUp, ReplyOfEightBytesMovesThePositionPastFilteredRecords) {
    MemoryVolumeOptions small;
    small.journalMaximumSize = 0x2000;     // trims at 12 KiB, 4 KiB at a time
    small.journalAllocationDelta = 0x1000;
    auto c = std::make_shared<MemoryVolume>(small);
    const uint64_t f = c->MakeFile(MemoryVolume::RootReference(), u"a.txt");
    Start({{'C', c}});
    const int64_t start = VolumeSlots[2].nextUsn;
    UsnJournalData journal{};
    // A quiet stretch: about 10 KiB of records the readers do not ask for.
    for (uint64_t size = 1; c->QueryUsnJournal(journal) == 0 && journal.nextUsn - start < 0x2800; ++size)
        c->SetDataSize(f, size);
    ASSERT_EQ(journal.firstUsn, 0) << "not trimmed yet";
    const IndexText index = TakeIndexText();
    CatchUpReport report;
    CatchUpJournals(report);
    EXPECT_EQ(report.volumes[2].replies, 0u) << "no reply held records";
    EXPECT_EQ(VolumeSlots[2].nextUsn, journal.nextUsn);
    // More of the same until the journal drops the records after the start.
    for (uint64_t size = 1; c->QueryUsnJournal(journal) == 0 && journal.firstUsn <= start; ++size)
        c->SetAttributes(f, size % 2 ? kFileAttributeHidden : kFileAttributeNormal);
    ASSERT_LT(journal.firstUsn, VolumeSlots[2].nextUsn) << "the position is still held";
    CatchUpJournals(report);
    EXPECT_EQ(report.volumes[2].lastError, 0u);
    EXPECT_FALSE(report.volumes[2].rescanned);
    EXPECT_EQ(VolumeSlots[2].nextUsn, journal.nextUsn);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(TakeIndexText(), index);
}

// A volume that runs a change after its first enumeration reply, as other
// programs do while the scan is under way.
class ChangedDuringScan final : public VolumeDevice {
public:
    ChangedDuringScan(std::shared_ptr<MemoryVolume> volume, std::function<void(MemoryVolume&)> change)
        : volume_(std::move(volume)), change_(std::move(change)) {}
    uint32_t GetNtfsVolumeData(NtfsVolumeData& out) override { return volume_->GetNtfsVolumeData(out); }
    uint32_t QueryUsnJournal(UsnJournalData& out) override { return volume_->QueryUsnJournal(out); }
    uint32_t CreateUsnJournal(const CreateUsnJournalData& in) override { return volume_->CreateUsnJournal(in); }
    uint32_t DeleteUsnJournal(const DeleteUsnJournalData& in) override { return volume_->DeleteUsnJournal(in); }
    uint32_t EnumUsnData(const MftEnumData& in, void* out, uint32_t outSize, uint32_t& bytes) override {
        const uint32_t error = volume_->EnumUsnData(in, out, outSize, bytes);
        if (change_) std::exchange(change_, nullptr)(*volume_);
        return error;
    }
    uint32_t ReadUsnJournal(const ReadUsnJournalData& in, void* out, uint32_t outSize, uint32_t& bytes) override {
        return volume_->ReadUsnJournal(in, out, outSize, bytes);
    }
    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize, uint32_t& bytes) override {
        return volume_->GetNtfsFileRecord(in, out, outSize, bytes);
    }

private:
    std::shared_ptr<MemoryVolume> volume_;
    std::function<void(MemoryVolume&)> change_;
};

// Whatever happens to an object while the scan runs, once the scan and the
// catch-up after it end, everything that exists is in the index exactly
// once, as a fresh scan of the volume shows.
TEST_F(CatchUp, ChangesDuringTheScanAppearOnceAfterTheCatchUp) {
    struct Case {
        const char* what;
        std::function<void(MemoryVolume&, const std::vector<uint64_t>& late)> change;
        std::vector<const char*> present, absent;
    };
    const uint64_t root = MemoryVolume::RootReference();
    const Case cases[] = {
        {"written (data only)", [](MemoryVolume& v, auto& late) { v.SetDataSize(late[0], 1 << 20); },
         {"C:\\late-0.txt"}, {}},
        {"created", [root](MemoryVolume& v, auto&) { v.MakeFile(root, u"新建.txt"); }, {"C:\\新建.txt"}, {}},
        {"renamed", [root](MemoryVolume& v, auto& late) { v.Rename(late[1], root, u"renamed.txt"); },
         {"C:\\renamed.txt"}, {"C:\\late-1.txt"}},
        {"moved and written",
         [](MemoryVolume& v, auto& late) {
             v.Rename(late[2], late[4], u"late-2.txt");
             v.SetDataSize(late[2], 7);
         },
         {"C:\\late-dir\\late-2.txt"}, {"C:\\late-2.txt"}},
        {"deleted", [](MemoryVolume& v, auto& late) { v.Delete(late[3]); }, {}, {"C:\\late-3.txt"}},
    };
    for (const Case& c : cases) {
        ResetEverything();
        MemoryVolumeOptions options;
        options.maxRecordsPerEnumReply = 4;  // the late objects come in later replies
        auto v = std::make_shared<MemoryVolume>(options);
        std::vector<uint64_t> late;
        for (int i = 0; i < 4; ++i)
            late.push_back(v->MakeFile(root, u"late-" + std::u16string(1, char16_t(u'0' + i)) + u".txt"));
        late.push_back(v->MakeDirectory(root, u"late-dir"));
        Mount('C', v);
        VolumeSlots[2].volumeHandle =
            std::make_unique<ChangedDuringScan>(v, [&](MemoryVolume& m) { c.change(m, late); });
        volumes = {{'C', v}};
        ScanVolumes();
        CatchUpReport report;
        CatchUpJournals(report);
        EXPECT_EQ(report.volumes[2].lastError, 0u) << c.what;
        for (const char* path : c.present) EXPECT_TRUE(HasPath(path)) << c.what << ": " << path;
        for (const char* path : c.absent) EXPECT_FALSE(HasPath(path)) << c.what << ": " << path;
        ExpectIndexEqualsFreshScan(volumes, c.what);
    }
}

TEST_F(CatchUp, SlotsWithoutAVolumeAreSkipped) {
    auto e = std::make_shared<MemoryVolume>();
    Start({{'E', e}});
    e->MakeFile(MemoryVolume::RootReference(), u"new.txt");
    CatchUpReport report;
    CatchUpJournals(report);
    for (int i = 0; i < 26; ++i) EXPECT_EQ(report.volumes[i].read, i == 4) << i;
    EXPECT_TRUE(HasPath("E:\\new.txt"));
}

TEST_F(CatchUp, BatchForOneObjectIsAppliedRecordByRecord) {
    auto c = std::make_shared<MemoryVolume>();
    Start({{'C', c}});
    uint64_t f = 0;
    ASSERT_EQ(c->Create(MemoryVolume::RootReference(), u"draft.txt", kFileAttributeArchive, &f, true), 0u);
    c->Rename(f, MemoryVolume::RootReference(), u"second.txt");
    c->Rename(f, MemoryVolume::RootReference(), u"final.doc");
    c->Close(f);
    const uint64_t g = c->MakeFile(MemoryVolume::RootReference(), u"kept.txt");
    c->Rename(g, MemoryVolume::RootReference(), u"renamed.txt");
    CatchUpJournals();
    EXPECT_TRUE(HasPath("C:\\final.doc"));
    EXPECT_TRUE(HasPath("C:\\renamed.txt"));
    EXPECT_FALSE(HasPath("C:\\draft.txt"));
    EXPECT_FALSE(HasPath("C:\\second.txt"));
    EXPECT_FALSE(HasPath("C:\\kept.txt"));
    ExpectIndexEqualsFreshScan(volumes);
}

// Damaged replies: the records before the damage are applied, the read goes
// on just behind them, and nothing is lost or applied twice.
TEST_F(CatchUp, CorruptAndCutRepliesLoseNothing) {
    struct Case {
        const char* what;
        std::function<void(FaultPlan&)> fault;
    };
    const Case cases[] = {
        {"zero length", [](FaultPlan& p) { p.MutateReply(VolumeControl::kReadJournal, 1, CorruptRecord(3, RecordCorruption::kZeroLength)); }},
        {"length past the end", [](FaultPlan& p) { p.MutateReply(VolumeControl::kReadJournal, 1, CorruptRecord(2, RecordCorruption::kLengthPastEnd)); }},
        {"name outside", [](FaultPlan& p) { p.MutateReply(VolumeControl::kReadJournal, 2, CorruptRecord(1, RecordCorruption::kNameOutsideRecord)); }},
        {"bad version", [](FaultPlan& p) { p.MutateReply(VolumeControl::kReadJournal, 1, CorruptRecord(5, RecordCorruption::kBadVersion)); }},
        {"first record, once", [](FaultPlan& p) { p.MutateReply(VolumeControl::kReadJournal, 1, CorruptRecord(0, RecordCorruption::kOddNameLength)); }},
        {"cut mid-record", [](FaultPlan& p) { p.TruncateReply(VolumeControl::kReadJournal, 1, 300); }},
        // A reply of the cursor alone is taken at its word (the journal
        // passed over records outside the mask), so the cut one says the
        // position did not move: the USN of its first record.
        {"cut to the position",
         [](FaultPlan& p) {
             p.MutateReply(VolumeControl::kReadJournal, 1, [](uint8_t* reply, uint32_t& bytes, uint32_t) {
                 if (bytes >= 8 + sizeof(UsnRecordV2)) std::memcpy(reply, reply + 8 + offsetof(UsnRecordV2, usn), 8);
                 bytes = 8;
             });
         }},
        {"cut inside the position", [](FaultPlan& p) { p.TruncateReply(VolumeControl::kReadJournal, 1, 5); }},
    };
    for (const Case& c : cases) {
        ResetEverything();
        auto v = std::make_shared<MemoryVolume>();
        VolumeChanges changes(v, 4);
        changes.Steps(50);
        Start({{'C', v}});
        changes.Steps(200);
        c.fault(v->Faults());
        CatchUpReport report;
        CatchUpJournals(report);
        EXPECT_FALSE(report.volumes[2].rescanned) << c.what;
        if (std::string(c.what).rfind("cut to", 0) == 0 || std::string(c.what).rfind("cut inside", 0) == 0)
            CatchUpJournals(report);  // that reply ended the catch-up: the next one reads on
        ExpectIndexEqualsFreshScan(volumes, c.what);
    }
}

// A mutator that leaves the reply as it is and sets the stop request, as
// the window's close does while the worker reads; it keeps the position the
// reply ends at (its first 8 bytes).
ReplyMutator StopWhileAnswering(std::atomic<int>& stop, int64_t* replyEnd = nullptr) {
    return [&stop, replyEnd](uint8_t* reply, uint32_t& bytes, uint32_t) {
        if (replyEnd && bytes >= 8) std::memcpy(replyEnd, reply, 8);
        stop = 1;
    };
}

// A close during a long catch-up ends it after the batch being read; every
// position stays just behind what was applied, so the catch-up of the next
// start reads the rest: no record lost, none applied twice.
TEST_F(CatchUp, StopRequestEndsItBetweenBatchesAndALaterOneReadsTheRest) {
    auto prepare = [this] {
        ResetEverything();
        log.Install();
        auto c = std::make_shared<MemoryVolume>();
        auto d = std::make_shared<MemoryVolume>();
        VolumeChanges onC(c, 21), onD(d, 22);
        onC.Steps(50);
        onD.Steps(50);
        Start({{'C', c}, {'D', d}});
        onC.Steps(3000);  // dozens of replies
        onD.Steps(1000);
    };
    prepare();
    CatchUpReport whole;
    CatchUpJournals(whole);
    ASSERT_GT(whole.volumes[2].replies, 20u);
    ASSERT_GT(whole.volumes[3].replies, 5u);

    struct Case {
        const char* what;
        char letter;      // whose read the close comes in
        uint32_t nthRead;
    };
    const Case cases[] = {
        {"during C's first read", 'C', 1},
        {"during C's third read", 'C', 3},
        {"during D's second read: C was read to its end", 'D', 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepare();
        const int stopped = c.letter - 'A';
        std::atomic<int> stop{0};
        int64_t replyEnd = 0;
        FaultPlan& faults = volumes[c.letter]->Faults();
        const uint32_t readsBefore = faults.Calls(VolumeControl::kReadJournal);
        faults.MutateReply(VolumeControl::kReadJournal, c.nthRead, StopWhileAnswering(stop, &replyEnd));
        const int64_t laterStart = VolumeSlots[stopped + 1].nextUsn;
        CatchUpReport first;
        CatchUpJournals(first, &stop);
        EXPECT_TRUE(first.stopped);
        // The reply being read is applied, and none is asked for after it.
        EXPECT_EQ(faults.Calls(VolumeControl::kReadJournal) - readsBefore, c.nthRead);
        EXPECT_EQ(first.volumes[stopped].replies, c.nthRead);
        EXPECT_EQ(VolumeSlots[stopped].nextUsn, replyEnd);
        EXPECT_FALSE(first.volumes[stopped + 1].read);
        EXPECT_EQ(VolumeSlots[stopped + 1].nextUsn, laterStart);
        EXPECT_TRUE(TakeIndexText().filesOrdered);

        CatchUpReport rest;
        CatchUpJournals(rest);
        EXPECT_FALSE(rest.stopped);
        for (int v : {2, 3})
            EXPECT_EQ(first.volumes[v].records + rest.volumes[v].records, whole.volumes[v].records) << v;
        EXPECT_TRUE(log.Errors().empty());
        ExpectIndexEqualsFreshScan(volumes);
    }
}

// A close while a volume whose journal lost changes is enumerated again:
// the rebuild is dropped, index and position as they were, and the next
// catch-up rebuilds the volume.
TEST_F(CatchUp, StopRequestDuringARebuildLeavesTheIndexAsItWas) {
    auto v = std::make_shared<MemoryVolume>();
    VolumeChanges changes(v, 23);
    changes.Steps(300);
    Start({{'C', v}});
    v->CreateUsnJournal({0x2000, 0x1000});  // keeps far less than the changes that follow
    changes.Steps(400);
    const IndexText before = TakeIndexText();
    const uint64_t journalId = VolumeSlots[2].journalId;
    const int64_t nextUsn = VolumeSlots[2].nextUsn;
    std::atomic<int> stop{0};
    const uint32_t enumerations = v->Faults().Calls(VolumeControl::kEnumUsnData);
    v->Faults().MutateReply(VolumeControl::kEnumUsnData, 1, StopWhileAnswering(stop));
    log.Install();
    CatchUpReport report;
    CatchUpJournals(report, &stop);
    EXPECT_TRUE(report.stopped);
    EXPECT_FALSE(report.volumes[2].rescanned);
    EXPECT_EQ(v->Faults().Calls(VolumeControl::kEnumUsnData), enumerations + 1);  // stopped after its first reply
    EXPECT_EQ(TakeIndexText(), before);
    EXPECT_EQ(VolumeSlots[2].journalId, journalId);
    EXPECT_EQ(VolumeSlots[2].nextUsn, nextUsn);
    EXPECT_EQ(log.Statuses().back(), "C 盘有更改未能从日志读到，正在重新扫描该盘...");  // no failure told

    CatchUpJournals(report);
    EXPECT_TRUE(report.volumes[2].rescanned);
    ExpectIndexEqualsFreshScan(volumes);
}

// A reply that can never be applied: the position is given up after a few
// tries and the volume enumerated again.
TEST_F(CatchUp, ReplyThatNeverParsesRebuildsTheVolume) {
    auto v = std::make_shared<MemoryVolume>();
    VolumeChanges changes(v, 5);
    changes.Steps(40);
    Start({{'C', v}});
    changes.Steps(40);
    for (uint32_t n = 1; n <= 3; ++n)
        v->Faults().MutateReply(VolumeControl::kReadJournal, n, CorruptRecord(0, RecordCorruption::kZeroLength));
    CatchUpReport report;
    CatchUpJournals(report);
    EXPECT_TRUE(report.volumes[2].rescanned);
    EXPECT_EQ(log.Statuses().back(), "C 盘已重新扫描");
    ExpectIndexEqualsFreshScan(volumes);
}

// Changes the journal no longer holds: reported, then the volume is
// enumerated again instead of going on with an index that misses them.
TEST_F(CatchUp, LostChangesRebuildTheVolume) {
    struct Case {
        const char* what;
        std::function<void(MemoryVolume&)> lose;
        uint32_t error;  // of the read
    };
    const Case cases[] = {
        {"records dropped (1181)",
         [](MemoryVolume& v) {
             // The journal keeps 8 KiB + 4 KiB: far less than the changes.
             v.CreateUsnJournal({0x2000, 0x1000});
             VolumeChanges more(std::shared_ptr<MemoryVolume>(&v, [](MemoryVolume*) {}), 8);
             more.Steps(400);
         },
         kErrorJournalEntryDeleted},
        {"journal deleted and made anew",
         [](MemoryVolume& v) {
             v.BeginJournalDeletion();
             v.FinishJournalDeletion();
             v.CreateUsnJournal({0x800000, 0x100000});
             v.MakeFile(MemoryVolume::RootReference(), u"after.txt");
         },
         kErrorInvalidParameter},
    };
    for (const Case& c : cases) {
        ResetEverything();
        log.Install();
        auto v = std::make_shared<MemoryVolume>();
        VolumeChanges changes(v, 6);
        changes.Steps(30);
        Start({{'C', v}});
        changes.Steps(30);
        c.lose(*v);
        log.Install();
        CatchUpReport report;
        CatchUpJournals(report);
        EXPECT_EQ(report.volumes[2].lastError, c.error) << c.what;
        EXPECT_TRUE(report.volumes[2].rescanned) << c.what;
        const auto errors = log.Errors();
        ASSERT_EQ(errors.size(), 2u) << c.what;
        EXPECT_EQ(errors[0], "C 线程 FSCTL_READ_USN_JOURNAL 错误" + std::to_string(c.error));
        EXPECT_EQ(errors[1], JournalErrorName(c.error));
        const auto statuses = log.Statuses();
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), "C 盘有更改未能从日志读到，正在重新扫描该盘..."),
                  statuses.end())
            << c.what;
        UsnJournalData journal;
        ASSERT_EQ(v->QueryUsnJournal(journal), 0u);
        EXPECT_EQ(VolumeSlots[2].journalId, journal.usnJournalId) << c.what;
        // Reading goes on from where the journal stood.
        CatchUpJournals(report);
        EXPECT_EQ(report.volumes[2].lastError, 0u) << c.what;
        ExpectIndexEqualsFreshScan(volumes, c.what);
    }
}

// What the catch-up only reports: a journal being deleted (the monitor
// re-creates it), an error that leaves the journal as it was.
TEST_F(CatchUp, OtherErrorsAreReportedAndTheNextVolumeFollows) {
    struct Case {
        const char* what;
        std::function<void(MemoryVolume&)> fault;
        uint32_t error;
        const char* name;
    };
    const Case cases[] = {
        {"deletion under way", [](MemoryVolume& v) { v.BeginJournalDeletion(); }, 1178,
         "ERROR_JOURNAL_DELETE_IN_PROGRESS"},
        {"journal gone", [](MemoryVolume& v) { v.BeginJournalDeletion(); v.FinishJournalDeletion(); }, 1179,
         "ERROR_JOURNAL_NOT_ACTIVE"},
        {"invalid function", [](MemoryVolume& v) { v.Faults().FailCall(VolumeControl::kReadJournal, 1, 1); }, 1,
         "ERROR_INVALID_FUNCTION"},
        {"invalid parameter", [](MemoryVolume& v) { v.Faults().FailCall(VolumeControl::kReadJournal, 1, 87); }, 87,
         "ERROR_INVALID_PARAMETER"},
        {"anything else", [](MemoryVolume& v) { v.Faults().FailCall(VolumeControl::kReadJournal, 1, 21); }, 21,
         "ERROR_UNKNOWN"},
    };
    for (const Case& c : cases) {
        ResetEverything();
        log.Install();
        auto cVolume = std::make_shared<MemoryVolume>();
        auto dVolume = std::make_shared<MemoryVolume>();
        Start({{'C', cVolume}, {'D', dVolume}});
        dVolume->MakeFile(MemoryVolume::RootReference(), u"on-d.txt");
        c.fault(*cVolume);
        log.Install();
        CatchUpReport report;
        CatchUpJournals(report);
        EXPECT_EQ(report.volumes[2].lastError, c.error) << c.what;
        EXPECT_FALSE(report.volumes[2].rescanned) << c.what;
        EXPECT_EQ(log.Errors(), (std::vector<std::string>{"C 线程 FSCTL_READ_USN_JOURNAL 错误" + std::to_string(c.error),
                                                          c.name}))
            << c.what;
        EXPECT_TRUE(HasPath("D:\\on-d.txt")) << c.what;
        EXPECT_EQ(cVolume->DeletionWaits(), 0u) << c.what;  // never re-created here
    }
}

}  // namespace
