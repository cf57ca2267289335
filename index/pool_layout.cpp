/*
 * Plans where records will land in a pool and keeps a set of those places. PoolHandlePlanner
 * repeats the arithmetic of CMemoryPool::Alloc, so the two must change together. PoolStartIndex is
 * used in a fixed order: Init, a Mark for the starts, Finish to fill in the running counts, then
 * the look-ups.
 */
#include "index/pool_layout.h"

#include <bit>

PoolHandle PoolHandlePlanner::Place(uint32_t size) {
    if (size > kPoolChunkBytes) return kNoPoolHandle;
    // Sizes 3000, 1000 and 200 get offsets 0 and 3000 in chunk 0, then offset 0 in chunk 1, since
    // 4200 exceeds 4096.
    if (used_ + size > kPoolChunkBytes) {
        if (chunk_ + 1 >= kPoolMaxChunks) return kNoPoolHandle;
        ++chunk_;
        used_ = 0;
    }
    const PoolHandle handle = (chunk_ << 16) | used_;
    used_ += size;
    return handle;
}

bool PoolStartIndex::Init(uint32_t chunkCount) {
    // Stays 0 if the allocation fails, so WordOf then rejects every handle.
    chunkCount_ = 0;
    const size_t words = size_t(chunkCount) * kWordsPerChunk;
    if (!words_.Reset(words, true)) return false;
    chunkCount_ = chunkCount;
    return true;
}

bool PoolStartIndex::WordOf(PoolHandle handle, uint64_t& word, uint32_t& bit) const {
    if (handle == kNoPoolHandle) return false;
    const uint32_t chunk = handle >> 16;
    const uint32_t offset = handle & 0xFFFF;
    if (chunk >= chunkCount_ || offset >= kPoolChunkBytes) return false;
    // Handle 0x20085 is chunk 2, offset 133: word 2 * 64 + 2 = 130, bit 5.
    word = uint64_t(chunk) * kWordsPerChunk + offset / 64;
    bit = offset % 64;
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
        words_[i].rankBefore = rank;
        rank += static_cast<uint64_t>(std::popcount(words_[i].bits));
    }
}

int64_t PoolStartIndex::Ordinal(PoolHandle handle) const {
    uint64_t word;
    uint32_t bit;
    if (!WordOf(handle, word, bit)) return -1;
    const Word& w = words_[word];
    if (!((w.bits >> bit) & 1)) return -1;
    // The mask keeps the starts below this one. With bits 10110 (binary), bit 4 and rankBefore 10,
    // two starts lie below, so the ordinal is 12.
    return static_cast<int64_t>(w.rankBefore) + std::popcount(w.bits & ((uint64_t(1) << bit) - 1));
}

bool PoolStartIndex::SortByPart(const PoolHandle* handles, size_t count, HeapArray<PoolHandleAt>& sorted) const {
    const uint32_t parts = PartCount();
    // Two parts mean one real part and the one for handles beyond the table. A larger count would
    // not fit the 32-bit index.
    if (parts <= 2 || count > UINT32_MAX) return false;
    HeapArray<size_t> partStart(size_t(parts) + 1, true);
    if (!partStart.Ok() || !sorted.Reset(count)) return false;
    // A counting sort. Counts go one entry up, so the running sum turns entry g into the start of
    // part g: counts 2, 0, 3 give starts 0, 2, 2. The last loop advances a start with each handle
    // placed, which keeps the list order within a part.
    for (size_t i = 0; i < count; ++i) ++partStart[PartOf(handles[i]) + 1];
    for (uint32_t g = 0; g < parts; ++g) partStart[g + 1] += partStart[g];
    for (size_t i = 0; i < count; ++i) sorted[partStart[PartOf(handles[i])]++] = {handles[i], static_cast<uint32_t>(i)};
    return true;
}

bool PoolStartIndex::ContainsAll(const PoolHandle* handles, size_t count) const {
    HeapArray<PoolHandleAt> sorted;
    if (!SortByPart(handles, count, sorted)) {
        for (size_t i = 0; i < count; ++i)
            if (!Contains(handles[i])) return false;
        return true;
    }
    for (size_t i = 0; i < count; ++i)
        if (!Contains(sorted[i].handle)) return false;
    return true;
}
