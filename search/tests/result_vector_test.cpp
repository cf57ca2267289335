// COutVector: chunked growth, rewind and reuse, compaction in place.
#include "search/result_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/sanitized_build.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#endif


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

// AddRun, and Extend with the runs then written back to front, hold what
// the same records added one by one hold: the runs below start and end
// inside chunks, fill one exactly and span several, past the table's
// growth.
TEST(ResultVectorTest, AddRunAndExtendHoldWhatAddsOneByOneHold) {
    const uint32_t kRuns[] = {0, 1, 5, kResultChunkSize - 6, kResultChunkSize, 3 * kResultChunkSize + 7,
                              1, 0, 17 * kResultChunkSize, kResultChunkSize - 1, 2};
    std::vector<void*> records;
    for (uintptr_t i = 0; i < 25 * kResultChunkSize; ++i) records.push_back(Fake(i));
    COutVector byRun;
    COutVector byExtend;
    COutVector byAdd;
    for (int pass = 0; pass < 2; ++pass) {  // the second on rewound, reused chunks
        byRun.Rewind();
        byExtend.Rewind();
        byAdd.Rewind();
        uint32_t at = 0;
        std::vector<uint32_t> starts;
        for (uint32_t n : kRuns) {
            byRun.AddRun(records.data() + at, n);
            starts.push_back(byExtend.GetCount());
            ASSERT_EQ(byExtend.Extend(n), n);
            for (uint32_t k = 0; k < n; ++k) byAdd.Add(records[at + k]);
            at += n;
            for (const COutVector* v : {&byRun, &byExtend}) {
                ASSERT_EQ(v->GetCount(), byAdd.GetCount());
                ASSERT_EQ(v->ChunkCount(), byAdd.ChunkCount());
            }
        }
        for (size_t r = std::size(kRuns); r-- > 0;) byExtend.WriteRun(starts[r], records.data() + starts[r], kRuns[r]);
        ASSERT_EQ(byRun.GetCount(), at);
        for (uint32_t i = 0; i < at; ++i) {
            ASSERT_EQ(byRun.GetAt(i), records[i]) << i;
            ASSERT_EQ(byExtend.GetAt(i), records[i]) << i;
        }
        EXPECT_EQ(byRun.Capacity(), byAdd.Capacity());
        EXPECT_EQ(byExtend.Capacity(), byAdd.Capacity());
        EXPECT_FALSE(byRun.DroppedEntries());
        EXPECT_FALSE(byExtend.DroppedEntries());
    }
}

#if !defined(_WIN32) && !defined(LUMIDEX_SANITIZED)
// What the child of the test below finds, as its exit code.
enum OutOfMemoryStep {
    kSound = 0,
    kNoLimit,
    kNeverDropped,
    kNotTold,
    kLostEntry,
    kGrewWhileFull,
    kAskedAgain,
    kStillDropped,
    kNoRecovery
};
int errorBoxes = 0;

int FillUntilMemoryRunsOut() {
    SetErrorSink([](const std::string&) { ++errorBoxes; });
    COutVector v;
    rlimit original{};
    if (getrlimit(RLIMIT_AS, &original) != 0) return kNoLimit;
    // Room for a few dozen more chunks of address space, then none.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0) return kNoLimit;
    rlimit tight = original;
    tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (16u << 20);
    if (setrlimit(RLIMIT_AS, &tight) != 0) return kNoLimit;
    for (uintptr_t i = 0; i < (uintptr_t{1} << 28) && !v.DroppedEntries(); ++i) v.Add(Fake(i));
    if (!v.DroppedEntries()) return kNeverDropped;
    if (errorBoxes == 0) return kNotTold;
    // The entries before the failed chunk are all there, and the vector
    // says how many.
    const uint32_t kept = v.GetCount();
    for (uint32_t i = 0; i < kept; i += 997)
        if (v.GetAt(i) != Fake(i)) return kLostEntry;
    if (v.GetAt(kept - 1) != Fake(kept - 1)) return kLostEntry;
    // The rest of the search is dropped without asking the heap again (it
    // tells the user of every failed request), even once memory is back.
    const int reports = errorBoxes;
    setrlimit(RLIMIT_AS, &original);
    for (int i = 0; i < 1000; ++i) v.Add(Fake(kept));
    if (v.GetCount() != kept) return kGrewWhileFull;
    if (errorBoxes != reports) return kAskedAgain;
    // The next search starts over and fills what the last one could.
    v.Rewind();
    if (v.DroppedEntries()) return kStillDropped;
    for (uintptr_t i = 0; i <= kept; ++i) v.Add(Fake(i + 1));
    if (v.GetCount() != kept + 1 || v.GetAt(kept) != Fake(kept + 1) || v.DroppedEntries()) return kNoRecovery;
    return kSound;
}

TEST(ResultVectorTest, AChunkThatCannotBeHadDropsTheRestSoundly) {
    // In a child process whose address space is then capped.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(FillUntilMemoryRunsOut());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kSound);
}
#endif

}  // namespace
