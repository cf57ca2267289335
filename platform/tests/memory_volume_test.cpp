// The in-memory volume against what NTFS and its controls are documented to
// do: enumeration shape and cursor, journal records, USNs as byte offsets,
// trimming, the journal errors, waits, file records and fault injection.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/memory_volume/memory_volume.h"
#include "platform/ntfs_layout.h"
#include "platform/usn_records.h"

namespace {

// Drives a MemoryVolume through its control calls and checks the bytes and error codes that come
// back. Enumerate and ReadAll repeat a call, feeding the cursor of one reply into the next
// request, and turn the records into Entry values that outlive the reply buffer. Attributes walks
// a file record in a similar way, by lengths. Each test builds its own volumes, so journal offsets
// start at 0, and most tests compare whole lists or exact counts that depend on the 14 system
// entries of a fresh volume.
struct Entry {
    uint64_t number;
    uint64_t parent;
    std::u16string name;
    uint32_t attributes;
    int64_t usn;
    uint32_t reason;
};

// The string gets its full size first because CopyUsnName writes into it; nameUnits counts UTF-16
// units, not bytes.
std::u16string NameOf(const UsnRecordView& r) {
    std::u16string name(r.nameUnits, u'\0');
    CopyUsnName(r, name.data(), r.nameUnits);
    return name;
}

// Masks the sequence number off both references, so tests can compare plain record numbers such as
// 5 for the root.
Entry EntryOf(const UsnRecordView& r) {
    return {r.fileReferenceNumber & ntfs::kReferenceRecordMask, r.parentFileReferenceNumber & ntfs::kReferenceRecordMask,
            NameOf(r), r.fileAttributes, r.usn, r.reason};
}

// Enumerates the whole volume with a reply buffer of bufferBytes.
std::vector<Entry> Enumerate(MemoryVolume& v, int64_t highUsn = INT64_MAX, uint32_t bufferBytes = 65536,
                             uint32_t* calls = nullptr, int64_t lowUsn = 0) {
    std::vector<Entry> out;
    std::vector<uint8_t> buffer(bufferBytes);
    MftEnumData request{0, lowUsn, highUsn};
    uint32_t bytes = 0;
    uint32_t n = 0;
    // Any error ends the loop, not just kErrorHandleEof, so a call that fails midway shows up here
    // as a shorter list.
    while (v.EnumUsnData(request, buffer.data(), bufferBytes, bytes) == kErrorSuccess) {
        ++n;
        UsnRecordReader reader(buffer.data(), bytes);
        UsnRecordView r;
        while (reader.Next(r) == UsnParse::kRecord) out.push_back(EntryOf(r));
        EXPECT_GT(reader.Cursor(), request.startFileReferenceNumber) << "the cursor must advance";
        // The cursor is the record number to go on from. If it stood still, the same records would
        // be collected again without end.
        request.startFileReferenceNumber = reader.Cursor();
    }
    if (calls) *calls = n;
    return out;
}

// Collects the journal's records from startUsn on, through a small 4096-byte buffer so that longer
// journals take several calls. next receives the cursor where reading stopped, which can lie
// beyond the last record returned when a filter is set.
std::vector<Entry> ReadAll(MemoryVolume& v, int64_t startUsn = 0, uint32_t mask = 0xFFFFFFFF,
                           uint32_t onlyOnClose = 0, int64_t* next = nullptr) {
    UsnJournalData journal{};
    EXPECT_EQ(v.QueryUsnJournal(journal), kErrorSuccess);
    std::vector<Entry> out;
    std::vector<uint8_t> buffer(4096);
    // The two zeros after onlyOnClose are the timeout and the bytes to wait for; with nothing to
    // wait for, a read at the journal's end returns at once.
    ReadUsnJournalData request{startUsn, mask, onlyOnClose, 0, 0, journal.usnJournalId};
    for (;;) {
        uint32_t bytes = 0;
        EXPECT_EQ(v.ReadUsnJournal(request, buffer.data(), 4096, bytes), kErrorSuccess);
        UsnRecordReader reader(buffer.data(), bytes);
        UsnRecordView r;
        while (reader.Next(r) == UsnParse::kRecord) out.push_back(EntryOf(r));
        // Must be worked out before startUsn is overwritten on the next line.
        const bool moved = int64_t(reader.Cursor()) != request.startUsn;
        request.startUsn = int64_t(reader.Cursor());
        // A reply of 8 bytes is a bare cursor. That alone does not mean the end: with a reason
        // mask, a stretch without matches gives such a reply while the cursor still moves on.
        if (bytes <= 8 && !moved) break;
        // Stops as well once the cursor has reached the end noted by the query at the top.
        if (bytes <= 8 && request.startUsn >= journal.nextUsn) break;
    }
    if (next) *next = request.startUsn;
    return out;
}

// NTFS keeps the root directory in file record 5.
constexpr uint64_t kRoot = 5;

TEST(MemoryVolume, FreshVolumeEnumeratesSystemFilesButNotTheRoot) {
    MemoryVolume v;
    const auto entries = Enumerate(v);
    std::vector<uint64_t> numbers;
    for (const Entry& e : entries) numbers.push_back(e.number);
    // Record 5, the root, is left out, and so is 15, although FileRecordIsTheNearestInUseAtOrBelow
    // finds that one in use. Other tests rely on these being 14 entries.
    EXPECT_EQ(numbers, (std::vector<uint64_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 24, 25, 26}));
    EXPECT_EQ(entries[0].name, u"$MFT");
    EXPECT_EQ(entries[0].parent, kRoot);
    // With 5 missing from the list, index and record number part: entries[10] is record 11 and
    // entries[11] is record 24, whose parent is 11.
    EXPECT_EQ(entries[10].name, u"$Extend");
    EXPECT_NE(entries[10].attributes & kFileAttributeDirectory, 0u);
    EXPECT_EQ(entries[11].name, u"$Quota");
    EXPECT_EQ(entries[11].parent, 11u);
    // Enumeration describes the present state of a file, not a change to it, so no reason bits are
    // set.
    for (const Entry& e : entries) EXPECT_EQ(e.reason, 0u);
}

TEST(MemoryVolume, EnumerationCursorGivesEveryRecordOnceWhateverTheBatchSize) {
    MemoryVolumeOptions options;
    options.maxRecordsPerEnumReply = 3;
    MemoryVolume small(options);
    MemoryVolume whole;
    // Both volumes get the same contents, so any difference in the lists comes from the batch size
    // alone.
    for (MemoryVolume* v : {&small, &whole}) {
        const uint64_t dir = v->MakeDirectory(MemoryVolume::RootReference(), u"dir");
        for (int i = 0; i < 20; ++i) ASSERT_NE(v->MakeFile(dir, u"f" + std::u16string(1, char16_t(u'a' + i))), 0u);
    }
    uint32_t smallCalls = 0, wholeCalls = 0;
    const auto a = Enumerate(small, INT64_MAX, 65536, &smallCalls);
    const auto b = Enumerate(whole, INT64_MAX, 65536, &wholeCalls);
    ASSERT_EQ(a.size(), b.size());
    // 14 system entries, then the directory and its 20 files.
    ASSERT_EQ(a.size(), 14u + 21u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].number, b[i].number);
        if (i) {
            EXPECT_LT(a[i - 1].number, a[i].number) << "ascending record numbers";
        }
    }
    // Enumerate counts successful calls, so the closing call that finds nothing more is not in
    // this number.
    EXPECT_EQ(wholeCalls, 1u);
    // Eleven replies of 3 records make 33, and a twelfth brings the last 2.
    EXPECT_EQ(smallCalls, 12u);  // 35 records, 3 a reply
}

// Room reserved beforehand (less, as much or more than is made) changes
// nothing the volume holds or reports.
TEST(MemoryVolume, ReservedRoomChangesNothingThatIsMade) {
    // The ASSERT in this lambda leaves the lambda, not the test, so the list comparisons below
    // still run after a failure.
    auto fill = [](MemoryVolume& v) {
        const uint64_t dir = v.MakeDirectory(MemoryVolume::RootReference(), u"目录");
        // From i = 26 on the names repeat in the same directory; MakeFile is expected to accept
        // that.
        for (int i = 0; i < 50; ++i) ASSERT_NE(v.MakeFile(dir, u"file" + std::u16string(1, char16_t(u'a' + i % 26))), 0u);
    };
    MemoryVolume plain;
    fill(plain);
    const auto expected = Enumerate(plain);
    // The third case fits exactly: 51 records for one directory and 50 files, and 252 name units,
    // 2 for the directory and 5 for each file (50 * 5 + 2).
    struct Room {
        uint64_t records, units;
    } rooms[] = {{0, 0}, {10, 20}, {51, 252}, {100000, 1000000}};
    for (const auto& [records, units] : rooms) {
        MemoryVolume reserved;
        reserved.Reserve(records, units);
        fill(reserved);
        const auto got = Enumerate(reserved);
        ASSERT_EQ(got.size(), expected.size()) << records;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].number, expected[i].number) << records;
            EXPECT_EQ(got[i].parent, expected[i].parent) << records;
            EXPECT_EQ(got[i].name, expected[i].name) << records;
        }
        EXPECT_EQ(reserved.NamedObjectCount(), plain.NamedObjectCount()) << records;
    }
}

TEST(MemoryVolume, EnumerationEndsWithHandleEofAndRejectsTinyBuffers) {
    MemoryVolume v;
    std::vector<uint8_t> buffer(4096);
    uint32_t bytes = 0;
    // A fresh volume has nothing at or above record 1000, so the first call already reports the
    // end.
    MftEnumData past{1000, 0, INT64_MAX};
    EXPECT_EQ(v.EnumUsnData(past, buffer.data(), 4096, bytes), kErrorHandleEof);
    MftEnumData first{0, 0, INT64_MAX};
    // 7 bytes cannot hold even the 8-byte cursor. 40 bytes hold it but leave 32, too few for a
    // record; the error keeps a caller from taking an empty reply for progress.
    EXPECT_EQ(v.EnumUsnData(first, buffer.data(), 7, bytes), kErrorInsufficientBuffer);
    EXPECT_EQ(v.EnumUsnData(first, buffer.data(), 40, bytes), kErrorInsufficientBuffer);
}

TEST(MemoryVolume, EnumerationHonoursTheUsnRange) {
    MemoryVolume v;
    const uint64_t before = v.MakeFile(MemoryVolume::RootReference(), u"before.txt");
    UsnJournalData journal{};
    // The journal's end is noted between the two files. The create record of after.txt starts at
    // this USN and its close record lies further on, so the file's last USN is above the bound,
    // while that of before.txt is below it.
    ASSERT_EQ(v.QueryUsnJournal(journal), kErrorSuccess);
    const uint64_t after = v.MakeFile(MemoryVolume::RootReference(), u"after.txt");
    bool sawBefore = false, sawAfter = false;
    for (const Entry& e : Enumerate(v, journal.nextUsn)) {
        sawBefore |= e.number == (before & ntfs::kReferenceRecordMask);
        sawAfter |= e.number == (after & ntfs::kReferenceRecordMask);
        EXPECT_LE(e.usn, journal.nextUsn);
    }
    EXPECT_TRUE(sawBefore);
    EXPECT_FALSE(sawAfter) << "changed after HighUsn: the journal's business";
    // LowUsn above the system files' USN of 0 leaves them out.
    for (const Entry& e : Enumerate(v, INT64_MAX, 65536, nullptr, 1)) EXPECT_GE(e.number, 64u);
}

TEST(MemoryVolume, HardLinkedFileEnumeratesOnceWithItsOldestLink) {
    MemoryVolume v;
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t a = v.MakeDirectory(root, u"a");
    const uint64_t b = v.MakeDirectory(root, u"b");
    const uint64_t file = v.MakeFile(a, u"one.txt");
    ASSERT_EQ(v.AddHardLink(file, b, u"two.txt"), kErrorSuccess);
    // Returns how often the file's record number appears and checks the name at each appearance,
    // so 1 means one entry however many links exist.
    auto named = [&](const std::u16string& name) {
        int count = 0;
        for (const Entry& e : Enumerate(v))
            if (e.number == (file & ntfs::kReferenceRecordMask)) {
                ++count;
                EXPECT_EQ(e.name, name);
            }
        return count;
    };
    EXPECT_EQ(named(u"one.txt"), 1);
    // A link is named by its parent and name together; with the oldest one gone, enumeration falls
    // back to the link that remains.
    ASSERT_EQ(v.RemoveHardLink(file, a, u"one.txt"), kErrorSuccess);
    EXPECT_EQ(named(u"two.txt"), 1);
    ASSERT_EQ(v.RemoveHardLink(file, b, u"two.txt"), kErrorSuccess);
    // Nothing matches the record number any more, so the empty name is not compared with anything.
    EXPECT_EQ(named(u""), 0) << "the last link gone deletes the file";
}

TEST(MemoryVolume, ChangesWriteTheRecordsNtfsWrites) {
    MemoryVolume v;
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t dir = v.MakeDirectory(root, u"docs");
    const uint64_t file = v.MakeFile(dir, u"a.txt");
    ASSERT_EQ(v.Rename(file, root, u"b.txt"), kErrorSuccess);
    ASSERT_EQ(v.Delete(file), kErrorSuccess);
    const auto records = ReadAll(v);
    const uint64_t d = dir & ntfs::kReferenceRecordMask, f = file & ntfs::kReferenceRecordMask;
    struct Expected {
        uint64_t number, parent;
        const char16_t* name;
        uint32_t reason;
    };
    // A creation writes two records, the second with the close bit added. The rename gives the old
    // name with the old parent, then the new name with the new parent, and the old-name bit is not
    // carried into the records that follow. The delete needs a single record.
    const Expected expected[] = {
        {d, kRoot, u"docs", kUsnReasonFileCreate},
        {d, kRoot, u"docs", kUsnReasonFileCreate | kUsnReasonClose},
        {f, d, u"a.txt", kUsnReasonFileCreate},
        {f, d, u"a.txt", kUsnReasonFileCreate | kUsnReasonClose},
        {f, d, u"a.txt", kUsnReasonRenameOldName},
        {f, kRoot, u"b.txt", kUsnReasonRenameNewName},
        {f, kRoot, u"b.txt", kUsnReasonRenameNewName | kUsnReasonClose},
        {f, kRoot, u"b.txt", kUsnReasonFileDelete | kUsnReasonClose},
    };
    ASSERT_EQ(records.size(), std::size(expected));
    // Running sum of the record sizes: the first record sits at 0 and the next starts where it
    // ends, so a gap or a wrong size shows at the first record after it.
    int64_t usn = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].number, expected[i].number) << i;
        EXPECT_EQ(records[i].parent, expected[i].parent) << i;
        EXPECT_EQ(records[i].name, expected[i].name) << i;
        EXPECT_EQ(records[i].reason, expected[i].reason) << i;
        EXPECT_EQ(records[i].usn, usn) << "a USN is the record's byte offset";
        usn += UsnRecordSize(uint32_t(records[i].name.size()));
    }
    UsnJournalData journal{};
    ASSERT_EQ(v.QueryUsnJournal(journal), kErrorSuccess);
    // The next USN is the offset at which the following record will be written, so it equals the
    // sum of all sizes so far.
    EXPECT_EQ(journal.nextUsn, usn);
    EXPECT_EQ(journal.firstUsn, 0);
}

TEST(MemoryVolume, ReasonsGatherWhileOpenAndRepeatsWriteNothingUntilClose) {
    MemoryVolume v;
    uint64_t file = 0;
    // The last argument keeps the file open, so no close record is written until Close and the
    // reasons can build up.
    ASSERT_EQ(v.Create(MemoryVolume::RootReference(), u"log.txt", kFileAttributeArchive, &file, true), 0u);
    ASSERT_EQ(v.SetDataSize(file, 100), 0u);
    ASSERT_EQ(v.SetDataSize(file, 200), 0u);  // another extend: no record
    ASSERT_EQ(v.SetAttributes(file, kFileAttributeHidden), 0u);
    ASSERT_EQ(v.Close(file), 0u);
    const auto records = ReadAll(v);
    std::vector<uint32_t> reasons;
    for (const Entry& e : records) reasons.push_back(e.reason);
    const uint32_t c = kUsnReasonFileCreate, x = kUsnReasonDataExtend, b = kUsnReasonBasicInfoChange;
    // Each record repeats the reasons gathered since the open and adds its own. The second extend
    // adds no new bit, so five steps leave four records.
    EXPECT_EQ(reasons, (std::vector<uint32_t>{c, c | x, c | x | b, c | x | b | kUsnReasonClose}));
    // The attributes set last replace the archive bit the file was created with.
    EXPECT_EQ(records.back().attributes, kFileAttributeHidden);
}

TEST(MemoryVolume, ReadFiltersByReasonMaskAndOnlyOnClose) {
    MemoryVolume v;
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t file = v.MakeFile(root, u"x");
    ASSERT_EQ(v.Rename(file, root, u"y"), 0u);
    const uint32_t mask = kUsnReasonFileCreate | kUsnReasonFileDelete | kUsnReasonRenameOldName |
                          kUsnReasonRenameNewName;
    // A single shared bit is enough to match: the two close records pass although the mask has no
    // close bit, because they repeat the create and new-name reasons.
    EXPECT_EQ(ReadAll(v, 0, mask).size(), 5u);
    EXPECT_EQ(ReadAll(v, 0, kUsnReasonRenameOldName).size(), 1u);
    // With onlyOnClose set, the create, old-name and new-name records drop out, which leaves the
    // closes of the creation and of the rename.
    const auto closes = ReadAll(v, 0, mask | kUsnReasonClose, 1);
    ASSERT_EQ(closes.size(), 2u);
    for (const Entry& e : closes) EXPECT_NE(e.reason & kUsnReasonClose, 0u);
    // Nothing matches: an 8-byte reply whose cursor still moves to the end.
    int64_t next = 0;
    EXPECT_TRUE(ReadAll(v, 0, kUsnReasonEaChange, 0, &next).empty());
    UsnJournalData journal{};
    ASSERT_EQ(v.QueryUsnJournal(journal), 0u);
    EXPECT_EQ(next, journal.nextUsn);
}

TEST(MemoryVolume, JournalTrimsInAllocationDeltaStepsAndOldUsnsAreGone) {
    MemoryVolumeOptions options;
    options.journalMaximumSize = 64 * 1024;
    options.journalAllocationDelta = 16 * 1024;
    MemoryVolume v(options);
    const uint64_t root = MemoryVolume::RootReference();
    // Each file writes two records with a name of 25 units, or 50 bytes. The names alone come to
    // 6000 * 50 = 300000 bytes, well over the 64 KiB maximum, so trimming must happen.
    for (int i = 0; i < 3000; ++i) ASSERT_NE(v.MakeFile(root, u"file-" + std::u16string(20, u'x')), 0u);
    UsnJournalData journal{};
    ASSERT_EQ(v.QueryUsnJournal(journal), 0u);
    EXPECT_GT(journal.firstUsn, 0);
    EXPECT_EQ(journal.firstUsn % (16 * 1024), 0);
    // The journal may outgrow its maximum by one step before it is cut: at most 64 + 16 = 80 KiB
    // between the first and next USN.
    EXPECT_LE(uint64_t(journal.nextUsn - journal.firstUsn), options.journalMaximumSize + options.journalAllocationDelta);
    EXPECT_LE(v.JournalBytesHeld(), options.journalMaximumSize + 2 * options.journalAllocationDelta);
    std::vector<uint8_t> buffer(4096);
    uint32_t bytes = 0;
    // Any USN below the first one held is gone, even one just 8 bytes short of it. Zero is the
    // exception, as the read from 0 below shows.
    ReadUsnJournalData old{journal.firstUsn - 8, 0xFFFFFFFF, 0, 0, 0, journal.usnJournalId};
    EXPECT_EQ(v.ReadUsnJournal(old, buffer.data(), 4096, bytes), kErrorJournalEntryDeleted);
    const auto all = ReadAll(v, 0);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().usn, journal.firstUsn) << "StartUsn 0 starts at the first record held";
}

TEST(MemoryVolume, JournalErrorsAsTheControlsGiveThem) {
    MemoryVolumeOptions options;
    options.withJournal = false;
    MemoryVolume v(options);
    UsnJournalData journal{};
    EXPECT_EQ(v.QueryUsnJournal(journal), kErrorJournalNotActive);
    std::vector<uint8_t> buffer(4096);
    uint32_t bytes = 0;
    // The journal id is 0 because there is no journal to name yet; the missing journal is reported
    // in preference to the wrong id.
    ReadUsnJournalData read{0, 0xFFFFFFFF, 0, 0, 0, 0};
    EXPECT_EQ(v.ReadUsnJournal(read, buffer.data(), 4096, bytes), kErrorJournalNotActive);

    ASSERT_EQ(v.CreateUsnJournal({0x800000, 0x100000}), 0u);
    ASSERT_EQ(v.QueryUsnJournal(journal), 0u);
    EXPECT_EQ(journal.maximumSize, 0x800000u);
    EXPECT_EQ(journal.allocationDelta, 0x100000u);
    EXPECT_NE(journal.usnJournalId, 0u);
    // An id other than the current one is refused, so a reader holding a cursor from an earlier
    // journal cannot apply it to this one.
    read.usnJournalId = journal.usnJournalId + 1;
    EXPECT_EQ(v.ReadUsnJournal(read, buffer.data(), 4096, bytes), kErrorInvalidParameter);

    // Holds the volume in the state between the start and the end of a deletion, where querying,
    // creating and reading all give the same error.
    v.BeginJournalDeletion();
    EXPECT_EQ(v.QueryUsnJournal(journal), kErrorJournalDeleteInProgress);
    EXPECT_EQ(v.CreateUsnJournal({0x800000, 0x100000}), kErrorJournalDeleteInProgress);
    // The right id is put back so that the error comes from the deletion and not from the mismatch
    // tested above.
    read.usnJournalId = journal.usnJournalId;
    EXPECT_EQ(v.ReadUsnJournal(read, buffer.data(), 4096, bytes), kErrorJournalDeleteInProgress);
    v.FinishJournalDeletion();
    EXPECT_EQ(v.QueryUsnJournal(journal), kErrorJournalNotActive);
}

TEST(MemoryVolume, NotifyWaitLastsUntilTheDeletionEnds) {
    MemoryVolume v;
    UsnJournalData old{};
    ASSERT_EQ(v.QueryUsnJournal(old), 0u);
    const uint64_t file = v.MakeFile(MemoryVolume::RootReference(), u"f");
    // Leaves the end of the deletion to the finisher thread, so that the notify call below really
    // has to wait.
    v.SetDeletionEndsOnWait(false);
    v.BeginJournalDeletion();
    MemoryObjectInfo info;
    ASSERT_TRUE(v.Describe(file & ntfs::kReferenceRecordMask, info));
    EXPECT_EQ(info.usn, 0) << "deleting a journal resets every file's USN";
    // Spins until a wait has been counted. Finishing earlier would let the notify call return
    // without having waited, and the test would prove nothing.
    std::thread finisher([&] {
        while (v.DeletionWaits() == 0) std::this_thread::yield();
        v.FinishJournalDeletion();
    });
    // The notify flag alone starts no deletion; it waits for the one under way, and the id can be
    // 0.
    EXPECT_EQ(v.DeleteUsnJournal({0, kUsnDeleteFlagNotify, 0}), 0u);
    finisher.join();
    UsnJournalData journal{};
    EXPECT_EQ(v.QueryUsnJournal(journal), kErrorJournalNotActive);
    ASSERT_EQ(v.CreateUsnJournal({0x2000000, 0x400000}), 0u);
    ASSERT_EQ(v.QueryUsnJournal(journal), 0u);
    EXPECT_NE(journal.usnJournalId, old.usnJournalId);
    EXPECT_EQ(journal.nextUsn, 0) << "a new journal starts again at 0";
}

TEST(MemoryVolume, ReadWithBytesToWaitForReturnsWhenRecordsArrive) {
    MemoryVolume v;
    UsnJournalData journal{};
    ASSERT_EQ(v.QueryUsnJournal(journal), 0u);
    std::vector<uint8_t> buffer(4096);
    uint32_t bytes = 0;
    // Starts at the journal's end and asks for at least 1 byte, so the read has nothing to return
    // until a record is written.
    ReadUsnJournalData request{journal.nextUsn, 0xFFFFFFFF, 0, 0, 1, journal.usnJournalId};
    // The file is made after the read has been counted as called, so its records do not exist yet
    // when the request is prepared.
    std::thread writer([&] {
        while (v.CallCount(VolumeControl::kReadJournal) == 0) std::this_thread::yield();
        v.MakeFile(MemoryVolume::RootReference(), u"late");
    });
    ASSERT_EQ(v.ReadUsnJournal(request, buffer.data(), 4096, bytes), 0u);
    writer.join();
    // More than the bare 8-byte cursor, so at least part of a record came along.
    EXPECT_GT(bytes, 8u);
}

// Walks a file record's attributes: type -> offset.
std::vector<std::pair<uint32_t, uint32_t>> Attributes(const uint8_t* record, uint32_t size) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t at = ntfs::Load16(record + ntfs::kRecordAttrsOffset);
    // An attribute starts with its type and length, 4 bytes each, and both must lie inside the
    // record before they are read.
    while (at + 8 <= size) {
        const uint32_t type = ntfs::Load32(record + at);
        if (type == ntfs::kAttrEnd) break;
        out.push_back({type, at});
        const uint32_t length = ntfs::Load32(record + at + ntfs::kAttrLength);
        // A zero length would leave the offset where it is and repeat this attribute without end.
        if (length == 0) break;
        at += length;
    }
    return out;
}

TEST(MemoryVolume, FileRecordIsTheNearestInUseAtOrBelow) {
    MemoryVolume v;
    // The reply is a 12-byte header, made of the 8-byte reference and the 4-byte record length,
    // followed by the record of 1024 bytes.
    std::vector<uint8_t> buffer(12 + 1024);
    uint32_t bytes = 0;
    // Records 16 to 23 are free on a fresh volume, so asking for 20 gives 15, and asking for
    // anything above 26 gives 26. A caller must therefore compare the returned number with the one
    // it asked for.
    struct Case {
        uint64_t asked, returned;
    } cases[] = {{15, 15}, {20, 15}, {5, 5}, {30, 26}, {1000, 26}};
    for (const Case& c : cases) {
        ASSERT_EQ(v.GetNtfsFileRecord({c.asked}, buffer.data(), uint32_t(buffer.size()), bytes), 0u);
        NtfsFileRecordOutputHeader header;
        std::memcpy(&header, buffer.data(), sizeof header);
        EXPECT_EQ(header.fileReferenceNumber & ntfs::kReferenceRecordMask, c.returned) << c.asked;
        EXPECT_EQ(ntfs::Load32(buffer.data() + 12 + ntfs::kRecordNumber), c.returned);
    }
    // 1000 bytes are fewer than the 1036 that header and record need.
    EXPECT_EQ(v.GetNtfsFileRecord({5}, buffer.data(), 1000, bytes), kErrorInsufficientBuffer);
}

TEST(MemoryVolume, FileRecordHoldsNamesTimesAndSizes) {
    MemoryVolume v;
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t dir = v.MakeDirectory(root, u"文件夹");
    const uint64_t file = v.MakeFile(dir, u"big.bin");
    ASSERT_EQ(v.AddHardLink(file, root, u"alias.bin"), 0u);
    ASSERT_EQ(v.SetDataSize(file, 1 << 20), 0u);
    ASSERT_EQ(v.SetTimes(file, {111, 222, 333, 444}), 0u);
    std::vector<uint8_t> buffer(12 + 1024);
    uint32_t bytes = 0;
    // The low 32 bits are enough here: they drop the sequence number in the top 16 bits, and the
    // record number is small.
    ASSERT_EQ(v.GetNtfsFileRecord({file & 0xFFFFFFFF}, buffer.data(), uint32_t(buffer.size()), bytes), 0u);
    const uint8_t* r = buffer.data() + 12;
    EXPECT_EQ(ntfs::Load32(r), ntfs::kRecordMagic);
    EXPECT_EQ(ntfs::Load16(r + ntfs::kRecordFlags), ntfs::kRecordFlagInUse);
    EXPECT_EQ(ntfs::Load16(r + ntfs::kRecordLinkCount), 2);
    // Fixups applied: the update-sequence array repeats each sector's end.
    const uint16_t usaAt = ntfs::Load16(r + ntfs::kRecordUsaOffset);
    // Entry 0 of the array is the check value itself, hence the + 2. For s = 0 the first saved
    // word is compared with bytes 510 and 511, for s = 1 the second with bytes 1022 and 1023.
    for (int s = 0; s < 2; ++s)
        EXPECT_EQ(ntfs::Load16(r + usaAt + 2 + 2 * s), ntfs::Load16(r + 512 * (s + 1) - 2));
    const auto attributes = Attributes(r, 1024);
    // Standard information, one name for each of the two links, and the data.
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(attributes[0].first, ntfs::kAttrStandardInformation);
    EXPECT_EQ(attributes[1].first, ntfs::kAttrFileName);
    EXPECT_EQ(attributes[2].first, ntfs::kAttrFileName);
    EXPECT_EQ(attributes[3].first, ntfs::kAttrData);
    const uint8_t* fn = r + attributes[1].second;
    const uint8_t* value = fn + ntfs::Load16(fn + ntfs::kAttrValueOffset);
    // The parent is stored as a full reference, sequence number included, so it is compared
    // unmasked.
    EXPECT_EQ(ntfs::Load64(value + ntfs::kFnParentReference), dir);
    EXPECT_EQ(ntfs::Load64(value + ntfs::kFnCreationTime), 111u);
    EXPECT_EQ(ntfs::Load64(value + ntfs::kFnMftChangeTime), 333u);
    EXPECT_EQ(ntfs::Load64(value + ntfs::kFnDataSize), 0u) << "NTFS keeps $FILE_NAME sizes lazily";
    EXPECT_EQ(value[ntfs::kFnNameLength], 7);
    EXPECT_EQ(ntfs::Load16(value + ntfs::kFnName), u'b');
    const uint8_t* data = r + attributes[3].second;
    // One mebibyte cannot fit in a 1024-byte record, so the data must be non-resident and its size
    // is read from the non-resident header.
    EXPECT_EQ(data[ntfs::kAttrNonResident], 1);
    EXPECT_EQ(ntfs::Load64(data + ntfs::kAttrDataSize), uint64_t(1) << 20);

    // Reuses the buffer, so r now shows the directory's record, and the pointers taken into the
    // file's record no longer point at its attributes.
    ASSERT_EQ(v.GetNtfsFileRecord({dir & 0xFFFFFFFF}, buffer.data(), uint32_t(buffer.size()), bytes), 0u);
    EXPECT_EQ(ntfs::Load16(r + ntfs::kRecordFlags), ntfs::kRecordFlagInUse | ntfs::kRecordFlagDirectory);
    const auto dirAttributes = Attributes(r, 1024);
    // A directory has an index root in the place where a file has its data.
    ASSERT_EQ(dirAttributes.size(), 3u);
    EXPECT_EQ(dirAttributes[2].first, ntfs::kAttrIndexRoot);
    const uint8_t* dfn = r + dirAttributes[1].second;
    const uint8_t* dvalue = dfn + ntfs::Load16(dfn + ntfs::kAttrValueOffset);
    EXPECT_EQ(ntfs::Load32(dvalue + ntfs::kFnFileAttributes) & ntfs::kFnFlagDirectory, ntfs::kFnFlagDirectory);
}

TEST(MemoryVolume, DataMovedToAnExtensionRecordIsReachedThroughTheAttributeList) {
    MemoryVolume v;
    const uint64_t file = v.MakeFile(MemoryVolume::RootReference(), u"frag.bin");
    ASSERT_EQ(v.SetDataSize(file, 300), 0u);
    ASSERT_EQ(v.MoveDataToExtensionRecord(file), 0u);
    std::vector<uint8_t> buffer(12 + 1024);
    uint32_t bytes = 0;
    ASSERT_EQ(v.GetNtfsFileRecord({file & 0xFFFFFFFF}, buffer.data(), uint32_t(buffer.size()), bytes), 0u);
    const uint8_t* r = buffer.data() + 12;
    const auto attributes = Attributes(r, 1024);
    ASSERT_GE(attributes.size(), 2u);
    EXPECT_EQ(attributes[1].first, ntfs::kAttrAttributeList);
    // The base record must not keep a second copy; the list is the one way to the data.
    for (const auto& a : attributes) EXPECT_NE(a.first, ntfs::kAttrData);
    const uint8_t* list = r + attributes[1].second;
    const uint8_t* entry = list + ntfs::Load16(list + ntfs::kAttrValueOffset);
    const uint32_t listBytes = ntfs::Load32(list + ntfs::kAttrValueLength);
    uint64_t dataRecord = 0;
    // List entries vary in size, so the walk steps by the length stored in each one. The entry for
    // the data gives the reference of the record that now holds it.
    for (uint32_t at = 0; at < listBytes; at += ntfs::Load16(entry + at + ntfs::kAlLength))
        if (ntfs::Load32(entry + at) == ntfs::kAttrData) dataRecord = ntfs::Load64(entry + at + ntfs::kAlReference);
    ASSERT_NE(dataRecord, 0u);
    // Overwrites the buffer that list and entry point into; dataRecord was copied out before.
    ASSERT_EQ(v.GetNtfsFileRecord({dataRecord & 0xFFFFFFFF}, buffer.data(), uint32_t(buffer.size()), bytes), 0u);
    // An extension record points back to its base with the full reference, which is how it can be
    // told from a file of its own.
    EXPECT_EQ(ntfs::Load64(r + ntfs::kRecordBaseReference), file);
    const auto extension = Attributes(r, 1024);
    ASSERT_EQ(extension.size(), 1u);
    EXPECT_EQ(extension[0].first, ntfs::kAttrData);
    EXPECT_EQ(ntfs::Load32(r + extension[0].second + ntfs::kAttrValueLength), 300u);
    // The extension record is in use but is no file, so enumeration must not list it.
    for (const Entry& e : Enumerate(v)) EXPECT_NE(e.number, dataRecord & ntfs::kReferenceRecordMask);
}

TEST(MemoryVolume, ReusedRecordsGetTheNextSequenceAndStaleReferencesFail) {
    MemoryVolume v;
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t first = v.MakeFile(root, u"a");
    ASSERT_EQ(v.Delete(first), 0u);
    const uint64_t second = v.MakeFile(root, u"b");
    // The record number alone cannot tell the two files apart; the sequence number, one higher, is
    // what makes the old reference fail below.
    EXPECT_EQ(second & ntfs::kReferenceRecordMask, first & ntfs::kReferenceRecordMask);
    EXPECT_EQ(ntfs::ReferenceSequence(second), ntfs::ReferenceSequence(first) + 1);
    EXPECT_EQ(v.Delete(first), kErrorFileNotFound);
    const uint64_t dir = v.MakeDirectory(root, u"d");
    v.MakeFile(dir, u"inside");
    EXPECT_EQ(v.Delete(dir), kErrorDirNotEmpty);
    // Moving a directory into itself would cut it off from the root.
    EXPECT_EQ(v.Rename(dir, dir, u"loop"), kErrorInvalidParameter);
    // MakeFile signals refusal with 0. A backslash is not allowed in a name, and the length limit
    // is tried on both sides: 256 units fail, 255 pass.
    EXPECT_EQ(v.MakeFile(root, u"bad\\name"), 0u);
    EXPECT_EQ(v.MakeFile(root, std::u16string(256, u'n')), 0u);
    EXPECT_NE(v.MakeFile(root, std::u16string(255, u'n')), 0u);
}

TEST(MemoryVolume, RecordNumbersBeyondTwoToThe27thEnumerate) {
    MemoryVolume v;
    uint64_t far = 0;
    // Places a file at record 134217728, leaving a huge gap of unused numbers that enumeration has
    // to cross.
    ASSERT_EQ(v.CreateAt(uint64_t(1) << 27, MemoryVolume::RootReference(), u"far.txt", kFileAttributeArchive, &far),
              0u);
    const uint64_t near = v.MakeFile(MemoryVolume::RootReference(), u"near.txt");
    EXPECT_EQ(near & ntfs::kReferenceRecordMask, 64u) << "new records still take the lowest free number";
    const auto entries = Enumerate(v);
    ASSERT_FALSE(entries.empty());
    // Entries come in ascending order, so the far file is last, after near.txt at 64.
    EXPECT_EQ(entries.back().number, uint64_t(1) << 27);
    EXPECT_EQ(entries.back().name, u"far.txt");
}

TEST(MemoryVolume, FaultsFailTruncateAndCorruptChosenCalls) {
    MemoryVolume v;
    std::vector<uint8_t> buffer(65536);
    uint32_t bytes = 0;
    MftEnumData request{0, 0, INT64_MAX};
    // Fails the second call from here and no other: the first and third succeed with the same
    // request.
    v.Faults().FailCall(VolumeControl::kEnumUsnData, 2, kErrorFileCorrupt);
    EXPECT_EQ(v.EnumUsnData(request, buffer.data(), 65536, bytes), 0u);
    EXPECT_EQ(v.EnumUsnData(request, buffer.data(), 65536, bytes), kErrorFileCorrupt);
    EXPECT_EQ(v.EnumUsnData(request, buffer.data(), 65536, bytes), 0u);

    // Call numbers count from the moment a fault is set. Three enumerations have already run, and
    // 1 still means the next one.
    v.Faults().TruncateReply(VolumeControl::kEnumUsnData, 1, 100);
    ASSERT_EQ(v.EnumUsnData(request, buffer.data(), 65536, bytes), 0u);
    EXPECT_EQ(bytes, 100u);
    UsnRecordReader cut(buffer.data(), bytes);
    UsnRecordView r;
    // The 100 bytes hold the cursor and the whole first record, but cut the second short. The
    // reader must hand out the first and then report corruption instead of reading past the end.
    EXPECT_EQ(cut.Next(r), UsnParse::kRecord);
    EXPECT_EQ(cut.Next(r), UsnParse::kCorrupt);

    const RecordCorruption kinds[] = {RecordCorruption::kZeroLength,        RecordCorruption::kLengthPastEnd,
                                      RecordCorruption::kLengthNotAligned,  RecordCorruption::kLengthBelowHeader,
                                      RecordCorruption::kBadVersion,        RecordCorruption::kNameOutsideRecord,
                                      RecordCorruption::kOddNameLength};
    for (RecordCorruption kind : kinds) {
        // Records are counted from 0, so damaging record 2 leaves records 0 and 1 readable, which
        // is why good must be 2 for each kind.
        v.Faults().MutateReply(VolumeControl::kEnumUsnData, 1, CorruptRecord(2, kind));
        ASSERT_EQ(v.EnumUsnData(request, buffer.data(), 65536, bytes), 0u);
        UsnRecordReader reader(buffer.data(), bytes);
        int good = 0;
        UsnParse last;
        while ((last = reader.Next(r)) == UsnParse::kRecord) ++good;
        EXPECT_EQ(good, 2) << int(kind);
        EXPECT_EQ(last, UsnParse::kCorrupt) << int(kind);
    }
    // Unlike FailCall, this fault stays on, so the second query fails as well.
    v.Faults().FailFrom(VolumeControl::kQueryJournal, 1, kErrorInvalidFunction);
    UsnJournalData journal{};
    EXPECT_EQ(v.QueryUsnJournal(journal), kErrorInvalidFunction);
    EXPECT_EQ(v.QueryUsnJournal(journal), kErrorInvalidFunction);
}

}  // namespace
