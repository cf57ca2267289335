// Volume discovery over a drive source of in-memory volumes: which drives
// are listed and opened, the scope-list rows, the journal set-up and its
// repair, and what a slot holds when a step fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "index/volume_discovery.h"
#include "index/volume_slots.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/messages.h"

namespace {

// Fixture that collects what discovery reports: the sinks append to rows and errors, AddNtfs
// builds a drive, and Discover installs the drive source and runs discovery in one step. The
// slots, sinks and drive source are global, so SetUp and TearDown both close the volumes, and no
// test sees the slots of the one before.
class VolumeDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        CloseVolumes();
        SetScopeRowSink([this](int index, const std::u16string& text) {
            rows.push_back(text);
            // The row is pushed before the check, so its own position is size - 1: the first row
            // must come with index 0, the second with index 1.
            EXPECT_EQ(index, int(rows.size()) - 1) << "rows go at the next position";
        });
        SetErrorSink([this](const std::string& text) { errors.push_back(text); });
    }
    // Both sinks capture this and have to be cleared before the fixture is destroyed, or a later
    // message would be written into dead vectors. The empty drive source takes the place of the
    // test's drives.
    void TearDown() override {
        CloseVolumes();
        SetScopeRowSink(nullptr);
        SetErrorSink(nullptr);
        SetDriveSource(std::make_unique<MemoryDriveSource>());
    }

    // The drive and the caller share the volume, so a test can arm faults before discovery and
    // count calls after it. Drive type and file system are left at MemoryDrive's defaults, which
    // the tests rely on to be a fixed NTFS drive.
    std::shared_ptr<MemoryVolume> AddNtfs(MemoryDriveSource& drives, char letter, std::u16string label,
                                          MemoryVolumeOptions options = {}) {
        auto volume = std::make_shared<MemoryVolume>(options);
        MemoryDrive drive;
        drive.letter = letter;
        drive.label = std::move(label);
        drive.volume = volume;
        drives.Add(drive);
        return volume;
    }
    void Discover(std::unique_ptr<MemoryDriveSource> drives) {
        // The raw pointer is taken before the move, since drives is null once ownership has passed
        // to SetDriveSource.
        source = drives.get();
        SetDriveSource(std::move(drives));
        DiscoverVolumes();
    }
    // The letter must be upper case: 'C' - 'A' is 2, while 'c' - 'A' would be 34, past the 26
    // letters.
    static VolumeSlot& Slot(char letter) { return VolumeSlots[letter - 'A']; }

    std::vector<std::u16string> rows;
    std::vector<std::string> errors;
    // Borrowed pointer; the object belongs to whoever holds the installed drive source.
    MemoryDriveSource* source = nullptr;
};

// E differs from the accepted drives only in its file system and F only in its drive type, so each
// filter is tested by itself. Both carry a volume that could be opened, so an empty slot shows
// that the drive was passed over.
TEST_F(VolumeDiscovery, FixedNtfsDrivesAreListedAndOpenedOthersAreNot) {
    auto drives = std::make_unique<MemoryDriveSource>();
    auto c = AddNtfs(*drives, 'C', u"System");
    auto d = AddNtfs(*drives, 'D', u"");
    MemoryDrive fat;
    fat.letter = 'E';
    fat.fileSystem = u"FAT32";
    fat.volume = std::make_shared<MemoryVolume>();
    drives->Add(fat);
    MemoryDrive stick;
    stick.letter = 'F';
    stick.driveType = kDriveRemovable;
    stick.volume = std::make_shared<MemoryVolume>();
    drives->Add(stick);
    MemoryDriveSource* raw = drives.get();
    Discover(std::move(drives));

    // An empty label still leaves the space before the bracket, so D gives " (D:)" and not "(D:)".
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"System (C:)", u" (D:)"}));
    EXPECT_TRUE(errors.empty());
    for (char letter : {'C', 'D'}) {
        VolumeSlot& slot = Slot(letter);
        ASSERT_TRUE(slot.volumeHandle) << letter;
        EXPECT_EQ(slot.bytesPerCluster, 4096u);
        // The buffer is 15 bytes larger than one file record: 1024 + 15 = 1039.
        EXPECT_EQ(slot.fileRecordBufferSize, 1024u + 15);
        EXPECT_NE(slot.fileRecordBuffer, nullptr);
    }
    // The volume itself is asked for its journal, so the slot is compared with the real values and
    // not with constants copied into the test.
    UsnJournalData journal{};
    ASSERT_EQ(c->QueryUsnJournal(journal), 0u);
    EXPECT_EQ(Slot('C').journalId, journal.usnJournalId);
    EXPECT_EQ(Slot('C').firstUsn, journal.firstUsn);
    EXPECT_EQ(Slot('C').nextUsn, journal.nextUsn);
    EXPECT_FALSE(Slot('E').volumeHandle);
    EXPECT_FALSE(Slot('F').volumeHandle);
    // An empty handle alone would not tell a drive that was opened and closed again from one never
    // touched; an open count of 0 does.
    EXPECT_EQ(raw->OpenCount('E'), 0u);
    EXPECT_EQ(raw->OpenCount('F'), 0u);
    for (const auto& volume : {c, d}) {
        EXPECT_EQ(volume->CallCount(VolumeControl::kCreateJournal), 0u) << "an existing journal is kept";
        EXPECT_TRUE(volume->DeleteRequests().empty());
    }
}

// Without a journal the first query fails, discovery creates one and must then record the new
// journal's id and positions, not what the failed query left behind.
TEST_F(VolumeDiscovery, VolumeWithoutJournalGetsEightMegabytesInOneMegabyteSteps) {
    auto drives = std::make_unique<MemoryDriveSource>();
    MemoryVolumeOptions noJournal;
    noJournal.withJournal = false;
    auto c = AddNtfs(*drives, 'C', u"System", noJournal);
    Discover(std::move(drives));
    const CreateUsnJournalData asked = c->LastCreateRequest();
    // 0x800000 is 8 * 1024 * 1024 bytes and 0x100000 is 1024 * 1024.
    EXPECT_EQ(asked.maximumSize, 0x800000u);
    EXPECT_EQ(asked.allocationDelta, 0x100000u);
    UsnJournalData journal{};
    ASSERT_EQ(c->QueryUsnJournal(journal), 0u);
    // Zero is what a slot holds when it has no journal, so this check keeps the next one from
    // passing with zero on both sides.
    EXPECT_NE(Slot('C').journalId, 0u);
    EXPECT_EQ(Slot('C').journalId, journal.usnJournalId);
    EXPECT_EQ(Slot('C').firstUsn, journal.firstUsn);
    EXPECT_EQ(Slot('C').nextUsn, journal.nextUsn);
}

// A journal under deletion cannot be used or replaced until the deletion is over, so the order is
// wait, create, query. The sizes differ from those for a missing journal: 0x2000000 is 32 MiB and
// 0x400000 is 4 MiB.
TEST_F(VolumeDiscovery, JournalBeingDeletedIsWaitedForAndMadeAgainAtThirtyTwoMegabytes) {
    auto drives = std::make_unique<MemoryDriveSource>();
    auto c = AddNtfs(*drives, 'C', u"System");
    // The old id has to be read before the deletion begins; comparing it with the id found
    // afterwards shows that the journal is a new one.
    UsnJournalData old{};
    ASSERT_EQ(c->QueryUsnJournal(old), 0u);
    c->BeginJournalDeletion();
    Discover(std::move(drives));
    EXPECT_EQ(c->DeletionWaits(), 1u);
    const auto deletes = c->DeleteRequests();
    ASSERT_EQ(deletes.size(), 1u);
    // The flags are compared for equality, not tested for one bit, so a request that also carried
    // the delete flag would fail here.
    EXPECT_EQ(deletes[0].deleteFlags, kUsnDeleteFlagNotify) << "a wait, never a deletion";
    EXPECT_EQ(deletes[0].usnJournalId, 0u);
    EXPECT_EQ(c->LastCreateRequest().maximumSize, 0x2000000u);
    EXPECT_EQ(c->LastCreateRequest().allocationDelta, 0x400000u);
    UsnJournalData journal{};
    ASSERT_EQ(c->QueryUsnJournal(journal), 0u);
    EXPECT_NE(journal.usnJournalId, old.usnJournalId);
    EXPECT_EQ(Slot('C').journalId, journal.usnJournalId);
    EXPECT_EQ(Slot('C').nextUsn, journal.nextUsn);
}

// The journal's 0x10000 bytes are 64 KiB, far below the 8 MiB discovery would ask for itself. Size
// is no reason to replace a journal, since that would throw away its records.
TEST_F(VolumeDiscovery, ExistingJournalIsKeptWhateverItsSize) {
    auto drives = std::make_unique<MemoryDriveSource>();
    MemoryVolumeOptions tiny;
    tiny.journalMaximumSize = 0x10000;
    tiny.journalAllocationDelta = 0x1000;
    auto c = AddNtfs(*drives, 'C', u"System", tiny);
    // Making a file writes to the journal, so nextUsn is above 0 and the checks on it cannot pass
    // with a slot that was never filled.
    c->MakeFile(MemoryVolume::RootReference(), u"a.txt");
    UsnJournalData before{};
    ASSERT_EQ(c->QueryUsnJournal(before), 0u);
    Discover(std::move(drives));
    UsnJournalData after{};
    ASSERT_EQ(c->QueryUsnJournal(after), 0u);
    EXPECT_EQ(c->CallCount(VolumeControl::kCreateJournal), 0u);
    EXPECT_TRUE(c->DeleteRequests().empty());
    EXPECT_EQ(after.maximumSize, 0x10000u);
    EXPECT_EQ(after.usnJournalId, before.usnJournalId);
    EXPECT_EQ(Slot('C').nextUsn, before.nextUsn);
    EXPECT_GT(Slot('C').nextUsn, 0);
}

// The failing drive stands between two good ones: the row for D shows that rows do not depend on
// the open, and the handle and journal id of E show that the loop goes on.
TEST_F(VolumeDiscovery, UnopenableVolumeKeepsItsRowAndTheNextIsStillProcessed) {
    auto drives = std::make_unique<MemoryDriveSource>();
    AddNtfs(*drives, 'C', u"System");
    MemoryDrive locked;
    locked.letter = 'D';
    locked.label = u"Data";
    locked.openError = kErrorAccessDenied;
    drives->Add(locked);
    AddNtfs(*drives, 'E', u"Backup");
    Discover(std::move(drives));
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"System (C:)", u"Data (D:)", u"Backup (E:)"}));
    ASSERT_EQ(errors.size(), 1u);
    // The message names the drive letter and ends with the Windows error number, here 5 for access
    // denied.
    EXPECT_EQ(errors[0], "创建卷D失败 代码5");
    EXPECT_TRUE(Slot('C').volumeHandle);
    EXPECT_FALSE(Slot('D').volumeHandle);
    EXPECT_EQ(Slot('D').fileRecordBuffer, nullptr);
    EXPECT_EQ(Slot('D').journalId, 0u);
    EXPECT_TRUE(Slot('E').volumeHandle);
    EXPECT_NE(Slot('E').journalId, 0u);
}

// The window asks for the volumes refused for want of rights, to say so
// once: they get no box of their own, every other failure still does, and
// every row stays.
TEST_F(VolumeDiscovery, VolumesRefusedForRightsAreCollectedNotBoxed) {
    auto drives = std::make_unique<MemoryDriveSource>();
    // An openError of 0 lets the open succeed, so D is the one drive of the four that ends up with
    // a handle.
    const struct {
        char letter;
        uint32_t openError;
    } table[] = {{'C', kErrorAccessDenied}, {'D', 0}, {'E', kErrorAccessDenied}, {'F', kErrorInvalidFunction}};
    for (const auto& row : table) {
        MemoryDrive drive;
        drive.letter = row.letter;
        drive.label = u"V";
        drive.openError = row.openError;
        // Refused drives get a volume too, so openError is the one thing that can keep their slots
        // empty.
        drive.volume = std::make_shared<MemoryVolume>();
        drives->Add(drive);
    }
    // The Discover helper is not used here because it calls the overload without a string, the one
    // that reports refused volumes through the error sink.
    SetDriveSource(std::move(drives));
    std::string denied;
    DiscoverVolumes(denied);
    // The letters are appended in drive order with no separator. C and E fail with access denied
    // and are collected; F fails with code 1 and goes to the error sink.
    EXPECT_EQ(denied, "CE");
    EXPECT_EQ(errors, (std::vector<std::string>{"创建卷F失败 代码1"}));
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_TRUE(Slot('D').volumeHandle);
    for (char letter : {'C', 'E', 'F'}) EXPECT_FALSE(Slot(letter).volumeHandle) << letter;
}

// The file made first moves the real nextUsn above 0, so the 0 found in the slot cannot be the
// volume's own position.
TEST_F(VolumeDiscovery, JournalThatCannotBeQueriedIsRecordedAsNone) {
    auto drives = std::make_unique<MemoryDriveSource>();
    auto c = AddNtfs(*drives, 'C', u"System");
    c->MakeFile(MemoryVolume::RootReference(), u"a.txt");
    c->Faults().FailFrom(VolumeControl::kQueryJournal, 1, kErrorInvalidFunction);
    Discover(std::move(drives));
    ASSERT_TRUE(Slot('C').volumeHandle) << "still indexed, without journal";
    EXPECT_EQ(Slot('C').journalId, 0u);
    EXPECT_EQ(Slot('C').firstUsn, 0);
    EXPECT_EQ(Slot('C').nextUsn, 0);
    // On Windows 1178 means that the journal is being deleted and 1179 that it is not active. The
    // error used here is 1, so no repair is tried.
    EXPECT_EQ(c->CallCount(VolumeControl::kCreateJournal), 0u) << "only 1178 and 1179 are repaired";
}

// The two queries are the first one and the one after the failed creation. The repair is tried
// once and not repeated, so a volume that refuses a journal cannot hold discovery up.
TEST_F(VolumeDiscovery, JournalStillMissingAfterTheRepairIsRecordedAsNone) {
    auto drives = std::make_unique<MemoryDriveSource>();
    MemoryVolumeOptions noJournal;
    noJournal.withJournal = false;
    auto c = AddNtfs(*drives, 'C', u"System", noJournal);
    c->Faults().FailCall(VolumeControl::kCreateJournal, 1, kErrorAccessDenied);
    Discover(std::move(drives));
    EXPECT_EQ(c->CallCount(VolumeControl::kQueryJournal), 2u);
    EXPECT_EQ(Slot('C').journalId, 0u);
    EXPECT_EQ(Slot('C').nextUsn, 0);
}

// File details are lost in two ways: on C the call fails, on D it succeeds with a record size that
// is refused. In both cases the handle and the journal id must stay, as the scan needs no file
// record buffer to list names.
TEST_F(VolumeDiscovery, UnreadableVolumeDataLeavesTheVolumeIndexedWithoutFileDetails) {
    auto drives = std::make_unique<MemoryDriveSource>();
    auto c = AddNtfs(*drives, 'C', u"System");
    c->Faults().FailCall(VolumeControl::kVolumeData, 1, kErrorInvalidFunction);
    MemoryVolumeOptions odd;
    odd.bytesPerFileRecord = 1000;  // not a record size NTFS has
    AddNtfs(*drives, 'D', u"", odd);
    Discover(std::move(drives));
    for (char letter : {'C', 'D'}) {
        ASSERT_TRUE(Slot(letter).volumeHandle);
        EXPECT_EQ(Slot(letter).fileRecordBuffer, nullptr) << letter;
        EXPECT_EQ(Slot(letter).fileRecordBufferSize, 0u) << letter;
        EXPECT_NE(Slot(letter).journalId, 0u) << letter;
    }
    // The failed call gave C no cluster size at all, while D's reply is still used for the cluster
    // size although its record size is refused.
    EXPECT_EQ(Slot('C').bytesPerCluster, 0u);
    EXPECT_EQ(Slot('D').bytesPerCluster, 4096u);
}

TEST_F(VolumeDiscovery, LowerCaseLettersUnreadableInformationAndOddEntries) {
    auto drives = std::make_unique<MemoryDriveSource>();
    // The drive is added as 'c' but must appear as "C:" in its row and fill the slot of 'C'.
    AddNtfs(*drives, 'c', u"System");
    MemoryDrive silent;
    silent.letter = 'G';
    silent.volumeInformationFails = true;
    silent.volume = std::make_shared<MemoryVolume>();
    drives->Add(silent);
    MemoryDrive notALetter;
    // '#' - 'A' is 35 - 65 = -30, so this entry has to be dropped before its letter is used as a
    // slot index.
    notALetter.letter = '#';
    notALetter.volume = std::make_shared<MemoryVolume>();
    drives->Add(notALetter);
    MemoryDrive ntfsLike;
    ntfsLike.letter = 'H';
    // "NTF" is a prefix of "NTFS"; a comparison over the shorter length would let this drive in.
    ntfsLike.fileSystem = u"NTF";
    ntfsLike.volume = std::make_shared<MemoryVolume>();
    drives->Add(ntfsLike);
    Discover(std::move(drives));
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"System (C:)"}));
    EXPECT_TRUE(Slot('C').volumeHandle);
    EXPECT_FALSE(Slot('G').volumeHandle);
    EXPECT_FALSE(Slot('H').volumeHandle);
    EXPECT_TRUE(errors.empty());
}

// NTFS labels hold up to 32 characters; the call gets room for them and
// the zero, so no length is skipped.
TEST_F(VolumeDiscovery, LabelsOfEveryLengthUpToThirtyTwo) {
    // The lengths 31 and 32 lie on both sides of the point where a buffer without room for the
    // zero would fail. The last label has 32 UTF-16 units but 96 bytes in UTF-8, so a limit
    // counted in bytes would show.
    const std::u16string labels[] = {u"", u"A", std::u16string(31, u'b'), std::u16string(32, u'c'),
                                     std::u16string(32, u'卷')};
    auto drives = std::make_unique<MemoryDriveSource>();
    std::vector<std::u16string> expected;
    char letter = 'C';
    for (const std::u16string& label : labels) {
        AddNtfs(*drives, letter, label);
        // VolumeRowText builds the expected rows here; its own output is checked against literals
        // in the test below.
        expected.push_back(VolumeRowText(label.c_str(), letter));
        ++letter;
    }
    Discover(std::move(drives));
    EXPECT_EQ(rows, expected);
    // Five labels take the letters C to G, and letter has moved on to 'H', which is the exclusive
    // end.
    for (char l = 'C'; l < letter; ++l) EXPECT_TRUE(Slot(l).volumeHandle) << l;
    EXPECT_TRUE(errors.empty());
}

// The text after the label has a fixed form, so the drive letter is the third unit from the end
// whatever the label holds.
TEST(VolumeRowText, LabelAndLetter) {
    EXPECT_EQ(VolumeRowText(u"Data", 'D'), u"Data (D:)");
    EXPECT_EQ(VolumeRowText(u"", 'C'), u" (C:)");
    EXPECT_EQ(VolumeRowText(u"系统", 'C'), u"系统 (C:)");
}

}  // namespace
