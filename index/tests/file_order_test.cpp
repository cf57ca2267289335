// CarveFilesInOrder: the index after the re-carve is the index before it
// (every file with its bytes, in the same list order, and the same saved
// file), the records lie in memory in list order, and a re-carve that cannot
// get its memory changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "index/file_order.h"
#include "index/index_file.h"
#include "index/tests/index_fixture.h"
#include "index/write_mgr.h"

namespace {

std::vector<FileRecord*> FileListRecords() {
    std::vector<FileRecord*> out;
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s)
            out.push_back(FileAt(FileList.BlockAt(b), s));
    return out;
}

// What the scan does: the records re-carved in list order, then the list
// filled with the copies.
bool RecarveFileList() {
    std::vector<FileRecord*> files = FileListRecords();
    if (!CarveFilesInOrder(FilePool, files.data(), files.size())) return false;
    FileList.Reset();
    return FileList.AppendMany(reinterpret_cast<void* const*>(files.data()), files.size()) == files.size();
}

std::string IndexImage() {
    VolumeJournalState volumes[kIndexVolumeCount];
    volumes[2] = {true, 0xC0FFEE, 100, 5000};
    volumes[3] = {true, 0xD0, 10, 20};
    CWriteMgr out;
    EXPECT_EQ(BuildIndexImage(out, volumes, {2026, 12, 22, 5}), 1);
    return out.Bytes();
}

class FileOrder : public ::testing::Test {
protected:
    void SetUp() override {
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        BuildFoldTable();
        LoadZisortRanks();
    }
    void TearDown() override { DropLoadedRecords(); }

    // A volume whose files were carved in another order than their names',
    // with long names, 2-byte extension ids, icon slots (one of them set,
    // as the result list sets them) and files without extension.
    void BuildVolume() {
        IndexFixture fixture;
        BuildSyntheticVolume(fixture, 2, 300, 20000, 7);
        const DirRecord* drive = fixture.AddRoot(3);
        fixture.AddFile(90001, std::u16string(300, u'l'), u"txt", drive);
        FileRecord* icon = fixture.AddFile(90002, u"shortcut", u"lnk", drive);
        ASSERT_TRUE(icon->HasIconSlot());
        icon->SetIconSlot(42);
        fixture.Publish();
    }
};

TEST_F(FileOrder, TheIndexAfterTheRecarveIsTheIndexBefore) {
    BuildVolume();
    const IndexSnapshot before = TakeIndexSnapshot();
    const std::string imageBefore = IndexImage();
    ASSERT_TRUE(RecarveFileList());
    EXPECT_EQ(TakeIndexSnapshot(), before);
    EXPECT_EQ(IndexImage(), imageBefore);
    bool iconKept = false;
    for (const FileRecord* f : FileListRecords()) iconKept |= f->IconSlot() == 42;
    EXPECT_TRUE(iconKept);
}

TEST_F(FileOrder, RecordsLieInMemoryInListOrder) {
    BuildVolume();
    const uint32_t chunksBefore = FilePool.ChunkCount();
    ASSERT_TRUE(RecarveFileList());
    const std::vector<FileRecord*> files = FileListRecords();
    ASSERT_FALSE(files.empty());
    // Within a chunk each record starts where the one before it ends; the
    // next chunk starts with the record that did not fit.
    uint32_t chunk = 0;
    const uint8_t* at = FilePool.ChunkAt(0);
    for (const FileRecord* f : files) {
        if (reinterpret_cast<const uint8_t*>(f) != at) {
            ASSERT_GT(at + f->RecordSize(), FilePool.ChunkAt(chunk) + kPoolChunkBytes);
            ASSERT_LT(++chunk, FilePool.ChunkCount());
            at = FilePool.ChunkAt(chunk);
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(f), at);
        }
        at += f->RecordSize();
    }
    EXPECT_EQ(chunk + 1, FilePool.ChunkCount());
    EXPECT_LE(FilePool.ChunkCount(), chunksBefore);
    // The pool goes on carving behind the last copy (journal changes).
    EXPECT_EQ(FilePool.UsedInCurrentChunk(), static_cast<uint32_t>(at - FilePool.ChunkAt(chunk)));
}

TEST_F(FileOrder, RecordsTheListDoesNotNameAreFreed) {
    IndexFixture fixture;
    BuildSyntheticVolume(fixture, 2, 50, 4000, 3);
    fixture.Publish();
    const uint32_t chunksWithAll = FilePool.ChunkCount();
    // Half the files listed: the others are what a scan's orphans are.
    std::vector<FileRecord*> files = FileListRecords();
    files.resize(files.size() / 2);
    ASSERT_TRUE(CarveFilesInOrder(FilePool, files.data(), files.size()));
    EXPECT_LT(FilePool.ChunkCount(), chunksWithAll * 2 / 3);
}

TEST_F(FileOrder, NoFilesLeaveOneEmptyChunk) {
    IndexFixture fixture;
    BuildSyntheticVolume(fixture, 2, 10, 100, 5);  // carved, then none of them listed
    ASSERT_TRUE(CarveFilesInOrder(FilePool, nullptr, 0));
    EXPECT_EQ(FilePool.ChunkCount(), 1u);
    EXPECT_EQ(FilePool.UsedInCurrentChunk(), 0u);
}

// Two chunks hold 2100- and 1900-byte records in pairs; in the order
// 2100, 2100, 1900, 1900 they need three, which a two-chunk pool refuses.
TEST_F(FileOrder, ARecarveWithoutRoomLeavesPoolAndPointersAsTheyWere) {
    CMemoryPool pool(2);
    auto carve = [&](uint32_t number, int nameBytes) {
        const uint32_t size = FileRecordSize(nameBytes, 0, -1);
        auto* f = reinterpret_cast<FileRecord*>(pool.Alloc(size));
        EXPECT_NE(f, nullptr);
        const std::vector<uint8_t> name(static_cast<size_t>(nameBytes), 'a');
        InitFileProbe(f, number, name.data(), nameBytes, false, 0, -1);
        return f;
    };
    FileRecord* a1 = carve(1, 2100 - 10);
    FileRecord* b1 = carve(2, 1900 - 10);
    FileRecord* a2 = carve(3, 2100 - 10);
    FileRecord* b2 = carve(4, 1900 - 10);
    ASSERT_EQ(a1->RecordSize(), 2100u);
    ASSERT_EQ(pool.ChunkCount(), 2u);
    FileRecord* files[] = {a1, a2, b1, b2};
    EXPECT_FALSE(CarveFilesInOrder(pool, files, 4));
    const FileRecord* expected[] = {a1, a2, b1, b2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(files[i], expected[i]);
    EXPECT_EQ(pool.ChunkAt(0), reinterpret_cast<uint8_t*>(a1));
    EXPECT_EQ(a2->RecordNumber(), 3u);
    EXPECT_EQ(b2->RecordNumber(), 4u);
    // In the carving order they fit: the copies are in place of the old.
    FileRecord* carved[] = {a1, b1, a2, b2};
    ASSERT_TRUE(CarveFilesInOrder(pool, carved, 4));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(carved[i]->RecordNumber(), uint32_t(i + 1));
    EXPECT_EQ(pool.ChunkCount(), 2u);
}

// A pool of files carved in one order, to be re-carved in another: random
// name lengths (a few near a chunk's size, so that chunks end with gaps),
// extension ids of every width, all from one seed so every trial starts
// from the same bytes.
struct ShuffledPool {
    CMemoryPool pool{kPoolNoChunkLimit};
    std::vector<FileRecord*> files;

    ShuffledPool(uint32_t seed, size_t count) {
        std::mt19937 random(seed);
        for (size_t i = 0; i < count; ++i) {
            const int nameBytes = random() % 200 == 0 ? 1500 + int(random() % 2500) : 1 + int(random() % 60);
            const int32_t id = random() % 4 == 0 ? -1 : int32_t(random() % 70000);
            const int width = id < 0 ? 0 : ExtensionIdWidthFor(uint32_t(id));
            auto* f = reinterpret_cast<FileRecord*>(pool.Alloc(FileRecordSize(nameBytes, width, id)));
            std::vector<uint8_t> name(static_cast<size_t>(nameBytes));
            for (uint8_t& b : name) b = uint8_t('a' + random() % 26);
            InitFileProbe(f, uint32_t(i), name.data(), nameBytes, false, width, id);
            files.push_back(f);
        }
        std::shuffle(files.begin(), files.end(), random);
    }

    // Every chunk's bytes, and where each file now lies.
    std::vector<std::string> Chunks() const {
        std::vector<std::string> out;
        for (uint32_t c = 0; c < pool.ChunkCount(); ++c)
            out.emplace_back(reinterpret_cast<const char*>(pool.ChunkAt(c)), kPoolChunkBytes);
        return out;
    }
    std::vector<PoolHandle> Places() const {
        std::vector<PoolHandle> out;
        for (const FileRecord* f : files) out.push_back(pool.HandleOf(f));
        return out;
    }
};

// The copies made in runs on several threads lie where one Alloc after
// another puts them: the same chunks, byte for byte, the same places.
TEST_F(FileOrder, RunsOnAnyThreadsGiveTheOneByOnePool) {
    for (const size_t count : {kParallelCarveMinimum, kParallelCarveMinimum + 777, size_t(70000)}) {
        ShuffledPool plain(uint32_t(count), count);
        ASSERT_TRUE(CarveFilesInOrder(plain.pool, plain.files.data(), count, 1));
        const auto chunks = plain.Chunks();
        const auto places = plain.Places();
        for (size_t i = 1; i < count; ++i)
            ASSERT_LT(places[i - 1], places[i]) << "one by one, the copies follow the order";
        for (int threads = 2; threads <= 16; ++threads) {
            ShuffledPool runs(uint32_t(count), count);
            ASSERT_TRUE(CarveFilesInOrder(runs.pool, runs.files.data(), count, threads));
            EXPECT_EQ(runs.pool.ChunkCount(), plain.pool.ChunkCount()) << threads << " threads";
            EXPECT_EQ(runs.pool.UsedInCurrentChunk(), plain.pool.UsedInCurrentChunk()) << threads << " threads";
            EXPECT_TRUE(runs.Places() == places) << threads << " threads";
            EXPECT_TRUE(runs.Chunks() == chunks) << threads << " threads";
        }
    }
}

// In runs as one by one: a re-carve whose pool would pass its chunk limit
// fails before any copy, leaving pointers and pool alone.
TEST_F(FileOrder, RunsWithoutRoomLeavePoolAndPointersAsTheyWere) {
    const size_t pairs = kParallelCarveMinimum / 2;
    CMemoryPool pool(static_cast<uint32_t>(pairs));
    std::vector<FileRecord*> carved;
    for (size_t i = 0; i < 2 * pairs; ++i) {
        const int nameBytes = (i % 2 == 0 ? 2100 : 1900) - 10;  // a 2100 and a 1900 fill a chunk
        auto* f = reinterpret_cast<FileRecord*>(pool.Alloc(FileRecordSize(nameBytes, 0, -1)));
        ASSERT_NE(f, nullptr);
        const std::vector<uint8_t> name(size_t(nameBytes), 'b');
        InitFileProbe(f, uint32_t(i), name.data(), nameBytes, false, 0, -1);
        carved.push_back(f);
    }
    // Both big ones first: a pair no longer fits one chunk.
    std::vector<FileRecord*> files;
    for (size_t i = 0; i < carved.size(); i += 4) {
        for (size_t k : {size_t(0), size_t(2), size_t(1), size_t(3)})
            if (i + k < carved.size()) files.push_back(carved[i + k]);
    }
    const std::vector<FileRecord*> before = files;
    EXPECT_FALSE(CarveFilesInOrder(pool, files.data(), files.size(), 8));
    EXPECT_TRUE(files == before);
    EXPECT_EQ(pool.ChunkCount(), pairs);
    for (size_t i = 0; i < carved.size(); ++i) EXPECT_EQ(carved[i]->RecordNumber(), uint32_t(i));
}

}  // namespace
