// The load on several threads (the file entries checked and carved in
// pieces) against the load on one: the same records in the same list
// order with the same parents and extension ids, and for damaged files the
// same verdict.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_image.h"
#include "index/tests/index_fixture.h"
#include "index/write_mgr.h"
#include "platform/little_endian.h"

namespace {

using Volumes = VolumeJournalState[kIndexVolumeCount];
using Bytes = std::vector<uint8_t>;

constexpr IndexSaveTime kSavedAt = {2026, 12, 22, 5};
const int kVolumes[] = {2, 3, 7};

class IndexLoadThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        RescanIfStale = 0;
        for (int v : kVolumes) {
            volumes_[v].present = true;
            volumes_[v].journalId = 0x100 + v;
            volumes_[v].firstUsn = 0;
            volumes_[v].nextUsn = 1000 + v;
        }
    }
    void TearDown() override { DropLoadedRecords(); }

    // A saved image of several volumes with non-ASCII names, long tails
    // of rare extensions and names sharing prefixes.
    Bytes SaveRandomIndex(uint32_t dirs, uint32_t files, uint32_t seed) {
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        IndexFixture fixture;
        for (int v : kVolumes) BuildSyntheticVolume(fixture, v, dirs, files, seed + static_cast<uint32_t>(v));
        fixture.Publish();
        CWriteMgr out;
        EXPECT_EQ(BuildIndexImage(out, volumes_, kSavedAt), 1);
        const std::string bytes = out.Bytes();
        return Bytes(bytes.begin(), bytes.end());
    }
    IndexLoadOutcome LoadWith(const Bytes& image, int threads) {
        DropLoadedRecords();
        Volumes now;
        std::copy(std::begin(volumes_), std::end(volumes_), std::begin(now));
        return LoadIndexImage(image.data(), image.size(), now, true, false, threads);
    }

    Volumes volumes_;
};

TEST_F(IndexLoadThreadsTest, ThreadedLoadGivesTheRecordsOfTheOneThreadLoad) {
    struct Case {
        uint32_t dirs, files, seed;
    };
    const Case cases[] = {{1, 0, 1}, {3, 40, 2}, {200, 3000, 3}, {1500, 20000, 4}, {9000, 2000, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        const Bytes image = SaveRandomIndex(c.dirs, c.files, c.seed);
        const IndexSnapshot saved = TakeIndexSnapshot();
        ASSERT_EQ(LoadWith(image, 1), IndexLoadOutcome::kLoaded);
        const IndexSnapshot oneThread = TakeIndexSnapshot();
        EXPECT_EQ(oneThread, saved);
        for (int threads : {2, 3, 8, 16}) {
            SCOPED_TRACE(threads);
            ASSERT_EQ(LoadWith(image, threads), IndexLoadOutcome::kLoaded);
            EXPECT_EQ(TakeIndexSnapshot(), oneThread);
            EXPECT_EQ(FileList.RecordCount(), saved.files.size());
        }
    }
}

TEST_F(IndexLoadThreadsTest, ThreadedCheckGivesTheOneThreadVerdictOnDamagedFiles) {
    const Bytes image = SaveRandomIndex(60, 2500, 7);
    const uint32_t fileEntries = little_endian::Load32(image.data() + kIndexFileEntriesOffset);
    ASSERT_GT(image.size() - fileEntries, 16u * 2048);  // many pieces
    std::mt19937 random(19);
    // The pieces are checked while they are cut: with few threads the cut
    // runs ahead of the checkers, with many they wait for it.
    const int kThreads[] = {2, 3, 8, 16};
    int accepted = 0;
    for (int round = 0; round < 1500; ++round) {
        Bytes damaged = image;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes; ++c) {
            // Mostly the file entries, where the pieces are; now and then anywhere.
            const size_t at = round % 8 == 0 ? random() % damaged.size()
                                             : fileEntries + random() % (damaged.size() - fileEntries);
            damaged[at] = static_cast<uint8_t>(random());
        }
        if (round % 5 == 0) {  // cut short, with the size word forged to agree
            damaged.resize(fileEntries + random() % (damaged.size() - fileEntries));
            little_endian::Store32(damaged.data(), static_cast<uint32_t>(damaged.size()));
        }
        IndexImageLayout one, many;
        const IndexImageStatus expected = CheckIndexImage(damaged.data(), damaged.size(), one, 1);
        const int threads = kThreads[round % std::size(kThreads)];
        ASSERT_EQ(CheckIndexImage(damaged.data(), damaged.size(), many, threads), expected)
            << "round " << round << ", threads " << threads;
        if (expected != IndexImageStatus::kOk) continue;
        ++accepted;
        EXPECT_EQ(many.fileEntryCount, one.fileEntryCount);
        EXPECT_EQ(many.largestExtensionId, one.largestExtensionId);
        if (accepted % 10 == 0) {
            ASSERT_EQ(LoadWith(damaged, 1), IndexLoadOutcome::kLoaded);
            const IndexSnapshot oneThread = TakeIndexSnapshot();
            ASSERT_EQ(LoadWith(damaged, 8), IndexLoadOutcome::kLoaded);
            EXPECT_EQ(TakeIndexSnapshot(), oneThread) << "round " << round;
        }
    }
    EXPECT_GT(accepted, 20);
}

TEST_F(IndexLoadThreadsTest, MarkerByteAnywhereInASuffixGetsTheOneThreadVerdict) {
    // A byte of 0x80 or above at each place of the stored suffixes of many
    // entries: the threaded check finds where a name stops being ASCII from
    // the suffix alone, and must agree with the single walk every time,
    // with the flag left as it was and with the flag set to match.
    const Bytes image = SaveRandomIndex(60, 2500, 8);
    const uint32_t fileEntries = little_endian::Load32(image.data() + kIndexFileEntriesOffset);
    int tried = 0, rejected = 0;
    uint32_t entry = 0;
    for (uint32_t at = fileEntries; at < image.size(); ++entry) {
        const uint32_t field = little_endian::Load24(image.data() + at + 8);
        const uint32_t s = EntrySuffix(field);
        if (entry % 37 == 0) {
            for (uint32_t k = 0; k < s; ++k)
                for (const bool setFlag : {false, true}) {
                    Bytes damaged = image;
                    damaged[at + kIndexEntryFixedBytes + k] = 0x85;
                    if (setFlag) damaged[at] |= FR_NONASCII;
                    IndexImageLayout one, many;
                    const IndexImageStatus expected = CheckIndexImage(damaged.data(), damaged.size(), one, 1);
                    ASSERT_EQ(CheckIndexImage(damaged.data(), damaged.size(), many, 8), expected)
                        << "entry " << entry << ", suffix byte " << k << ", flag set " << setFlag;
                    ++tried;
                    rejected += expected != IndexImageStatus::kOk;
                }
        }
        at += kIndexEntryFixedBytes + s + FileEntryWidthBytes(field);
    }
    EXPECT_GT(tried, 500);
    EXPECT_GT(rejected, tried / 2);
}

}  // namespace
