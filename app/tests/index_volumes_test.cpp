// SaveIndex and LoadSavedIndex as the program runs them: volumes mounted in
// their slots, an index built by ScanVolumes, the extension file as the
// other half of the pair, and what a failed load gives back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/common/index_volumes.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/tests/index_fixture.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/messages.h"

namespace {

namespace fs = std::filesystem;

// Checks the round trip of the name index through its files, on in-memory volumes. A test mounts
// volumes in their slots, scans them into the lists, saves, then changes a file, a slot or the
// list order and loads again. The lists, extension table, slots and mode flags are globals, so the
// fixture puts them in a known state before a test. The order matters: a mount fills the slot the
// scan reads, the scan fills the lists the save writes, and slot positions are set before the load
// because the tests check what it leaves there.
class IndexVolumesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CloseVolumes();
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        // The process id keeps test processes that run side by side from deleting each other's
        // index files.
        folder_ = fs::temp_directory_path() / ("lumidex-volumes-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        SetIndexFolder(folder_.string());
        CommandLineMode = 1;
        RescanIfStale = 0;
        // The sink holds this fixture's address, so TearDown has to unset it before the object
        // goes away.
        SetErrorSink([this](const std::string& t) { errors_.push_back(t); });
    }
    void TearDown() override {
        CloseVolumes();
        DropLoadedRecords();
        SetJournalMonitorStopper(nullptr);
        SetErrorSink(nullptr);
        SetIndexFolder("");
        CommandLineMode = 0;
        fs::remove_all(folder_);
    }

    void Mount(char letter, const std::shared_ptr<MemoryVolume>& volume) {
        // 'A' is slot 0, so 'C' is slot 2, the number the tests use directly. The device shares
        // the volume with the caller, who can go on changing it after the mount.
        VolumeSlot& slot = VolumeSlots[letter - 'A'];
        slot.volumeHandle = std::make_unique<SharedMemoryVolumeDevice>(volume);
        UsnJournalData journal{};
        // ASSERT returns from the function it stands in, so a failed query ends Mount and leaves
        // the slot's journal fields unset, but the calling test runs on.
        ASSERT_EQ(volume->QueryUsnJournal(journal), 0u);
        slot.journalId = journal.usnJournalId;
        slot.firstUsn = journal.firstUsn;
        slot.nextUsn = journal.nextUsn;
    }

    // A volume with folders, repeated names, Chinese names and many extensions.
    static std::shared_ptr<MemoryVolume> MakeVolume(int folders, int filesPerFolder) {
        auto v = std::make_shared<MemoryVolume>();
        const char16_t* const names[] = {u"report", u"报告", u"setup", u"Program Files", u"readme", u"image"};
        const char16_t* const extensions[] = {u".doc", u".exe", u".JPG", u"", u".lnk", u".tar.gz", u"."};
        uint64_t parent = MemoryVolume::RootReference();
        for (int d = 0; d < folders; ++d) {
            const std::u16string folder = std::u16string(names[d % 6]) + u" " + char16_t(u'A' + d % 26);
            // Folders form chains of three: d = 0 sits in the root, 1 in 0, 2 in 1, and 3 starts
            // at the root again.
            const uint64_t dir = v->MakeDirectory(d % 3 == 0 ? MemoryVolume::RootReference() : parent, folder);
            // The base name follows d + f, the digit and extension follow f. So folder 6 repeats
            // the file names of folder 0, while names inside one folder stay distinct up to 210
            // files. For d = 1, f = 2 the result is names[3], digit 2 and .JPG: "Program
            // Files2.JPG".
            for (int f = 0; f < filesPerFolder; ++f)
                v->MakeFile(dir, std::u16string(names[(d + f) % 6]) + char16_t(u'0' + f % 10) + extensions[f % 7]);
            parent = dir;
        }
        return v;
    }

    void ScanNow() {
        DropLoadedRecords();
        // Emptied before the built-ins go back in, so that extensions met by an earlier scan leave
        // no ids behind.
        ExtensionTable.Clear();
        ExtensionTable.ResetToBuiltIns();
        ScanVolumes();
    }

    // As a new process would start: containers empty, the table empty.
    int LoadAgain() {
        DropLoadedRecords();
        ExtensionTable.Clear();
        return LoadSavedIndex();
    }

    fs::path folder_;
    std::vector<std::string> errors_;
};

TEST_F(IndexVolumesTest, ScanSaveLoadGivesTheScannedLists) {
    auto c = MakeVolume(40, 25);
    auto d = MakeVolume(7, 3);
    Mount('C', c);
    Mount('D', d);
    ScanNow();
    const IndexSnapshot scanned = TakeIndexSnapshot();
    // C was given 40 * 25 = 1000 files and D 7 * 3 = 21, so a count above 1000 needs files from
    // both.
    ASSERT_GT(scanned.files.size(), 1000u);
    int stopped = 0;
    SetJournalMonitorStopper([&] { ++stopped; });
    SaveIndex();
    EXPECT_EQ(stopped, 1);
    ASSERT_TRUE(fs::exists(IndexFilePath()));

    // Kept because the slot is moved past it below. Without that move the last nextUsn check would
    // pass even if the load never touched the slot.
    const int64_t savedC = VolumeSlots[2].nextUsn;
    c->MakeFile(MemoryVolume::RootReference(), u"later.txt");  // the journal moves on
    UsnJournalData journal{};
    c->QueryUsnJournal(journal);
    VolumeSlots[2].nextUsn = journal.nextUsn;  // as discovery of the next run finds it
    ASSERT_EQ(LoadAgain(), 1) << IndexLoadOutcomeText(LastIndexLoadOutcome());
    EXPECT_EQ(LastIndexLoadOutcome(), IndexLoadOutcome::kLoaded);
    EXPECT_EQ(TakeIndexSnapshot(), scanned);
    EXPECT_EQ(VolumeSlots[2].nextUsn, savedC);  // catch-up starts at the save
    EXPECT_TRUE(errors_.empty());
}

TEST_F(IndexVolumesTest, ExtensionIdsBeyondTheExtensionFileDropTheIndex) {
    auto c = MakeVolume(20, 20);
    Mount('C', c);
    ScanNow();
    SaveIndex();
    // An extension file from another save (here: a fresh table), written by
    // a program that keeps no pair record.
    fs::remove(PairFilePath());
    CExtensionTable fresh;
    fresh.ResetToBuiltIns();
    const std::string bytes = fresh.Serialize();
    // The temporary stream dies at the end of the statement, which closes the file before the load
    // reads it.
    std::ofstream(ExtensionFilePath(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    // The added 1000 makes the value differ from the saved position, so the final check can tell a
    // slot left alone from one the failed load overwrote.
    const int64_t discovered = VolumeSlots[2].nextUsn + 1000;
    VolumeSlots[2].nextUsn = discovered;
    EXPECT_EQ(LoadAgain(), 0);
    EXPECT_EQ(LastIndexLoadOutcome(), IndexLoadOutcome::kExtensionMismatch);
    EXPECT_EQ(DirList.RecordCount(), 0u);
    EXPECT_EQ(FileList.RecordCount(), 0u);
    EXPECT_EQ(DirKeyMap.EntryCount(), 0u);
    // The scan that follows starts from the journal's end, not the save.
    EXPECT_EQ(VolumeSlots[2].nextUsn, discovered);
}

TEST_F(IndexVolumesTest, UnreadableExtensionFileDropsTheIndex) {
    Mount('C', MakeVolume(10, 10));
    ScanNow();
    SaveIndex();
    fs::remove(PairFilePath());
    fs::remove(ExtensionFilePath());
    const int64_t discovered = VolumeSlots[2].nextUsn;
    EXPECT_EQ(LoadAgain(), 0);
    EXPECT_EQ(LastIndexLoadOutcome(), IndexLoadOutcome::kExtensionUnreadable);
    EXPECT_EQ(DirList.RecordCount(), 0u);
    EXPECT_EQ(VolumeSlots[2].nextUsn, discovered);
    // back() on an empty vector is undefined, hence ASSERT. The rfind from position 0 is a prefix
    // test and leaves the rest of the message free.
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back().rfind("读扩展名文件失败:", 0), 0u);
}

TEST_F(IndexVolumesTest, StaleIndexIsKeptInTheCompanionModeAndNotMovedOn) {
    auto c = MakeVolume(10, 10);
    Mount('C', c);
    ScanNow();
    SaveIndex();
    VolumeSlots[2].journalId += 1;  // a new journal since the save
    VolumeSlots[2].nextUsn = 42;
    // Cleared first so that the 1 checked below comes from this load.
    StaleIndexInUse = 0;
    EXPECT_EQ(LoadAgain(), 1);
    EXPECT_EQ(LastIndexLoadOutcome(), IndexLoadOutcome::kLoadedStale);
    EXPECT_EQ(StaleIndexInUse.load(), 1);
    EXPECT_EQ(VolumeSlots[2].nextUsn, 42);
    // Saving it would claim changes it never saw.
    const auto before = fs::last_write_time(PairFilePath());
    EXPECT_EQ(SaveIndexFromSlots(), 0);
    EXPECT_EQ(fs::last_write_time(PairFilePath()), before);
    // TearDown does not reset this flag, so it would carry over into the next test.
    StaleIndexInUse = 0;
}

// A file saved from lists out of name order (as a foreign or damaged file
// would hold them) is refused like other damage, whatever list it is in.
TEST_F(IndexVolumesTest, ListsOutOfNameOrderDropTheIndex) {
    struct Case {
        const char* what;
        bool dirs;
        const char16_t *first, *second;  // the two neighbours swapped before the save
    };
    const Case cases[] = {
        {"two folders", true, u"Alpha", u"Beta"},
        {"two files of different names", false, u"apple.txt", u"banana.txt"},
        {"equal names, extensions out of order", false, u"same.doc", u"same.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = std::make_shared<MemoryVolume>();
        const uint64_t root = MemoryVolume::RootReference();
        for (const char16_t* d : {u"Alpha", u"Beta"}) v->MakeDirectory(root, d);
        for (const char16_t* f : {u"apple.txt", u"banana.txt", u"same.doc", u"same.exe"}) v->MakeFile(root, f);
        // Slot C still holds the volume of the case before.
        CloseVolumes();
        Mount('C', v);
        ScanNow();
        CNameList& list = c.dirs ? DirList : FileList;
        // Flattens the blocks into one run of slot addresses, so neighbours are found even with a
        // block border between them.
        std::vector<void**> slots;
        for (uint32_t b = 0; b < list.BlockCount(); ++b) {
            NameBlock* block = list.BlockAt(b);
            for (uint32_t i = block->begin; i < block->end; ++i) slots.push_back(&block->slots[i]);
        }
        auto nameAt = [&](size_t i) {
            char16_t units[800];
            std::u16string name;
            if (c.dirs) {
                const auto* d = static_cast<const DirRecord*>(*slots[i]);
                name.assign(units, size_t(DecodeCompactName(units, d->NameBytes(), d->NameLength())));
            } else {
                const auto* f = static_cast<const FileRecord*>(*slots[i]);
                name.assign(units, size_t(DecodeCompactName(units, f->NameBytes(), f->NameLength())));
                // The extension is kept as an id apart from the name, negative for none;
                // "same.doc" is rebuilt from "same" and the table's text.
                if (f->ExtensionId() >= 0) name += std::u16string(u".") + ExtensionTable.TextOf(f->ExtensionId());
            }
            return name;
        };
        bool swapped = false;
        for (size_t i = 0; i + 1 < slots.size() && !swapped; ++i) {
            if (nameAt(i) != c.first || nameAt(i + 1) != c.second) continue;
            // Exchanges the two pointers and leaves the records as they are, so order is the one
            // thing wrong in the saved file.
            std::swap(*slots[i], *slots[i + 1]);
            swapped = true;
        }
        // If the pair was never adjacent, nothing was damaged and the checks below would test an
        // intact index.
        ASSERT_TRUE(swapped);
        SaveIndex();

        EXPECT_EQ(LoadAgain(), 0);
        EXPECT_EQ(LastIndexLoadOutcome(), IndexLoadOutcome::kCorrupt);
        EXPECT_EQ(LastIndexImageStatus(), IndexImageStatus::kNotInNameOrder);
        EXPECT_EQ(DirList.RecordCount(), 0u);
        EXPECT_EQ(FileList.RecordCount(), 0u);
        EXPECT_EQ(DirKeyMap.EntryCount(), 0u);
        EXPECT_EQ(ExtensionTable.Count(), 0u);
    }
}

}  // namespace
