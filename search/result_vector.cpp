/*
 * Grows the chunked array and fills it in bulk. The cursor, its end and the current chunk number
 * say where the next entry goes, and NextChunk moves all three on, to a chunk kept from an earlier
 * search or to a new one. Extend claims entries and WriteRun fills them, so the two steps can be
 * done apart; AddRun does both.
 */
#include "search/result_vector.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/heap.h"

namespace {

constexpr size_t kChunkBytes = sizeof(void*) * kResultChunkSize;

void** AllocChunk() { return static_cast<void**>(PrivateHeap.Alloc(kChunkBytes)); }

}  // namespace

COutVector::COutVector(uint32_t capacity) {
    if (capacity < 2) capacity = 2;  // chunk 0 and the one free entry
    chunks_ = static_cast<void***>(PrivateHeap.AllocUnchecked(sizeof(void**) * capacity));
    if (!chunks_) return;  // every Add then fails softly (DroppedEntries)
    capacity_ = capacity;
    chunks_[0] = AllocChunk();
    if (!chunks_[0]) return;
    allocated_ = 1;
    cursor_ = chunks_[0];
    end_ = cursor_ + kResultChunkSize;
}

COutVector::~COutVector() {
    if (!chunks_) return;
    for (uint32_t i = 0; i < allocated_; ++i) PrivateHeap.Free(chunks_[i]);
    PrivateHeap.Free(chunks_);
}

bool COutVector::NextChunk() {
    if (!chunks_) return false;
    // With no chunk at all, as when the constructor got none, filling starts at chunk 0. A chunk
    // left by an earlier run is reused before a new one is asked for.
    const uint32_t next = allocated_ == 0 ? 0 : current_ + 1;
    if (next >= allocated_) {
        void** chunk = AllocChunk();
        if (!chunk) return false;
        assert(allocated_ < capacity_);  // the table's one free entry
        chunks_[allocated_] = chunk;
        ++allocated_;
        // Keep one free table entry for the chunk after this one.
        if (allocated_ == capacity_) {
            // With the default 16 entries, taking the 16th chunk grows the table to 20.
            void* grown = PrivateHeap.Resize(chunks_, sizeof(void**) * (capacity_ + kResultTableGrowth));
            if (!grown) {
                // The table is full; hand the chunk back and stay put.
                --allocated_;
                PrivateHeap.Free(chunks_[allocated_]);
                return false;
            }
            chunks_ = static_cast<void***>(grown);
            capacity_ += kResultTableGrowth;
        }
    }
    current_ = next;
    cursor_ = chunks_[current_];
    end_ = cursor_ + kResultChunkSize;
    return true;
}

void COutVector::AddRun(void* const* records, uint32_t n) {
    // The start is read before Extend raises the count; when memory runs out, only the leading
    // records that got an entry are written.
    const uint32_t first = count_;
    WriteRun(first, records, Extend(n));
}

uint32_t COutVector::Extend(uint32_t n) {
    uint32_t added = 0;
    while (added < n) {
        if (cursor_ == end_) {  // only after a failed allocation, as in Add
            if (outOfMemory_ || !NextChunk()) {
                outOfMemory_ = true;
                dropped_ = true;
                return added;
            }
        }
        // With 4 entries left in the chunk and n = 10, the first round takes 4 and the second 6.
        const uint32_t take = std::min(n - added, static_cast<uint32_t>(end_ - cursor_));
        cursor_ += take;
        count_ += take;
        added += take;
        // Nothing is lost yet, so dropped_ waits until another entry is asked for.
        if (cursor_ == end_ && !NextChunk()) outOfMemory_ = true;
    }
    return added;
}

void COutVector::WriteRun(uint32_t index, void* const* records, uint32_t n) const {
    assert(uint64_t{index} + n <= count_);
    while (n > 0) {
        const uint32_t offset = index & kResultChunkMask;
        const uint32_t take = std::min(n, kResultChunkSize - offset);
        std::memcpy(chunks_[index >> kResultChunkShift] + offset, records, sizeof(void*) * take);
        index += take;
        records += take;
        n -= take;
    }
}

void COutVector::Rewind() {
    count_ = 0;
    current_ = 0;
    outOfMemory_ = false;
    dropped_ = false;
    if (allocated_ > 0) {
        cursor_ = chunks_[0];
        end_ = cursor_ + kResultChunkSize;
    } else {
        cursor_ = end_ = nullptr;
    }
}

void COutVector::RemoveAll() {
    // Rewinding first brings the cursor back to chunk 0, before the chunks it may point into are
    // freed.
    Rewind();
    for (uint32_t i = 1; i < allocated_; ++i) PrivateHeap.Free(chunks_[i]);
    if (allocated_ > 1) allocated_ = 1;
}
