// Where records land in a fresh CMemoryPool, worked out without carving.
// The saver names every directory by the PoolHandle the loader's DirPool will
// give it; the loader checks every handle in the file against the same plan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/heap_array.h"
#include "index/memory_pool.h"

// Follows CMemoryPool::Alloc: a record that does not fit in the rest of the
// current chunk starts the next one.
class PoolHandlePlanner {
public:
    // The handle Alloc(size) will return in this place of the sequence;
    // kNoPoolHandle once the pool would need more chunks than a handle names.
    PoolHandle Place(uint32_t size);
    uint32_t ChunksUsed() const { return chunk_ + 1; }

private:
    uint32_t chunk_ = 0;
    uint32_t used_ = 0;
};

// A handle with its place in a list of handles.
struct PoolHandleAt {
    PoolHandle handle;
    uint32_t index;
};

// The set of record starts in a pool of chunkCount chunks, with each start's
// ordinal (its rank in handle order): a bitmap of 4096 bits per chunk and a
// running count per 64-bit word, so a look-up is O(1).
class PoolStartIndex {
public:
    // False when the tables cannot be allocated.
    bool Init(uint32_t chunkCount);
    // Marks a start; handles out of range are ignored (Contains stays false).
    void Mark(PoolHandle handle);
    // After the last Mark and before the first Ordinal.
    void Finish();
    // The rank of the start among all marked starts, -1 when not marked.
    int64_t Ordinal(PoolHandle handle) const;
    // A bit test alone: the file check asks it once per entry.
    bool Contains(PoolHandle handle) const {
        uint64_t word;
        uint32_t bit;
        return WordOf(handle, word, bit) && ((words_[word].bits >> bit) & 1);
    }
    // Asks for the table's line that Contains(handle) reads, so that many
    // look-ups in no particular order wait for memory side by side.
    void Prefetch(PoolHandle handle) const {
        uint64_t word;
        uint32_t bit;
        if (WordOf(handle, word, bit)) __builtin_prefetch(&words_[word]);
    }
    // True when every handle is a marked start. Handles in no particular
    // order (files' parents in name order) would each fetch a line of a
    // table far larger than the cache; they are looked up sorted by the
    // part of the table they fall in instead (SortByPart), a part small
    // enough to stay cached while its handles are checked.
    bool ContainsAll(const PoolHandle* handles, size_t count) const;
    // Many look-ups at once, for callers that need more than ContainsAll:
    // the handles (at most 2^32) with their places, ordered by the part of
    // the table they fall in, so that looking them up in this order keeps
    // one part cached at a time. False when the table has a single part (any
    // order is as good) or the memory cannot be had; the caller then looks
    // the handles up as they come.
    bool SortByPart(const PoolHandle* handles, size_t count, HeapArray<PoolHandleAt>& sorted) const;

private:
    static constexpr uint32_t kWordsPerChunk = kPoolChunkBytes / 64;
    // 64 chunks of table (64 KiB) per part.
    static constexpr uint32_t kPartChunkShift = 6;
    // The starts among 64 pool bytes and the count of starts before them,
    // side by side: a look-up touches one cache line.
    struct Word {
        uint64_t bits;
        uint64_t rankBefore;
    };
    bool WordOf(PoolHandle handle, uint64_t& word, uint32_t& bit) const {
        if (handle == kNoPoolHandle) return false;
        const uint32_t chunk = handle >> 16;
        const uint32_t offset = handle & 0xFFFF;
        if (chunk >= chunkCount_ || offset >= kPoolChunkBytes) return false;
        word = uint64_t(chunk) * kWordsPerChunk + offset / 64;
        bit = offset % 64;
        return true;
    }
    // The parts; the last one takes every handle beyond the table.
    uint32_t PartCount() const { return (chunkCount_ >> kPartChunkShift) + 2; }
    uint32_t PartOf(PoolHandle handle) const {
        const uint32_t chunk = handle >> 16;
        return chunk < chunkCount_ ? chunk >> kPartChunkShift : PartCount() - 1;
    }

    uint32_t chunkCount_ = 0;
    HeapArray<Word> words_;
};
