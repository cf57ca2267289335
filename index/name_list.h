// CNameList: every DirRecord (DirList) or every FileRecord (FileList) of the
// index, in name order, as a blocked array of references. Records never
// move, so a reference is the record's address.
//
// A list holds one kind of record (ListKind) and keeps each slot's tag
// (index/name_tags.h) in step with it through every change.
//
// The order is chosen per call with isDir: non-zero is CompareDirRecords
// (names), zero is CompareFileRecords (name, then extension). Records that
// compare equal stand in any order relative to each other; within equal
// names a record is told apart by its first word (a DirRecord's key, a
// FileRecord's numberAndFlags).
//
// Walking: for (i < BlockCount()) { b = BlockAt(i); slots b->begin..b->end-1 }.
//
// Locks: the list operations take no lock themselves. DirList's lock guards
// DirList and DirKeyMap, FileList's lock guards FileList. Lock order:
// IndexLock, SearchRunLock, DirList's lock, FileList's lock (the whole rule
// in index/index_globals.h). The locks are re-entrant for the thread that
// holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#ifndef NDEBUG
#include <atomic>
#include <thread>
#endif

#include "index/blocked_array.h"
#include "index/name_tags.h"
#include "index/records.h"

constexpr uint32_t kNameBlockSlots = 4096;
constexpr uint32_t kNameListTableEntries = 16;  // DirList and FileList

using NameBlock = SortedBlock<void*, kNameBlockSlots, true>;

enum class ListKind { kDirs, kFiles };

// Typed views of a slot, for the walks.
inline DirRecord* DirAt(const NameBlock* block, uint32_t slot) { return static_cast<DirRecord*>(block->slots[slot]); }
inline FileRecord* FileAt(const NameBlock* block, uint32_t slot) {
    return static_cast<FileRecord*>(block->slots[slot]);
}

class CNameList {
public:
    explicit CNameList(ListKind kind, uint32_t tableCapacity = kNameListTableEntries)
        : kind_(kind), blocks_(tableCapacity) {}
    CNameList(const CNameList&) = delete;
    CNameList& operator=(const CNameList&) = delete;

    // Adds at the end without comparing (the scan sorts afterwards, the
    // loader appends in saved order). 1, or 0 when the heap had no block.
    int Append(void* record);
    // The bulk form: a run of references, block by block. Returns how many
    // were appended (all of them unless the heap failed).
    size_t AppendMany(void* const* records, size_t count);
    // AppendMany with each record's tag worked out already (NameTagOf, by
    // the loader's carving threads while the record is in their cache).
    size_t AppendTagged(void* const* records, const uint8_t* tags, size_t count);

    // Puts the record at its place in the order: in front of an equal record
    // the search meets, else at its sorted place. 1, or 0 when a new block
    // was needed and the heap had none (the list is then unchanged). isDir
    // names the list's kind.
    int Insert(void* record, int isDir);

    // Removes the stored reference that compares equal to the probe and has
    // the same first word. For files, volumeIndex >= 0 also requires the
    // stored record's parent to be on that volume (a file's first word does
    // not carry its volume, so equal names with the same record number on two
    // volumes are otherwise indistinguishable); -1 takes the first found.
    // 1 when a reference was removed, 0 when none matched (nothing changes).
    int Remove(const void* probe, int isDir, int volumeIndex = -1);

    // Where the reference Remove would take out is stored; block -1 when
    // the list holds none.
    BlockPosition Locate(const void* probe, int isDir, int volumeIndex = -1) const;

    // Locate for a list with edits held back: passes over the references
    // `gone(record, context)` says are removed already, and gives in `point`
    // where Insert would put the probe (CBlockedArray::LocateEqual).
    // `block`: the block ChooseBlock would give for the probe (-1: none),
    // when the caller has chosen it itself (index/block_fence.h);
    // kChooseBlock leaves the choice to the list.
    using GoneTest = bool (*)(const void* record, const void* context);
    static constexpr int32_t kChooseBlock = -2;
    BlockPosition LocateAmong(const void* probe, int isDir, int volumeIndex, GoneTest gone, const void* context,
                              BlockPosition& point, int32_t block = kChooseBlock) const;

    // The held edits, made in one pass (CBlockedArray::ApplyEdits): the
    // references at `removals` leave, `insertions` come in. False when the
    // heap had not the room; nothing changed then.
    using PlacedRecord = CBlockedArray<void*, kNameBlockSlots, true>::PlacedItem;
    bool ApplyEdits(const BlockPosition* removals, size_t removalCount, const PlacedRecord* insertions,
                    size_t insertionCount);
    // Takes out the reference at each position, positions as the list stands
    // before any of them (ascending and distinct).
    void RemoveAtPositions(const BlockPosition* positions, size_t count);

    void Lock() {
        lock_.lock();
#ifndef NDEBUG
        if (depth_++ == 0) owner_ = std::this_thread::get_id();
#endif
    }
    void Unlock() {
#ifndef NDEBUG
        if (--depth_ == 0) owner_ = std::thread::id();
#endif
        lock_.unlock();
    }
#ifndef NDEBUG
    // For the asserts of what the lock guards (debug builds only).
    bool HeldByThisThread() const { return owner_.load() == std::this_thread::get_id(); }
#endif

    ListKind Kind() const { return kind_; }
    uint32_t RecordCount() const { return recordCount_; }
    // For the scan, which takes references out of a block itself (and then
    // calls RemoveBlock for a block it emptied).
    void DecrementCount() {
        if (recordCount_ > 0) --recordCount_;
    }
    uint32_t BlockCount() const { return blocks_.BlockCount(); }
    // Code that writes slots of a block itself (rather than through the
    // calls above) calls RetagBlock for that block afterwards, or the tags
    // would describe the records that stood there before.
    NameBlock* BlockAt(uint32_t i) const { return blocks_.BlockAt(i); }
    // Works out the tags of block i's slots again from their records.
    void RetagBlock(uint32_t i);
    // Takes the empty block i out of the table; 0 for a block with records
    // or the only block.
    int RemoveBlock(uint32_t i) { return blocks_.RemoveBlock(i); }
    uint32_t TableCapacity() const { return blocks_.TableCapacity(); }

    // Drops every reference (a failed load starts again from nothing).
    void Reset();

    // Heap bytes of the table and the blocks.
    uint64_t BytesHeld() const { return blocks_.BytesHeld(); }

private:
    uint8_t TagOf(const void* record) const;

    ListKind kind_;
    CBlockedArray<void*, kNameBlockSlots, true> blocks_;
    uint32_t recordCount_ = 0;
    std::recursive_mutex lock_;
#ifndef NDEBUG
    std::atomic<std::thread::id> owner_{};
    uint32_t depth_ = 0;  // re-entries of the owner; changed with lock_ held
#endif
};

// Holds a list's lock for a scope.
class CNameListLock {
public:
    explicit CNameListLock(CNameList& list) : list_(list) { list_.Lock(); }
    ~CNameListLock() { list_.Unlock(); }
    CNameListLock(const CNameListLock&) = delete;
    CNameListLock& operator=(const CNameListLock&) = delete;

private:
    CNameList& list_;
};

extern CNameList DirList;   // every DirRecord, in CompareDirRecords order
extern CNameList FileList;  // every FileRecord, in CompareFileRecords order
