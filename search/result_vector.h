// COutVector: the results of a search, a plain array of record pointers in
// chunks of 16,384 that never move once written. It can be emptied without
// giving memory back, so a search that keeps the same query reuses the
// chunks of the last one.
//
// Entry i lives in chunk i >> 14 at i & 0x3FFF. A chunk is allocated as soon
// as the one before it is full, and the chunk table always keeps one free
// entry. Chunks and the table come from PrivateHeap.
//
// No lock: only the thread that runs searches writes the vectors, and the
// result list reads them on that same thread between runs.
#pragma once

#include <cassert>
#include <cstdint>

constexpr int kResultChunkShift = 14;
constexpr uint32_t kResultChunkSize = 1u << kResultChunkShift;  // 16,384 pointers
constexpr uint32_t kResultChunkMask = kResultChunkSize - 1;
constexpr uint32_t kResultTableEntries = 16;  // DirResults and FileResults
constexpr uint32_t kResultTableGrowth = 4;

class COutVector {
public:
    explicit COutVector(uint32_t capacity = kResultTableEntries);
    virtual ~COutVector();
    COutVector(const COutVector&) = delete;
    COutVector& operator=(const COutVector&) = delete;

    // After a chunk could not be had, the rest is dropped without asking
    // for memory again until the next Rewind: the heap reports each failed
    // request to the user, once per search is enough.
    void Add(void* record) {
        if (cursor_ == end_) {  // only after a failed allocation
            if (outOfMemory_ || !NextChunk()) {
                outOfMemory_ = true;
                dropped_ = true;
                return;
            }
        }
        *cursor_++ = record;
        ++count_;
        if (cursor_ == end_ && !NextChunk()) outOfMemory_ = true;
    }
    // Adds n records in their order, as n calls of Add would, copying
    // whole runs into each chunk.
    void AddRun(void* const* records, uint32_t n);
    // Adds n entries at the end as n calls of Add would (the same chunks,
    // the same drop when memory runs out), leaving what they hold to
    // WriteRun. Returns how many were added: n, or fewer when memory ran
    // out.
    uint32_t Extend(uint32_t n);
    // Puts n records into entries [index, index + n), which lie below
    // GetCount(). Threads may write ranges that do not overlap at once.
    void WriteRun(uint32_t index, void* const* records, uint32_t n) const;
    uint32_t GetCount() const { return count_; }
    // index < GetCount(); nothing is checked.
    void* GetAt(uint32_t index) const {
        assert(index < count_);
        return chunks_[index >> kResultChunkShift][index & kResultChunkMask];
    }
    // index < GetCount(): puts another record there (a sort of the results).
    void SetAt(uint32_t index, void* record) {
        assert(index < count_);
        chunks_[index >> kResultChunkShift][index & kResultChunkMask] = record;
    }
    // Empties the vector; every chunk stays allocated with its contents.
    void Rewind();
    // Rewind, then gives back every chunk but the first.
    void RemoveAll();
    void** const* GetChunkTable() const { return chunks_; }

    uint32_t ChunkCount() const { return allocated_; }
    uint32_t Capacity() const { return capacity_; }
    // True when an Add found no memory for its chunk since the last Rewind:
    // the vector then holds the first GetCount() results only. Rewind (and
    // so the next search) tries again.
    bool DroppedEntries() const { return dropped_; }

private:
    // Moves the cursor to the next chunk, allocating it (and growing the
    // table) when needed. False when memory ran out; the cursor then stays
    // at the end of the full chunk and the next Add tries again.
    bool NextChunk();

    void*** chunks_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t current_ = 0;
    uint32_t allocated_ = 0;
    void** cursor_ = nullptr;
    void** end_ = nullptr;
    uint32_t count_ = 0;
    bool outOfMemory_ = false;  // a chunk could not be had since the last Rewind
    bool dropped_ = false;
};

// Every result: the matching DirRecords (folders) and FileRecords. Defined
// with the other process-wide objects in app/common/process_globals.cpp.
extern COutVector DirResults;
extern COutVector FileResults;
