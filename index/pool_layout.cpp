/*
 * Predicts the handles a pool will give out, and keeps one bit for each record start so that a
 * handle can be turned into its ordinal. The planner repeats the arithmetic of CMemoryPool::Alloc
 * without touching memory. The index needs its calls in order: Init, Mark for the starts, Finish,
 * then Ordinal, since Finish stores the ranks that Ordinal adds to.
 */
#include "index/pool_layout.h"

#include <bit>

namespace {

// std::popcount compiles to a library loop on the SSE2 baseline; the
// instruction itself is behind a run-time check (every x86-64 CPU since
// about 2008 has it). Rank look-ups are the check's and the carve's hot path.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) int PopcountInstruction(uint64_t x) { return __builtin_popcountll(x); }

bool HasPopcountInstruction() {
    // A function-local static is initialised once even when several threads arrive together, so
    // the CPU is queried a single time.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    return has;
}

int Popcount(uint64_t x) { return HasPopcountInstruction() ? PopcountInstruction(x) : std::popcount(x); }
#else
int Popcount(uint64_t x) { return std::popcount(x); }
#endif

}  // namespace

// With 4000 bytes used, a size of 200 does not fit in 4096: the record goes to offset 0 of the
// next chunk and used_ becomes 200.
PoolHandle PoolHandlePlanner::Place(uint32_t size) {
    if (size > kPoolChunkBytes) return kNoPoolHandle;
    if (used_ + size > kPoolChunkBytes) {
        // Refused before chunk_ or used_ changes, so a smaller record can still be placed in the
        // last chunk.
        if (chunk_ + 1 >= kPoolMaxChunks) return kNoPoolHandle;
        ++chunk_;
        used_ = 0;
    }
    const PoolHandle handle = (chunk_ << 16) | used_;
    used_ += size;
    return handle;
}

bool PoolStartIndex::Init(uint32_t chunkCount) {
    // Cleared first, so a failed allocation leaves an index of no chunks.
    chunkCount_ = 0;
    const size_t words = size_t(chunkCount) * kWordsPerChunk;
    if (!words_.Reset(words, true)) return false;
    chunkCount_ = chunkCount;
    return true;
}

void PoolStartIndex::Mark(PoolHandle handle) {
    uint64_t word;
    uint32_t bit;
    if (WordOf(handle, word, bit)) words_[word].bits |= uint64_t(1) << bit;
}

void PoolStartIndex::Finish() {
    uint64_t rank = 0;
    for (size_t i = 0; i < words_.Count(); ++i) {
        // Stored before this word's own bits are added: words with 3, 5 and 2 bits get ranks 0, 3
        // and 8.
        words_[i].rankBefore = rank;
        rank += static_cast<uint64_t>(Popcount(words_[i].bits));
    }
}

int64_t PoolStartIndex::Ordinal(PoolHandle handle) const {
    uint64_t word;
    uint32_t bit;
    if (!WordOf(handle, word, bit)) return -1;
    const Word& w = words_[word];
    if (!((w.bits >> bit) & 1)) return -1;
    // Counts the starts below this one: with rankBefore 8, bits 10110 and bit 4, the mask 01111
    // keeps two bits, giving 10.
    return static_cast<int64_t>(w.rankBefore) + Popcount(w.bits & ((uint64_t(1) << bit) - 1));
}

bool PoolStartIndex::SortByPart(const PoolHandle* handles, size_t count, HeapArray<PoolHandleAt>& sorted) const {
    const uint32_t parts = PartCount();
    if (parts <= 2 || count > UINT32_MAX) return false;
    HeapArray<size_t> partStart(size_t(parts) + 1, true);
    if (!partStart.Ok() || !sorted.Reset(count)) return false;
    // A counting sort. Counts go one entry up, so part sizes 2, 0, 3 sum to starts 0, 2, 2, 5;
    // handles of one part keep their input order.
    for (size_t i = 0; i < count; ++i) ++partStart[PartOf(handles[i]) + 1];
    for (uint32_t g = 0; g < parts; ++g) partStart[g + 1] += partStart[g];
    for (size_t i = 0; i < count; ++i) sorted[partStart[PartOf(handles[i])]++] = {handles[i], static_cast<uint32_t>(i)};
    return true;
}

bool PoolStartIndex::ContainsAll(const PoolHandle* handles, size_t count) const {
    HeapArray<PoolHandleAt> sorted;
    // A table of a few MiB stays in the cache: handles in any order cost no
    // more than sorting them would.
    constexpr uint32_t kCachedChunks = 128;
    // Both paths give the same answer; if the sort declines or lacks memory, the handles are
    // tested in the order given.
    if (chunkCount_ < kCachedChunks || !SortByPart(handles, count, sorted)) {
        for (size_t i = 0; i < count; ++i)
            if (!Contains(handles[i])) return false;
        return true;
    }
    for (size_t i = 0; i < count; ++i)
        if (!Contains(sorted[i].handle)) return false;
    return true;
}
