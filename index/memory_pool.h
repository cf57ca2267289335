// CMemoryPool: a bump allocator of 4096-byte zero-filled chunks. Records are
// packed with no header and no alignment and never straddle two chunks; they
// are never freed one by one. The position of every record follows from the
// sequence of sizes asked for since construction, which is what lets the
// index file name directories by PoolHandle before they exist.
#pragma once

#include <cassert>
#include <cstdint>

#include "index/chunk_address_index.h"
#include "platform/page_block.h"

using PoolHandle = uint32_t;  // (chunk index << 16) | offset in the chunk
constexpr PoolHandle kNoPoolHandle = 0xFFFFFFFF;

constexpr uint32_t kPoolChunkBytes = 4096;
constexpr uint32_t kPoolInitialTableEntries = 128;
constexpr uint32_t kPoolTableGrowth = 32;
// A handle keeps the chunk index in 16 bits, so a pool whose records are
// named by handle (DirPool) stops at 65,536 chunks (256 MiB).
constexpr uint32_t kPoolMaxChunks = 0x10000;
// FilePool's records are only ever named by address: it may grow past the
// handle limit (ten million files need more than 256 MiB). HandleOf gives
// kNoPoolHandle for chunks a handle cannot name.
constexpr uint32_t kPoolNoChunkLimit = 0xFFFFFFFF;

class CMemoryPool {
public:
    explicit CMemoryPool(uint32_t maxChunks = kPoolMaxChunks);
    virtual ~CMemoryPool();
    CMemoryPool(const CMemoryPool&) = delete;
    CMemoryPool& operator=(const CMemoryPool&) = delete;

    // size fresh zero bytes; size must not exceed 4096. Null when the heap
    // fails or the pool has used every chunk a handle can name.
    uint8_t* Alloc(uint32_t size);
    void Release(void* /*record*/, uint32_t /*size*/) {}
    // A handle names a record carved from this pool: its chunk is one the
    // pool holds and its offset lies inside that chunk.
    uint8_t* Resolve(PoolHandle handle) const {
        if (handle == kNoPoolHandle) return nullptr;
        assert((handle >> 16) < chunkCount_ && (handle & 0xFFFF) < kPoolChunkBytes);
        return chunks_[handle >> 16] + (handle & 0xFFFF);
    }
    // The handle of a record carved from this pool; kNoPoolHandle for null
    // or an address outside the pool. O(log chunks).
    PoolHandle HandleOf(const void* record) const;
    // The handle the next Alloc(size) will return (used by the index saver).
    PoolHandle NextHandle(uint32_t size) const;

    uint32_t ChunkCount() const { return chunkCount_; }
    uint32_t MaxChunks() const { return maxChunks_; }
    // The start of chunk i (i < ChunkCount()); records follow each other
    // from there in carving order.
    uint8_t* ChunkAt(uint32_t i) const {
        assert(i < chunkCount_);
        return chunks_[i];
    }
    uint32_t UsedInCurrentChunk() const { return used_; }
    // Grows the pool to chunkCount chunks, the last one used up to
    // usedInLast, as the Allocs of a planned carve would leave it; their
    // records are then written in place (ChunkAt), from several threads if
    // need be. The new chunks lie back to back in one block of pages that
    // the system backs only as they are written, so the pool grows in
    // memory as the carve proceeds rather than all at once. False, with the
    // pool as it was, when memory runs out or chunkCount is below the chunks
    // held or above the limit.
    bool ExtendTo(uint32_t chunkCount, uint32_t usedInLast);
    uint64_t BytesReserved() const { return uint64_t(chunkCount_) * kPoolChunkBytes; }

    // Drops every record and starts again with one empty chunk (a failed
    // index load falls back to a scan with empty pools).
    void Reset();
    // Exchanges every chunk and record with other (the file re-carve builds
    // a fresh pool beside FilePool and then takes its place).
    void Swap(CMemoryPool& other);

private:
    void Init();
    void FreeAll();
    // True for a chunk that lies in slab_ rather than on the heap.
    bool InSlab(uint32_t chunk) const { return chunk >= slabFirst_ && chunk < slabEnd_; }

    uint32_t maxChunks_;
    uint8_t** chunks_ = nullptr;
    uint32_t tableCapacity_ = 0;
    uint32_t chunkCount_ = 0;
    uint8_t* current_ = nullptr;
    uint32_t used_ = 0;
    // The chunks a handle can name, by address, so HandleOf is a binary
    // search rather than a walk over every chunk.
    ChunkAddressIndex chunksByAddress_;
    // The chunks [slabFirst_, slabEnd_) that ExtendTo took in one block.
    PageBlock slab_;
    uint32_t slabFirst_ = 0;
    uint32_t slabEnd_ = 0;
};
