#include "index/memory_pool.h"

#include <algorithm>
#include <cstring>

#include "platform/heap.h"

CMemoryPool::CMemoryPool(uint32_t maxChunks) : maxChunks_(maxChunks) { Init(); }

CMemoryPool::~CMemoryPool() { FreeAll(); }

// chunkCount_ becomes 1 even when the heap gave nothing; Alloc tests chunks_ and current_ first,
// so such a pool answers null.
void CMemoryPool::Init() {
    tableCapacity_ = kPoolInitialTableEntries;
    chunks_ = static_cast<uint8_t**>(PrivateHeap.AllocUnchecked(tableCapacity_ * sizeof(uint8_t*)));
    if (chunks_) std::memset(chunks_, 0, tableCapacity_ * sizeof(uint8_t*));
    current_ = static_cast<uint8_t*>(PrivateHeap.AllocZeroed(kPoolChunkBytes));
    if (chunks_) chunks_[0] = current_;
    chunkCount_ = 1;
    used_ = 0;
    chunksByAddress_.Clear();
    if (current_) chunksByAddress_.Add(reinterpret_cast<uintptr_t>(current_), 0);
}

void CMemoryPool::FreeAll() {
    if (chunks_) {
        for (uint32_t i = 0; i < chunkCount_; ++i)
            if (!InSlab(i)) PrivateHeap.Free(chunks_[i]);
        PrivateHeap.Free(chunks_);
    }
    slab_.Free();
    slabFirst_ = 0;
    slabEnd_ = 0;
    chunks_ = nullptr;
    current_ = nullptr;
    chunkCount_ = 0;
    used_ = 0;
}

void CMemoryPool::Reset() {
    FreeAll();
    Init();
}

void CMemoryPool::Swap(CMemoryPool& other) {
    std::swap(maxChunks_, other.maxChunks_);
    std::swap(chunks_, other.chunks_);
    std::swap(tableCapacity_, other.tableCapacity_);
    std::swap(chunkCount_, other.chunkCount_);
    std::swap(current_, other.current_);
    std::swap(used_, other.used_);
    chunksByAddress_.Swap(other.chunksByAddress_);
    slab_.Swap(other.slab_);
    std::swap(slabFirst_, other.slabFirst_);
    std::swap(slabEnd_, other.slabEnd_);
}

uint8_t* CMemoryPool::Alloc(uint32_t size) {
    if (size > kPoolChunkBytes || !chunks_ || !current_) return nullptr;
    if (used_ + size > kPoolChunkBytes) {
        // The rest of the old chunk is left unused: with used_ at 4090, a 10-byte record goes to
        // offset 0 of the next chunk.
        if (chunkCount_ >= maxChunks_) return nullptr;
        // The table grows when the new chunk fills its last entry. Growing
        // it before the chunk goes in means a failed resize leaves the pool
        // as it was, never with a full table and a chunk to store.
        if (chunkCount_ + 1 == tableCapacity_) {
            // With the initial 128 entries this happens at 127 chunks, and the table becomes 160
            // entries long.
            const size_t newCapacity = size_t(tableCapacity_) + kPoolTableGrowth;
            auto* table = static_cast<uint8_t**>(PrivateHeap.Resize(chunks_, newCapacity * sizeof(uint8_t*)));
            if (!table) return nullptr;
            std::memset(table + tableCapacity_, 0, kPoolTableGrowth * sizeof(uint8_t*));
            chunks_ = table;
            tableCapacity_ = static_cast<uint32_t>(newCapacity);
        }
        uint8_t* chunk = static_cast<uint8_t*>(PrivateHeap.AllocZeroed(kPoolChunkBytes));
        if (!chunk) return nullptr;
        chunks_[chunkCount_] = chunk;
        // Chunks past the handle limit (FilePool's) are never named by handle.
        if (chunkCount_ < kPoolMaxChunks) chunksByAddress_.Add(reinterpret_cast<uintptr_t>(chunk), chunkCount_);
        current_ = chunk;
        used_ = 0;
        ++chunkCount_;
    }
    uint8_t* record = current_ + used_;
    used_ += size;
    return record;
}

bool CMemoryPool::ExtendTo(uint32_t chunkCount, uint32_t usedInLast) {
    if (!chunks_ || !current_ || chunkCount < chunkCount_ || chunkCount > maxChunks_ || usedInLast > kPoolChunkBytes)
        return false;
    if (chunkCount == chunkCount_) {
        if (usedInLast < used_) return false;
        used_ = usedInLast;
        return true;
    }
    // One slab per pool: a second one (never asked for by the load, which
    // starts from an empty pool) would need a list of them.
    if (slab_.Data()) return false;
    // One growth of the table to the size the chunks need, with the spare
    // entry Alloc keeps.
    if (chunkCount >= tableCapacity_) {
        const size_t newCapacity = size_t(chunkCount) + kPoolTableGrowth;
        auto* table = static_cast<uint8_t**>(PrivateHeap.Resize(chunks_, newCapacity * sizeof(uint8_t*)));
        if (!table) return false;
        std::memset(table + tableCapacity_, 0, (newCapacity - tableCapacity_) * sizeof(uint8_t*));
        chunks_ = table;
        tableCapacity_ = static_cast<uint32_t>(newCapacity);
    }
    const uint32_t before = chunkCount_;
    if (!slab_.Allocate(size_t(chunkCount - before) * kPoolChunkBytes)) return false;
    for (uint32_t i = before; i < chunkCount; ++i) chunks_[i] = slab_.Data() + size_t(i - before) * kPoolChunkBytes;
    slabFirst_ = before;
    slabEnd_ = chunkCount;
    // The index is rebuilt only once all chunks are there, so a failure
    // leaves nothing of them behind.
    for (uint32_t i = before; i < chunkCount && i < kPoolMaxChunks; ++i)
        chunksByAddress_.Add(reinterpret_cast<uintptr_t>(chunks_[i]), i);
    chunkCount_ = chunkCount;
    current_ = chunks_[chunkCount - 1];
    used_ = usedInLast;
    return true;
}

PoolHandle CMemoryPool::HandleOf(const void* record) const {
    if (!record) return kNoPoolHandle;
    const auto address = reinterpret_cast<uintptr_t>(record);
    uintptr_t start;
    uint32_t chunk;
    if (!chunksByAddress_.Below(address, start, chunk)) return kNoPoolHandle;
    // The chunk found may end before the address, which the offset test below turns away. Offset
    // 0x120 in chunk 3 gives 0x30120.
    const uintptr_t offset = address - start;
    if (offset >= kPoolChunkBytes || chunk >= kPoolMaxChunks) return kNoPoolHandle;
    return (chunk << 16) | static_cast<uint32_t>(offset);
}

PoolHandle CMemoryPool::NextHandle(uint32_t size) const {
    // Uses the same test as Alloc and must stay in step with it. With 3 chunks and used_ at 4000,
    // size 200 gives 0x30000 and size 50 gives 0x20FA0.
    if (used_ + size > kPoolChunkBytes) return chunkCount_ << 16;
    return ((chunkCount_ - 1) << 16) | used_;
}
