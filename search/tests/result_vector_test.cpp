// COutVector: chunked growth, rewind and reuse, compaction in place.
#include "search/result_vector.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

void* Fake(uintptr_t i) { return reinterpret_cast<void*>(i * 8 + 8); }

TEST(ResultVectorTest, NewVectorHasOneChunkAndNoEntries) {
    COutVector v;
    EXPECT_EQ(v.GetCount(), 0u);
    EXPECT_EQ(v.ChunkCount(), 1u);
    EXPECT_EQ(v.Capacity(), kResultTableEntries);
    EXPECT_FALSE(v.DroppedEntries());
}

TEST(ResultVectorTest, FillingAChunkAllocatesTheNextAtOnce) {
    COutVector v;
    for (uintptr_t i = 0; i < kResultChunkSize - 1; ++i) v.Add(Fake(i));
    EXPECT_EQ(v.ChunkCount(), 1u);
    v.Add(Fake(kResultChunkSize - 1));  // the 16,384th
    EXPECT_EQ(v.ChunkCount(), 2u);
    v.Add(Fake(kResultChunkSize));
    EXPECT_EQ(v.GetChunkTable()[1][0], Fake(kResultChunkSize));
    EXPECT_EQ(v.GetAt(kResultChunkSize), Fake(kResultChunkSize));
    EXPECT_EQ(v.GetAt(kResultChunkSize - 1), Fake(kResultChunkSize - 1));
    EXPECT_EQ(v.GetCount(), kResultChunkSize + 1);
}

TEST(ResultVectorTest, TableGrowsByFourWhenTheSixteenthChunkIsAllocated) {
    COutVector v;
    const uint32_t before = 15 * kResultChunkSize - 1;
    for (uintptr_t i = 0; i < before; ++i) v.Add(Fake(i));
    EXPECT_EQ(v.ChunkCount(), 15u);
    EXPECT_EQ(v.Capacity(), 16u);
    v.Add(Fake(before));  // 245,760 entries: chunk 15 (the 16th) is allocated
    EXPECT_EQ(v.ChunkCount(), 16u);
    EXPECT_EQ(v.Capacity(), 20u);
    for (uint32_t i = 0; i <= before; i += 4099) EXPECT_EQ(v.GetAt(i), Fake(i));
}

TEST(ResultVectorTest, RewindReusesChunksAndRemoveAllKeepsOne) {
    COutVector v;
    const uint32_t n = 3 * kResultChunkSize + 10;
    for (uintptr_t i = 0; i < n; ++i) v.Add(Fake(i));
    const uint32_t chunks = v.ChunkCount();
    EXPECT_EQ(chunks, 4u);
    v.Rewind();
    EXPECT_EQ(v.GetCount(), 0u);
    EXPECT_EQ(v.ChunkCount(), chunks);
    EXPECT_EQ(v.GetChunkTable()[2][5], Fake(2 * kResultChunkSize + 5));  // contents kept
    for (uintptr_t i = 0; i < n; ++i) v.Add(Fake(i + 1));
    EXPECT_EQ(v.ChunkCount(), chunks);  // nothing new allocated
    EXPECT_EQ(v.GetAt(n - 1), Fake(n));
    v.RemoveAll();
    EXPECT_EQ(v.GetCount(), 0u);
    EXPECT_EQ(v.ChunkCount(), 1u);
    EXPECT_EQ(v.Capacity(), kResultTableEntries);
    v.Add(Fake(7));
    EXPECT_EQ(v.GetAt(0), Fake(7));
}

TEST(ResultVectorTest, CompactionInPlaceKeepsOrder) {
    COutVector v;
    const uint32_t n = 2 * kResultChunkSize + 100;
    for (uintptr_t i = 0; i < n; ++i) v.Add(Fake(i));
    const uint32_t old = v.GetCount();
    v.Rewind();
    void** const* table = v.GetChunkTable();
    for (uint32_t i = 0; i < old; ++i) {
        void* entry = table[i >> kResultChunkShift][i & kResultChunkMask];
        if ((reinterpret_cast<uintptr_t>(entry) / 8) % 3 == 0) v.Add(entry);  // keep every third
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
        if ((i + 1) % 3 == 0) {
            ASSERT_EQ(v.GetAt(kept), Fake(i));
            ++kept;
        }
    EXPECT_EQ(v.GetCount(), kept);
}

}  // namespace
