// What a save says against what the next start finds: a failure injected
// at every file step of a save, another process holding the folder, and an
// index without its pair record whose names were changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/tests/index_fixture.h"
#include "platform/durable_file.h"
#include "platform/folder_lock.h"
#include "platform/messages.h"

namespace {

namespace fs = std::filesystem;
using Volumes = VolumeJournalState[kIndexVolumeCount];

constexpr IndexSaveTime kSavedAt = {2026, 12, 22, 5};
constexpr uint32_t kDiskFull = 112;
#ifdef _WIN32
constexpr int kFolderFlushes = 0;  // a write-through rename is durable when it returns
#else
constexpr int kFolderFlushes = 3;  // after each of the three renames
#endif

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

bool AnyTemporaryFile(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".tmp") return true;
    return false;
}

class IndexSaveOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::string(LUMIDEX_BINARY_DIR) + "/index-save-outcome-test/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        SetIndexFolder(folder_);
        volumes_[2].present = true;
        volumes_[2].journalId = 0xC0FFEE;
        volumes_[2].nextUsn = 5000;
        SetErrorSink([](const std::string&) {});
    }
    void TearDown() override {
        SetFileStepFailure(-1, 0);
        SetErrorSink(nullptr);
        DropLoadedRecords();
        SetIndexFolder("");
        fs::remove_all(folder_);
    }

    void BuildIndex(uint32_t dirs, uint32_t files, uint32_t seed) {
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        IndexFixture fixture;
        BuildSyntheticVolume(fixture, 2, dirs, files, seed);
        fixture.Publish();
    }

    // Three files in one folder, in name order: the unpaired checks' subject.
    void BuildNamedIndex() {
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        IndexFixture fixture;
        const DirRecord* root = fixture.AddRoot(2);
        fixture.AddFile(40, u"apple", u"txt", root);
        fixture.AddFile(41, u"melon", u"txt", root);
        fixture.AddFile(42, u"peach", u"txt", root);
        fixture.Publish();
    }

    // As a new process would: empty globals, then the saved pair.
    IndexLoadOutcome LoadFresh(uint32_t lockWait = kIndexLockWaitMilliseconds) {
        DropLoadedRecords();
        ExtensionTable.Clear();
        Volumes now;
        std::copy(std::begin(volumes_), std::end(volumes_), std::begin(now));
        const IndexLoadOutcome outcome = LoadIndexFiles(now, true, lockWait);
        if (outcome == IndexLoadOutcome::kLoaded) EXPECT_EQ(ExtensionTable.Load(ExtensionFilePath()), 1);
        return outcome;
    }

    std::string folder_;
    Volumes volumes_;
};

// Every step of a save fails in turn (a full disk, a refused flush): a save
// that says it kept the old pair leaves it and no temporary file; one that
// says it saved, durable or not, is what the next start loads.
TEST_F(IndexSaveOutcomeTest, EachFailingStepIsReportedAsWhatTheNextLoadFinds) {
    BuildIndex(40, 300, 1);
    const IndexSnapshot oldIndex = TakeIndexSnapshot();
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    const std::string saved = folder_ + "/old";
    fs::create_directory(saved);
    for (const char* name : {"ntfslx.db", "ext.db", "ntfslx.pair"}) fs::copy(folder_ + "/" + name, saved + "/" + name);

    BuildIndex(45, 350, 2);
    const IndexSnapshot newIndex = TakeIndexSnapshot();
    SetFileStepFailure(-1, 0);
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    const int64_t steps = FileStepsTaken();
    ASSERT_GT(steps, 8);

    int notSaved = 0, notDurable = 0, saved_ = 0;
    for (int64_t n = 0; n < steps; ++n) {
        SCOPED_TRACE("failing step " + std::to_string(n));
        // Removed first: mingw's copy_file takes two files for the same one
        // (Windows gives no inode numbers) and refuses to overwrite.
        for (const char* name : {"ntfslx.db", "ext.db", "ntfslx.pair"}) {
            fs::remove(folder_ + "/" + name);
            fs::copy_file(saved + "/" + name, folder_ + "/" + name);
        }
        BuildIndex(45, 350, 2);
        SetFileStepFailure(n, kDiskFull);
        const int result = SaveIndexFiles(volumes_, kSavedAt);
        SetFileStepFailure(-1, 0);
        const IndexSaveResult outcome = LastIndexSaveResult();
        ASSERT_EQ(LoadFresh(), IndexLoadOutcome::kLoaded);
        switch (outcome.outcome) {
            case IndexSaveOutcome::kNotSaved:
                ++notSaved;
                EXPECT_EQ(result, 0);
                EXPECT_EQ(outcome.error, kDiskFull);
                EXPECT_EQ(TakeIndexSnapshot(), oldIndex);
                break;
            case IndexSaveOutcome::kSavedNotDurable:
                ++notDurable;
                EXPECT_EQ(result, 1);
                EXPECT_EQ(outcome.error, kDiskFull);
                EXPECT_EQ(TakeIndexSnapshot(), newIndex);
                break;
            case IndexSaveOutcome::kSaved:
                ++saved_;
                EXPECT_EQ(result, 1);
                EXPECT_EQ(TakeIndexSnapshot(), newIndex);
                break;
            case IndexSaveOutcome::kFolderBusy: ADD_FAILURE(); break;
        }
        EXPECT_FALSE(AnyTemporaryFile(folder_));  // the failed save's, or settled by the load
    }
    EXPECT_GT(notSaved, 5);   // creates, writes, flushes and the commit's rename
    EXPECT_EQ(notDurable, kFolderFlushes);
    EXPECT_GE(saved_, 1);      // a later rename that failed: the load finishes it
}

TEST_F(IndexSaveOutcomeTest, AFullDiskLeavesNoTemporaryFiles) {
    BuildIndex(20, 100, 3);
    for (int64_t step : {1, 4, 7}) {  // a write of the index, of the extension file, of the record
        SetFileStepFailure(step, kDiskFull);
        EXPECT_EQ(SaveIndexFiles(volumes_, kSavedAt), 0) << step;
        SetFileStepFailure(-1, 0);
        EXPECT_FALSE(AnyTemporaryFile(folder_)) << step;
    }
}

TEST_F(IndexSaveOutcomeTest, AFolderHeldByAnotherSaveIsWaitedForThenReported) {
    BuildIndex(30, 200, 4);
    const IndexSnapshot oldIndex = TakeIndexSnapshot();
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    const std::string before = ReadAll(IndexFilePath());
    BuildIndex(35, 220, 5);
    {
        FolderLock other;
        ASSERT_EQ(other.Acquire(folder_, 0), 0u);
        EXPECT_EQ(SaveIndexFiles(volumes_, kSavedAt, 0), 0);
        EXPECT_EQ(LastIndexSaveResult().outcome, IndexSaveOutcome::kFolderBusy);
        EXPECT_NE(LastErrorText().find("另一个进程"), std::string::npos) << LastErrorText();
        EXPECT_EQ(ReadAll(IndexFilePath()), before);
        EXPECT_FALSE(AnyTemporaryFile(folder_));
        EXPECT_EQ(LoadFresh(0), IndexLoadOutcome::kFolderBusy);
    }
    EXPECT_EQ(LoadFresh(0), IndexLoadOutcome::kLoaded);  // the lock ended with its holder
    EXPECT_EQ(TakeIndexSnapshot(), oldIndex);
}

// Changes to a name that keep the name well-formed: with the pair record the
// hash finds them; without it the cheap checks must.
TEST_F(IndexSaveOutcomeTest, WithoutThePairRecordChangedNamesAreCaught) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        IndexImageStatus status;
    };
    const Case cases[] = {
        {"a name moved out of order", "melon", "zelon", IndexImageStatus::kNamesOutOfOrder},
        {"a control character", "melon", "me\x01on", IndexImageStatus::kControlCharacter},
        {"a file count that differs", nullptr, nullptr, IndexImageStatus::kFileCountMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildNamedIndex();
        ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
        const std::string pair = ReadAll(PairFilePath());
        std::string bytes = ReadAll(IndexFilePath());
        if (c.from) {
            const size_t at = bytes.find(c.from);
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at, std::strlen(c.to), c.to);
        } else {
            bytes[kIndexFileCountOffset] = static_cast<char>(bytes[kIndexFileCountOffset] + 1);
        }
        WriteAll(IndexFilePath(), bytes);
        EXPECT_EQ(LoadFresh(), IndexLoadOutcome::kPairMismatch);
        fs::remove(PairFilePath());
        EXPECT_EQ(LoadFresh(), IndexLoadOutcome::kCorrupt);
        EXPECT_EQ(LastIndexImageStatus(), c.status);
        EXPECT_EQ(DirList.RecordCount(), 0u);
        EXPECT_EQ(FileList.RecordCount(), 0u);
    }
    // An unchanged file without its record still loads.
    BuildNamedIndex();
    ASSERT_EQ(SaveIndexFiles(volumes_, kSavedAt), 1);
    fs::remove(PairFilePath());
    EXPECT_EQ(LoadFresh(), IndexLoadOutcome::kLoaded);
    EXPECT_EQ(FileList.RecordCount(), 3u);
}

}  // namespace
