// Saving and loading the index through the real pools, lists and files:
// the round trip record for record, the journal rules as a table, the pair
// rules, and what a crash at every step of a save leaves behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/scan_reminder.h"
#include "index/tests/index_fixture.h"
#include "index/write_mgr.h"
#include "platform/durable_file.h"
#include "platform/messages.h"

namespace {

namespace fs = std::filesystem;
using Volumes = VolumeJournalState[kIndexVolumeCount];

// Binary mode keeps line-end translation from changing bytes that the tests compare exactly. A
// path that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so a shorter text leaves no tail of the old file. The stream closes on return,
// so a load on the next line reads the full bytes.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Index 0 is A:, so 2 is C: and 3 is D:. The journal id and nextUsn go into the saved header;
// firstUsn does not, so it counts just for the volumes a load is given.
void SetVolume(Volumes& v, int index, uint64_t journalId, int64_t firstUsn, int64_t nextUsn) {
    v[index].present = true;
    v[index].journalId = journalId;
    v[index].firstUsn = firstUsn;
    v[index].nextUsn = nextUsn;
}

// Year, month, day, hour. The journal test gets it back through the reminder as 2026 * 100 + 12 =
// 202612 and 22 * 100 + 5 = 2205.
constexpr IndexSaveTime kSavedAt = {2026, 12, 22, 5};

// The pools, lists, extension table and flags used here belong to the process, not to the test
// object. SetUp and TearDown therefore both reset them, so that one test's records cannot show up
// in the next one run by the same process.
class IndexFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        // One folder per test: ctest runs the tests side by side.
        folder_ = std::string(LUMIDEX_BINARY_DIR) + "/index-file-test/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A run that was ended before TearDown leaves its files behind, and an old pair record or
        // temporary file would change what a load does.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        SetIndexFolder(folder_);
        RescanIfStale = 0;
        StaleIndexInUse = 0;
        SetScanReminderSink(nullptr);
        // These are the positions the tests save. The rows of the journal test are chosen around
        // C:'s 5000, while D:'s 777 is there to show whether a load moved the volume.
        SetVolume(volumes_, 2, 0xC0FFEE, 100, 5000);
        SetVolume(volumes_, 3, 0xD15C, 0, 777);
    }
    void TearDown() override {
        DropLoadedRecords();
        // The journal test's sink captures locals of that test by reference, so it has to be gone
        // before another test loads an index.
        SetScanReminderSink(nullptr);
        RescanIfStale = 0;
        StaleIndexInUse = 0;
        SetIndexFolder("");
        fs::remove_all(folder_);
    }

    // A fresh index in the globals: two volumes, names of every kind.
    void BuildIndex(uint32_t dirs, uint32_t files, uint32_t seed) {
        // Some tests build a second index. Publish appends to the lists, so without this drop the
        // records of the first index would stay in them.
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        // The fixture holds just pointers. Its records live in DirPool and FilePool, so the index
        // outlives this local object.
        IndexFixture fixture;
        BuildSyntheticVolume(fixture, 2, dirs, files, seed);
        // D: gets about a quarter of C:'s size. With dirs 400 and files 6000 that is 101 folders,
        // its root included, and 1500 files. The + 1 keeps the root counted even for dirs below 4.
        BuildSyntheticVolume(fixture, 3, dirs / 4 + 1, files / 4, seed + 1);
        // One Publish for both volumes: the lists are sorted by name across the volumes, and a
        // second call would append the same records again.
        fixture.Publish();
    }

    // Empties the globals and loads the saved pair, as a new process would.
    IndexLoadOutcome LoadFresh(Volumes& volumes, bool commandLineMode = true) {
        // A load into filled containers is refused with kIndexNotEmpty.
        DropLoadedRecords();
        // Cleared and not reset to the built-ins, so that the extensions can come from nowhere but
        // the saved file.
        ExtensionTable.Clear();
        const IndexLoadOutcome outcome = LoadIndexFiles(volumes, commandLineMode);
        // LoadIndexFiles brings in the records, and the extension table is read by its own call.
        // For other outcomes there is no index to go with it, so the table stays empty.
        if (outcome == IndexLoadOutcome::kLoaded || outcome == IndexLoadOutcome::kLoadedStale) {
            EXPECT_EQ(ExtensionTable.Load(ExtensionFilePath()), 1);
        }
        return outcome;
    }

    std::string folder_;
    Volumes volumes_;
};

TEST_F(IndexFileTest, RoundTripKeepsEveryRecordAndTheOrder) {
    // The larger index has DirPool tables of several parts, which the save and
    // the check go through part by part.
    for (const uint32_t dirs : {400u, 40000u}) {
        // Names the size in a failure message, since both rounds run the same checks.
        SCOPED_TRACE(dirs);
        BuildIndex(dirs, 6000, 1);
        // Snapshots name parents by key, not by handle, so they stay comparable although the
        // loader carves the records in other places.
        const IndexSnapshot saved = TakeIndexSnapshot();
        ASSERT_GT(saved.files.size(), 6000u);
        // For 40000 folders this asks for more than 200 chunks. A group of the start table covers
        // up to 64 chunks, so the large index needs several groups.
        ASSERT_GT(DirPool.ChunkCount(), dirs / 200);
        ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);

        Volumes now;
        // Same journals, moved on since the save: C: now ends at 9999 but still starts at 100, so
        // the saved 5000 lies inside it and the index is current.
        SetVolume(now, 2, 0xC0FFEE, 100, 9999);
        SetVolume(now, 3, 0xD15C, 0, 8888);
        ASSERT_EQ(LoadFresh(now), IndexLoadOutcome::kLoaded);
        EXPECT_EQ(TakeIndexSnapshot(), saved);
        // Current: the volumes go on from the saved positions.
        EXPECT_EQ(now[2].nextUsn, 5000);
        EXPECT_EQ(now[3].nextUsn, 777);
        EXPECT_EQ(now[0].nextUsn, 0);
        // Carved in list order, so the pool's handles ascend along DirList.
        PoolHandle previous = 0;
        // Handle 0 is a real handle, the first record of chunk 0, so a zero in previous cannot
        // mean "none yet". Without the flag the first comparison would be 0 > 0 and fail.
        bool first = true;
        for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
            const NameBlock* block = DirList.BlockAt(b);
            for (uint32_t s = block->begin; s < block->end; ++s) {
                const PoolHandle h = DirPool.HandleOf(DirAt(block, s));
                if (!first) {
                    // A handle has the chunk above bit 16 and the offset below it, so comparing
                    // handles as numbers compares the order of carving.
                    EXPECT_GT(h, previous);
                }
                previous = h;
                first = false;
            }
        }
    }
}

// A file large enough that each carving thread hands back the pages behind
// it several times: every record must still come from bytes not yet given
// back (a page dropped too early reads as zeros). It is also read in
// several steps and hashed behind the read: a wrong hash would fail the
// pair record.
TEST_F(IndexFileTest, LargeFileLoadsWhileItsPagesGoBack) {
    BuildIndex(3000, 300000, 11);
    const IndexSnapshot saved = TakeIndexSnapshot();
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    ASSERT_GT(fs::file_size(IndexFilePath()), 32u * (64u << 10)) << "several release steps a thread";
    ASSERT_GT(fs::file_size(IndexFilePath()), 4u << 20) << "more than one read step";
    Volumes now = {};
    SetVolume(now, 2, 0xC0FFEE, 100, 9999);
    SetVolume(now, 3, 0xD15C, 0, 8888);
    ASSERT_EQ(LoadFresh(now), IndexLoadOutcome::kLoaded);
    EXPECT_EQ(TakeIndexSnapshot(), saved);
}

// A file read in several parts on several threads, hashed in file order
// as the parts arrive: a part misplaced or hashed out of turn would fail
// the pair record or the records.
TEST_F(IndexFileTest, FileReadInPartsLoads) {
    BuildIndex(20000, 1400000, 12);
    const IndexSnapshot saved = TakeIndexSnapshot();
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    ASSERT_GT(fs::file_size(IndexFilePath()), 16u << 20) << "at least two parts of 8 MiB";
    Volumes now = {};
    SetVolume(now, 2, 0xC0FFEE, 100, 9999);
    SetVolume(now, 3, 0xD15C, 0, 8888);
    ASSERT_EQ(LoadFresh(now), IndexLoadOutcome::kLoaded);
    EXPECT_EQ(TakeIndexSnapshot(), saved);
}

TEST_F(IndexFileTest, SavingALoadedIndexGivesTheSameBytes) {
    BuildIndex(300, 3000, 2);
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    const std::string first = ReadAll(IndexFilePath());
    const std::string firstExtensions = ReadAll(ExtensionFilePath());
    Volumes now;
    // The load sets nextUsn in this array to the saved positions. With equal journal ids and the
    // same kSavedAt, the header of the second save has no reason to differ.
    std::copy(std::begin(volumes_), std::end(volumes_), std::begin(now));
    ASSERT_EQ(LoadFresh(now), IndexLoadOutcome::kLoaded);
    ASSERT_EQ(SaveIndexFiles(now, kSavedAt), 1);
    // Equal bytes show more than equal snapshots would: handles, shared prefixes and offsets must
    // come out the same from a pool carved by the loader as from one carved by the fixture.
    EXPECT_EQ(ReadAll(IndexFilePath()), first);
    EXPECT_EQ(ReadAll(ExtensionFilePath()), firstExtensions);
}

// A directory table of several parts, where the check looks handles up part
// by part: every kind of bad link is still found.
TEST_F(IndexFileTest, CheckFindsBadLinksInALargeIndex) {
    BuildIndex(40000, 6000, 4);
    CWriteMgr out;
    ASSERT_EQ(BuildIndexImage(out, volumes_, kSavedAt), 1);
    const std::string good = out.Bytes();
    IndexImageLayout layout;
    ASSERT_EQ(CheckIndexImage(reinterpret_cast<const uint8_t*>(good.data()), good.size(), layout),
              IndexImageStatus::kOk);
    // An entry starts with the word of number and flags, and the parent's handle follows it at +
    // 4.
    const uint32_t firstDirParent = layout.dirEntriesOffset + 4;
    const uint32_t firstFileParent = layout.fileEntriesOffset + 4;
    // The handle array in key order follows the header directly, one word for each directory.
    const uint32_t handles = layout.headerBytes;
    auto put = [](std::string& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // Reads from the undamaged image and not from the copy being changed. That lets the swap below
    // write both words without keeping a temporary.
    auto get = [&](uint32_t at) {
        uint32_t v;
        std::memcpy(&v, good.data() + at, 4);
        return v;
    };
    // Handle 0 is the first directory the loader carves, so 1 points into that record, and giving
    // the first entry parent 0 makes it its own parent. The damages capture offsets taken from the
    // layout, so they need std::function and not a plain function pointer.
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        IndexImageStatus expected;
    } cases[] = {
        {"file parent inside a record", [&](std::string& b) { put(b, firstFileParent, 1); }, IndexImageStatus::kBadParent},
        {"file parent past the pool", [&](std::string& b) { put(b, firstFileParent, 0xFFF00000); },
         IndexImageStatus::kBadParent},
        {"directory parent inside a record", [&](std::string& b) { put(b, firstDirParent, 1); },
         IndexImageStatus::kBadParent},
        {"directory its own parent", [&](std::string& b) { put(b, firstDirParent, 0); }, IndexImageStatus::kParentCycle},
        {"handles out of key order",
         [&](std::string& b) {
             put(b, handles, get(handles + 4));
             put(b, handles + 4, get(handles));
         },
         IndexImageStatus::kBadDirHandle},
        {"handle inside a record", [&](std::string& b) { put(b, handles + 4, get(handles + 4) + 1); },
         IndexImageStatus::kBadDirHandle},
    };
    for (const auto& c : cases) {
        // Each case starts from the good image, so that a status cannot come from an earlier
        // case's damage.
        std::string bytes = good;
        c.damage(bytes);
        EXPECT_EQ(CheckIndexImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), layout), c.expected)
            << c.what;
    }
}

TEST_F(IndexFileTest, ParentsAreNamedByTheLoadersHandles) {
    // Carved in the opposite of list order: the save must translate.
    IndexFixture fixture;
    const DirRecord* x86 = nullptr;
    const DirRecord* pf = nullptr;
    const DirRecord* root = fixture.AddRoot(2);
    // Carved first but sorted second: "Program Files" is a prefix of this name and goes before it
    // in DirList. A save that wrote the pool's own handles would mix the two up.
    x86 = fixture.AddDir(2, 41, u"Program Files (x86)", root);
    pf = fixture.AddDir(2, 40, u"Program Files", root);
    fixture.AddFile(100, u"setup", u"exe", pf);
    fixture.AddFile(101, u"zz", u"", x86);
    fixture.Publish();
    CWriteMgr out;
    ASSERT_EQ(BuildIndexImage(out, volumes_, kSavedAt), 1);
    const std::string bytes = out.Bytes();
    IndexImageLayout layout;
    ASSERT_EQ(CheckIndexImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), layout),
              IndexImageStatus::kOk);
    auto word = [&](uint32_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // C: at 0 (12 bytes), Program Files at 12 (23 bytes), (x86) at 35.
    EXPECT_EQ(word(layout.headerBytes), 0u);
    // In key order the directories are the root, 40 and 41, which here is the list order too, so
    // the handles come out ascending.
    EXPECT_EQ(word(layout.headerBytes + 4), 12u);
    EXPECT_EQ(word(layout.headerBytes + 8), 35u);
    EXPECT_EQ(word(layout.dirEntriesOffset + 4), kNoPoolHandle);  // the root
    // The root's entry takes 13 bytes: 4 for number and flags, 4 for the parent, 3 for the lengths
    // and 2 for its name. The next entry is Program Files, whose parent is the root at handle 0.
    EXPECT_EQ(word(layout.dirEntriesOffset + 13 + 4), 0u);
    EXPECT_EQ(word(layout.fileEntriesOffset + 4), 12u);            // setup.exe under Program Files
    // The entry of setup.exe takes 17 bytes: 11 fixed ones, 5 of name and a 1-byte extension id.
    EXPECT_EQ(word(layout.fileEntriesOffset + 17 + 4), 35u);       // zz under (x86)
}

// One row of the table: C: at the save, C: now, the mode, the answer given and the outcome. D: is
// the same in each row, so the outcome turns on C: alone.
struct JournalCase {
    const char* what;
    bool savedPresent;        // volume C: at the save
    uint64_t nowJournalId;    // volume C: now (0 = no journal / no volume)
    // The oldest position C:'s journal still holds. Above the saved 5000, changes made since the
    // save are lost to the index.
    int64_t nowFirstUsn;
    bool commandLineMode;
    int rescanIfStale;        // before the load
    int answerYes;            // the window's answer: -1 none expected, 0 No, 1 Yes
    IndexLoadOutcome expected;
    // Far beyond 5000, so that rows which do not set it cannot fail on the journal's end.
    int64_t nowNextUsn = 123456;
};

// The saved position is still good while nowFirstUsn <= 5000 <= nowNextUsn in the same journal.
// Both ends count as inside: a start of 5000 loads and 5001 is stale, an end of 5000 loads and
// 4999 is stale. One stale volume makes the whole index stale, even though D: is current.
TEST_F(IndexFileTest, JournalRulesDecideStaleness) {
    // Saved: C: with journal 0xC0FFEE at position 5000 (or absent), D: as is.
    const JournalCase cases[] = {
        {"same journal, position still held", true, 0xC0FFEE, 4000, false, 0, -1, IndexLoadOutcome::kLoaded},
        {"first USN exactly the saved position", true, 0xC0FFEE, 5000, false, 0, -1, IndexLoadOutcome::kLoaded},
        {"journal passed the saved position, No", true, 0xC0FFEE, 5001, false, 0, 0, IndexLoadOutcome::kLoadedStale},
        {"journal passed the saved position, Yes", true, 0xC0FFEE, 5001, false, 0, 1,
         IndexLoadOutcome::kStaleDropped},
        {"new journal, No", true, 0xBEEF, 0, false, 0, 0, IndexLoadOutcome::kLoadedStale},
        {"volume gone, No", true, 0, 0, false, 0, 0, IndexLoadOutcome::kLoadedStale},
        {"new volume with a journal, Yes", false, 0xBEEF, 0, false, 0, 1, IndexLoadOutcome::kStaleDropped},
        {"still absent", false, 0, 0, false, 0, -1, IndexLoadOutcome::kLoaded},
        {"journal ends exactly at the saved position", true, 0xC0FFEE, 4000, false, 0, -1, IndexLoadOutcome::kLoaded,
         5000},
        {"journal ends before the saved position (restored volume), No", true, 0xC0FFEE, 4000, false, 0, 0,
         IndexLoadOutcome::kLoadedStale, 4999},
        {"companion mode keeps stale without asking", true, 0xBEEF, 0, true, 0, -1, IndexLoadOutcome::kLoadedStale},
        {"refresh mode replaces stale without asking", true, 0xBEEF, 0, true, 1, -1, IndexLoadOutcome::kStaleDropped},
    };
    for (const JournalCase& c : cases) {
        SCOPED_TRACE(c.what);
        BuildIndex(20, 50, 3);
        Volumes saved;
        std::copy(std::begin(volumes_), std::end(volumes_), std::begin(saved));
        // Changes the header alone. C:'s records stay in the index, but its header entry shrinks
        // to a single zero byte.
        saved[2].present = c.savedPresent;
        // The image stays in memory, so the rules about the pair of files play no part here. It
        // has to be built before the globals are dropped, as they are its source.
        CWriteMgr out;
        ASSERT_EQ(BuildIndexImage(out, saved, kSavedAt), 1);
        const std::string bytes = out.Bytes();

        Volumes now;
        std::copy(std::begin(volumes_), std::end(volumes_), std::begin(now));
        now[2].present = c.nowJournalId != 0;
        now[2].journalId = c.nowJournalId;
        now[2].firstUsn = c.nowFirstUsn;
        now[2].nextUsn = c.nowNextUsn;
        // D:'s journal still holds 777, so D: is current in each row. The odd value shows
        // afterwards whether the load moved the volume or left it alone.
        now[3].nextUsn = 654321;
        int asked = 0;
        uint32_t wParam = 0, lParam = 0;
        SetScanReminderSink([&](uint32_t w, uint32_t l) {
            ++asked;
            wParam = w;
            lParam = l;
            // Yes reaches the loader through this flag and not as a return value. No leaves it at
            // 0, and the stale index is kept.
            if (c.answerYes == 1) RescanIfStale = 1;
        });
        RescanIfStale = c.rescanIfStale;
        StaleIndexInUse = 0;
        DropLoadedRecords();
        const IndexLoadOutcome outcome =
            LoadIndexImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, c.commandLineMode);
        EXPECT_EQ(outcome, c.expected);
        // One question at most for a load, and none in command line mode, where RescanIfStale as
        // it was before the load decides.
        EXPECT_EQ(asked, c.answerYes >= 0 ? 1 : 0);
        if (asked > 0) {
            EXPECT_EQ(wParam, 202612u);
            EXPECT_EQ(lParam, 2205u);
        }
        const bool loaded = outcome == IndexLoadOutcome::kLoaded || outcome == IndexLoadOutcome::kLoadedStale;
        // kStaleDropped must leave the lists empty, since a new scan fills them next and a load
        // needs them empty.
        EXPECT_EQ(DirList.RecordCount() > 0, loaded);
        EXPECT_EQ(StaleIndexInUse.load(), outcome == IndexLoadOutcome::kLoadedStale ? 1 : 0);
        // Only a current index moves the volumes to the saved positions.
        if (outcome == IndexLoadOutcome::kLoaded) {
            // A volume absent both at the save and now ends at 0 and not at the 123456 it came
            // with: the saved entry replaces it.
            EXPECT_EQ(now[2].nextUsn, c.savedPresent ? 5000 : 0);
            EXPECT_EQ(now[3].nextUsn, 777);
        } else {
            EXPECT_EQ(now[2].nextUsn, c.nowNextUsn);
            EXPECT_EQ(now[3].nextUsn, 654321);
        }
    }
}

TEST_F(IndexFileTest, FileRulesAndMessages) {
    BuildIndex(10, 20, 4);
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    const std::string good = ReadAll(IndexFilePath());
    fs::remove(PairFilePath());  // plain files, as a program without pair records leaves them
    Volumes now;

    fs::remove(IndexFilePath());
    SetErrorSink([](const std::string&) {});
    ShowErrorBox("-");
    EXPECT_EQ(LoadFresh(now), IndexLoadOutcome::kNoFile);
    EXPECT_EQ(LastErrorText(), "-");  // silent

    WriteAll(IndexFilePath(), good.substr(0, 69));
    EXPECT_EQ(LoadFresh(now), IndexLoadOutcome::kBadSize);
    EXPECT_EQ(LastErrorText().rfind("获取文件大小失败:", 0), 0u);

    std::string otherVersion = good;
    otherVersion[24] = 2;
    WriteAll(IndexFilePath(), otherVersion);
    ShowErrorBox("-");
    EXPECT_EQ(LoadFresh(now), IndexLoadOutcome::kCorrupt);
    EXPECT_EQ(LastIndexImageStatus(), IndexImageStatus::kBadVersion);
    EXPECT_EQ(LastErrorText(), "-");  // without a message

    WriteAll(IndexFilePath(), good);
    std::copy(std::begin(volumes_), std::end(volumes_), std::begin(now));
    EXPECT_EQ(LoadFresh(now), IndexLoadOutcome::kLoaded);
    SetErrorSink(nullptr);
}

TEST_F(IndexFileTest, PairFromTwoSavesIsNotUsed) {
    BuildIndex(50, 400, 5);
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    const std::string oldIndex = ReadAll(IndexFilePath());
    const std::string oldExtensions = ReadAll(ExtensionFilePath());
    const std::string oldPair = ReadAll(PairFilePath());
    BuildIndex(60, 500, 6);
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    const std::string newIndex = ReadAll(IndexFilePath());
    const std::string newPair = ReadAll(PairFilePath());
    Volumes now;
    std::copy(std::begin(volumes_), std::end(volumes_), std::begin(now));

    WriteAll(ExtensionFilePath(), oldExtensions);  // new index beside an old extension file
    EXPECT_EQ(LoadFresh(now), IndexLoadOutcome::kPairMismatch);
    // The mismatch is found before any record reaches the globals, so the caller can go straight
    // on to a scan.
    EXPECT_EQ(DirList.RecordCount(), 0u);

    WriteAll(PairFilePath(), oldPair);  // old pair record, old extensions, new index
    EXPECT_EQ(LoadFresh(now), IndexLoadOutcome::kPairMismatch);

    WriteAll(IndexFilePath(), oldIndex);  // all three old: that pair is whole
    EXPECT_EQ(LoadFresh(now), IndexLoadOutcome::kLoaded);

    std::string damaged = newPair;
    // A changed bit in the record itself gives kPairDamaged, while kPairMismatch means a readable
    // record that does not fit the files beside it.
    damaged[20] ^= 1;
    WriteAll(PairFilePath(), damaged);
    EXPECT_EQ(LoadFresh(now), IndexLoadOutcome::kPairDamaged);
    // The record's length must be exact: one byte less and one byte more are both refused.
    for (const std::string& wrongLength : {newPair.substr(0, newPair.size() - 1), newPair + '\0'}) {
        WriteAll(PairFilePath(), wrongLength);  // cut short, or one byte more
        EXPECT_EQ(LoadFresh(now), IndexLoadOutcome::kPairDamaged) << wrongLength.size() << " bytes";
    }

    // A bit changed in the index file itself is caught by its hash.
    WriteAll(PairFilePath(), oldPair);
    std::string flipped = oldIndex;
    // The last byte belongs to the last file entry, where a change can leave a well-formed index,
    // so the hash is what has to catch it.
    flipped[flipped.size() - 1] ^= 0x01;
    WriteAll(IndexFilePath(), flipped);
    EXPECT_EQ(LoadFresh(now), IndexLoadOutcome::kPairMismatch);
}

TEST_F(IndexFileTest, LoadFinishesASaveCutAfterItsCommitPoint) {
    BuildIndex(50, 400, 7);
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    const std::string oldIndex = ReadAll(IndexFilePath());
    const std::string oldExtensions = ReadAll(ExtensionFilePath());
    BuildIndex(70, 300, 8);
    // Taken while the globals still hold the second index, the one each round below must bring
    // back.
    const IndexSnapshot expected = TakeIndexSnapshot();
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    const std::string newIndex = ReadAll(IndexFilePath());
    const std::string newExtensions = ReadAll(ExtensionFilePath());
    Volumes now;
    std::copy(std::begin(volumes_), std::end(volumes_), std::begin(now));

    // The record is committed, neither file renamed yet.
    for (int renamed = 0; renamed < 3; ++renamed) {
        SCOPED_TRACE(renamed);
        // The pair record on disk is the one of the second save throughout. Each round rebuilds
        // the files around it, because the load before has renamed or removed them.
        WriteAll(TemporaryPathOf(IndexFilePath()), newIndex);
        // The extension file is renamed first and the index second, so the rounds stand for none,
        // one and both renames done. In the last round the temporary index is a mere leftover,
        // which the load must still remove.
        WriteAll(IndexFilePath(), renamed == 2 ? newIndex : oldIndex);
        if (renamed >= 1) {
            WriteAll(ExtensionFilePath(), newExtensions);
            fs::remove(TemporaryPathOf(ExtensionFilePath()));
        } else {
            WriteAll(TemporaryPathOf(ExtensionFilePath()), newExtensions);
            WriteAll(ExtensionFilePath(), oldExtensions);
        }
        // Loading has to carry out the missing renames itself; the old files alone would not fit
        // the new record.
        ASSERT_EQ(LoadFresh(now), IndexLoadOutcome::kLoaded);
        EXPECT_EQ(TakeIndexSnapshot(), expected);
        EXPECT_EQ(ReadAll(IndexFilePath()), newIndex);
        EXPECT_EQ(ReadAll(ExtensionFilePath()), newExtensions);
        EXPECT_FALSE(FileExists(TemporaryPathOf(IndexFilePath())));
        EXPECT_FALSE(FileExists(TemporaryPathOf(ExtensionFilePath())));
    }
}

TEST_F(IndexFileTest, FailedSaveKeepsTheOldPair) {
    BuildIndex(40, 200, 9);
    const IndexSnapshot old = TakeIndexSnapshot();
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    BuildIndex(45, 260, 10);
    // The temporary index file cannot be created.
    fs::create_directory(TemporaryPathOf(IndexFilePath()));
    // Takes the messages of the two failing saves, which LastErrorText still records.
    SetErrorSink([](const std::string&) {});
    // A directory now stands at the temporary path, so the file cannot be opened for writing
    // there.
    EXPECT_EQ(SaveIndexFiles(volumes_, kSavedAt), 0);
    // Cleared away so that the next save gets past the index file and fails at the extension file
    // instead.
    fs::remove(TemporaryPathOf(IndexFilePath()));
    // Nor the temporary extension file.
    fs::create_directory(TemporaryPathOf(ExtensionFilePath()));
    EXPECT_EQ(SaveIndexFiles(volumes_, kSavedAt), 0);
    EXPECT_EQ(LastErrorText().rfind("写入扩展名文件失败:", 0), 0u);
    SetErrorSink(nullptr);
    Volumes now;
    std::copy(std::begin(volumes_), std::end(volumes_), std::begin(now));
    // The directory at the temporary extension path is still there, and the load of the old pair
    // must cope with it.
    ASSERT_EQ(LoadFresh(now), IndexLoadOutcome::kLoaded);
    EXPECT_EQ(TakeIndexSnapshot(), old);
}

TEST_F(IndexFileTest, BrokenIndexIsNotSavedOverAGoodOne) {
    BuildIndex(40, 200, 11);
    const IndexSnapshot old = TakeIndexSnapshot();
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    // A directory in the key map that is not in DirList: the file would
    // hold a handle naming nothing, which no loader could use.
    IndexFixture extra;
    // Without a Publish the record stays out of DirList. Its key being the largest lets it go at
    // the end of the map, which keeps the map in ascending order.
    DirRecord* stray = extra.AddDir(25, 0x7000000, u"stray", nullptr);  // the largest key
    ASSERT_EQ(DirKeyMap.Append(stray->key, stray), 1);
    SetErrorSink([](const std::string&) {});
    // The save has to notice the stray before it replaces any file, as the load below still
    // expects the old pair whole.
    EXPECT_EQ(SaveIndexFiles(volumes_, kSavedAt), 0);
    SetErrorSink(nullptr);
    Volumes now;
    std::copy(std::begin(volumes_), std::end(volumes_), std::begin(now));
    ASSERT_EQ(LoadFresh(now), IndexLoadOutcome::kLoaded);
    EXPECT_EQ(TakeIndexSnapshot(), old);
}

TEST_F(IndexFileTest, LoadNeedsEmptyContainers) {
    BuildIndex(10, 10, 12);
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    Volumes now;
    std::copy(std::begin(volumes_), std::end(volumes_), std::begin(now));
    // Calls the loader directly, because LoadFresh would empty the containers first.
    EXPECT_EQ(LoadIndexFiles(now, true), IndexLoadOutcome::kIndexNotEmpty);
}

#ifndef _WIN32
// A save in a child process, ended before its step n, for every n; then a
// load. It must always find the old index or the new one, whole.
TEST_F(IndexFileTest, CrashAtAnyStepOfASaveLeavesTheOldOrTheNewIndex) {
    BuildIndex(300, 4000, 13);  // several chunks: several writes
    const IndexSnapshot oldSnapshot = TakeIndexSnapshot();
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    // Holds the old pair apart from the runs, so that each run starts from the same files whatever
    // the earlier ones did to theirs.
    const std::string template_ = folder_ + "/old";
    fs::create_directory(template_);
    for (const char* name : {"ntfslx.db", "ext.db", "ntfslx.pair"}) fs::copy(folder_ + "/" + name, template_ + "/" + name);
    BuildIndex(320, 4100, 14);
    const IndexSnapshot newSnapshot = TakeIndexSnapshot();
    // If both indexes were equal, the exit codes below could not tell the old one from the new.
    ASSERT_NE(oldSnapshot, newSnapshot);

    bool sawNew = false;
    int steps = 0;
    // The loop ends by itself once a save gets through. If none did in 1000 rounds, steps would
    // stay 0 and the last check would fail.
    for (int n = 0; n < 1000; ++n) {
        const std::string run = folder_ + "/run" + std::to_string(n);
        fs::create_directory(run);
        for (const auto& entry : fs::directory_iterator(template_)) fs::copy(entry.path(), run + "/" + entry.path().filename().string());
        SetIndexFolder(run);
        // The child gets its own copy of the globals with the new index in them, and ending it
        // midway leaves the parent's copy as it was.
        const pid_t saver = fork();
        if (saver == 0) {
            SetErrorSink([](const std::string&) {});
            SetFileStepLimit(n);
            Volumes v;
            std::copy(std::begin(volumes_), std::end(volumes_), std::begin(v));
            // _exit skips exit handlers and static destructors, which belong to the parent's test
            // run. Status 0 stands for a complete save, and any other status for one that was cut.
            _exit(SaveIndexFiles(v, kSavedAt) == 1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(saver, &status, 0), saver);
        // The cut must show up as an ordinary exit. A child killed by a signal has crashed, which
        // is another matter.
        ASSERT_TRUE(WIFEXITED(status));
        const bool finished = WEXITSTATUS(status) == 0;
        // The check runs in a child as well, so the parent keeps the new index.
        const pid_t checker = fork();
        if (checker == 0) {
            Volumes v;
            std::copy(std::begin(volumes_), std::end(volumes_), std::begin(v));
            // The fork copied the new index along, and with it in place the load would be refused.
            DropLoadedRecords();
            ExtensionTable.Clear();
            if (LoadIndexFiles(v, true) != IndexLoadOutcome::kLoaded || !ExtensionTable.Load(ExtensionFilePath()))
                _exit(3);
            const IndexSnapshot loaded = TakeIndexSnapshot();
            // 10 is the old index and 11 the new one. 4 is a load that succeeded but matches
            // neither, and 3 above means that no usable pair was found.
            _exit(loaded == oldSnapshot ? 10 : loaded == newSnapshot ? 11 : 4);
        }
        ASSERT_EQ(waitpid(checker, &status, 0), checker);
        ASSERT_TRUE(WIFEXITED(status));
        const int found = WEXITSTATUS(status);
        ASSERT_TRUE(found == 10 || found == 11) << "cut before step " << n << ": " << found;
        if (found == 11) sawNew = true;
        // The commit point is passed once: if a cut before step n already gives the new index, so
        // must a cut at each later step.
        if (sawNew) {
            ASSERT_EQ(found, 11) << "went back to the old index at step " << n;
        }
        fs::remove_all(run);
        if (finished) {
            EXPECT_EQ(found, 11);
            // The first limit that let the save finish, so each smaller n has cut it somewhere.
            steps = n;
            break;
        }
    }
    // The index folder still names the last run's directory, which has just been removed.
    SetIndexFolder(folder_);
    EXPECT_TRUE(sawNew);
    EXPECT_GT(steps, 10);  // creates, writes, flushes, renames were all cut in turn
}
#endif

}  // namespace
