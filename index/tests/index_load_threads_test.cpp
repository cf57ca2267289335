// The load on several threads (the file entries checked and carved in
// pieces) against the load on one: the same records in the same list
// order with the same parents and extension ids, and for damaged files the
// same verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "index/collation.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_image.h"
#include "index/list_order.h"
#include "index/name_list.h"
#include "index/tests/index_fixture.h"
#include "index/write_mgr.h"
#include "platform/little_endian.h"

namespace {

using Volumes = VolumeJournalState[kIndexVolumeCount];
using Bytes = std::vector<uint8_t>;

constexpr IndexSaveTime kSavedAt = {2026, 12, 22, 5};
const int kVolumes[] = {2, 3, 7};

// The slot of the list's record at place `at` in list order; null past the end.
void** SlotAt(CNameList& list, uint32_t at) {
    for (uint32_t b = 0; b < list.BlockCount(); ++b) {
        NameBlock* block = list.BlockAt(b);
        if (at < block->Count()) return &block->slots[block->begin + at];
        at -= block->Count();
    }
    return nullptr;
}

// Exchanges the records at list places at and other (nothing past the end).
void SwapPlaces(CNameList& list, uint32_t at, uint32_t other) {
    void** slotAt = SlotAt(list, at);
    void** slotOther = SlotAt(list, other);
    if (!slotAt || !slotOther) return;
    std::swap(*slotAt, *slotOther);
    for (uint32_t r = 0; r < list.BlockCount(); ++r) list.RetagBlock(r);
}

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
    // The saved image of SaveRandomIndex's index with the records at list
    // places `at` and `other` of one list exchanged first (and retagged).
    Bytes SaveWithSwap(uint32_t dirs, uint32_t files, uint32_t seed, CNameList& list, uint32_t at, uint32_t other) {
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        IndexFixture fixture;
        for (int v : kVolumes) BuildSyntheticVolume(fixture, v, dirs, files, seed + static_cast<uint32_t>(v));
        fixture.Publish();
        SwapPlaces(list, at, other);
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

// The file list's places where a neighbour pair has equal names and, when
// both have one, different extensions: exchanged, only the extension
// order tells them apart.
std::vector<uint32_t> EqualNamePlaces() {
    std::vector<uint32_t> places;
    const FileRecord* previous = nullptr;
    uint32_t place = 0;
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b) {
        const NameBlock* block = FileList.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s, ++place) {
            const FileRecord* f = FileAt(block, s);
            if (previous && previous->ExtensionId() != f->ExtensionId() &&
                CompareNames(previous->NameBytes(), previous->NameEnd(), f->NameBytes(), f->NameEnd()) == 0)
                places.push_back(place - 1);
            previous = f;
        }
    }
    return places;
}

TEST_F(IndexLoadThreadsTest, OrderNotedInTheCarveIsTheVerdictOfTheWalkOverTheLists) {
    constexpr uint32_t kDirs = 300, kFiles = 4000, kSeed = 11;
    // The pairs of places to exchange: neighbours with equal names and
    // other extensions (only the extension order tells them apart),
    // neighbours where the cut puts a seam between pieces, places far
    // apart (a moved record often starts a piece: a seam between threads
    // out of order), the ends, and nothing at all.
    const Bytes plain = SaveRandomIndex(kDirs, kFiles, kSeed);
    const uint32_t fileCount = FileList.RecordCount();
    const std::vector<uint32_t> equalNames = EqualNamePlaces();
    ASSERT_GT(equalNames.size(), 20u);
    struct Case {
        CNameList* list;
        uint32_t at, other;
    };
    std::vector<Case> cases;
    for (size_t k = 0; k < 20; ++k) cases.push_back({&FileList, equalNames[k], equalNames[k] + 1});
    for (int threads : {2, 8}) {
        IndexImageLayout layout;
        ASSERT_EQ(CheckIndexImage(plain.data(), plain.size(), layout, threads), IndexImageStatus::kOk);
        for (const FileEntryPiece& piece : layout.filePieces)
            if (piece.firstEntry > 0) cases.push_back({&FileList, piece.firstEntry - 1, piece.firstEntry});
    }
    std::mt19937 random(5);
    for (int k = 0; k < 40; ++k) cases.push_back({&FileList, uint32_t(random() % fileCount), uint32_t(random() % fileCount)});
    cases.push_back({&FileList, 0, 1});
    cases.push_back({&FileList, fileCount - 2, fileCount - 1});
    cases.push_back({&FileList, fileCount, fileCount});  // nothing exchanged
    for (uint32_t at : {0u, 1u, 150u, 298u, 600u}) cases.push_back({&DirList, at, at + 1});
    cases.push_back({&DirList, 3, 700});

    int outOfOrder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.list == &FileList ? "files " : "dirs ") << c.at << " and " << c.other);
        const Bytes image = SaveWithSwap(kDirs, kFiles, kSeed, *c.list, c.at, c.other);
        ASSERT_EQ(LoadWith(image, 1), IndexLoadOutcome::kLoaded);
        const bool walked = ListsInNameOrder(1);
        outOfOrder += !walked;
        for (int threads : {1, 2, 3, 8, 16}) {
            SCOPED_TRACE(threads);
            ASSERT_EQ(LoadWith(image, threads), IndexLoadOutcome::kLoaded);
            EXPECT_EQ(LoadedListsInNameOrder(), walked);
        }
    }
    EXPECT_GT(outOfOrder, 60);
    EXPECT_EQ(LoadWith(plain, 8), IndexLoadOutcome::kLoaded);
    EXPECT_TRUE(LoadedListsInNameOrder());
}

// Files whose neighbours never share a first byte (the case of the first
// letter alternates), so that nearly every entry may start a piece; every
// other pair of names is equal but for that case and differs in the
// extension. The places at and at + 1 are exchanged when at < count.
Bytes SaveAlternatingCaseFiles(const VolumeJournalState (&volumes)[kIndexVolumeCount], uint32_t count, uint32_t at) {
    DropLoadedRecords();
    ExtensionTable.ResetToBuiltIns();
    IndexFixture fixture;
    const DirRecord* root = fixture.AddRoot(2);
    char name[16];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "%c%05u", i % 2 ? 'x' : 'X', i / 2);
        fixture.AddFile(100 + i, std::u16string(name, name + 6), i % 2 ? u"pdf" : u"doc", root);
    }
    fixture.Publish();
    SwapPlaces(FileList, at, at + 1);
    CWriteMgr out;
    EXPECT_EQ(BuildIndexImage(out, volumes, kSavedAt), 1);
    const std::string bytes = out.Bytes();
    return Bytes(bytes.begin(), bytes.end());
}

TEST_F(IndexLoadThreadsTest, PairOutOfOrderAtASeamBetweenThreadsIsFound) {
    // Neighbours exchanged near each seam of the cut: where the exchanged
    // pair ends up on both sides of a seam, only the join of the pieces'
    // notes can see it out of order.
    constexpr uint32_t kFiles = 6000;
    int atSeams = 0;
    for (int threads : {2, 3, 8, 16}) {
        SCOPED_TRACE(threads);
        const Bytes plain = SaveAlternatingCaseFiles(volumes_, kFiles, kFiles);
        IndexImageLayout layout;
        ASSERT_EQ(CheckIndexImage(plain.data(), plain.size(), layout, threads), IndexImageStatus::kOk);
        ASSERT_GT(layout.filePieces.size(), 4u);
        ASSERT_EQ(LoadWith(plain, threads), IndexLoadOutcome::kLoaded);
        EXPECT_TRUE(LoadedListsInNameOrder());
        for (const FileEntryPiece& piece : layout.filePieces) {
            for (uint32_t at = piece.firstEntry > 4 ? piece.firstEntry - 4 : 0; at < piece.firstEntry + 4; ++at) {
                SCOPED_TRACE(at);
                const Bytes image = SaveAlternatingCaseFiles(volumes_, kFiles, at);
                IndexImageLayout swapped;
                ASSERT_EQ(CheckIndexImage(image.data(), image.size(), swapped, threads), IndexImageStatus::kOk);
                atSeams += std::any_of(swapped.filePieces.begin(), swapped.filePieces.end(),
                                       [&](const FileEntryPiece& p) { return p.firstEntry == at + 1; });
                ASSERT_EQ(LoadWith(image, 1), IndexLoadOutcome::kLoaded);
                ASSERT_FALSE(ListsInNameOrder(1));
                ASSERT_EQ(LoadWith(image, threads), IndexLoadOutcome::kLoaded);
                EXPECT_FALSE(LoadedListsInNameOrder());
            }
        }
    }
    EXPECT_GT(atSeams, 10);
}

TEST_F(IndexLoadThreadsTest, OrderOfMorePairsOfExtensionsThanARunKeepsIsStillFound) {
    // Every name twice, with a pair of extensions no other name has: more
    // distinct pairs than the notes of one run keep, so that a one-thread
    // carve leaves the answer to the walk, and pieces of many threads each
    // hold few enough.
    constexpr int kExtensions = 90;
    struct Case {
        bool swapGroup;  // the two files of one name exchanged
        bool inOrder;
    };
    const Case cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        IndexFixture fixture;
        const DirRecord* root = fixture.AddRoot(2);
        uint32_t number = 100;
        char text[16];
        for (int a = 0; a < kExtensions; ++a)
            for (int b = a + 1; b < kExtensions; ++b) {
                std::snprintf(text, sizeof text, "n%02d%02d", a, b);
                const std::u16string name(text, text + 5);
                std::snprintf(text, sizeof text, "e%02d", a);
                fixture.AddFile(number++, name, std::u16string(text, text + 3), root);
                std::snprintf(text, sizeof text, "e%02d", b);
                fixture.AddFile(number++, name, std::u16string(text, text + 3), root);
            }
        fixture.Publish();
        if (c.swapGroup) SwapPlaces(FileList, 7000, 7001);  // past the pairs one run keeps
        CWriteMgr out;
        ASSERT_EQ(BuildIndexImage(out, volumes_, kSavedAt), 1);
        const std::string text8 = out.Bytes();
        const Bytes image(text8.begin(), text8.end());
        for (int threads : {1, 2, 8, 16}) {
            SCOPED_TRACE(threads);
            ASSERT_EQ(LoadWith(image, threads), IndexLoadOutcome::kLoaded);
            EXPECT_EQ(ListsInNameOrder(1), c.inOrder);
            EXPECT_EQ(LoadedListsInNameOrder(), c.inOrder);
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
            // Mostly the file entries, where the pieces are; now and then
            // the directories' handles and entries (whose parents and
            // handles are checked side by side), or anywhere.
            const uint32_t handles = little_endian::Load32(image.data() + kIndexHeaderSizeOffset);
            const size_t at = round % 8 == 0   ? random() % damaged.size()
                              : round % 8 == 4 ? handles + random() % (fileEntries - handles)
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
