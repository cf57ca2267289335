// CKeyMap (DirKeyMap): RecordKey -> DirRecord, in ascending unsigned key
// order, as a blocked array of entries. Parents are found through it by key.
//
// A key occurs at most once. Removing a directory clears its entry (the key
// stays, with no record), so the map never shrinks; InsertOrReplace gives a
// cleared key a record again. Keys compare as unsigned 32-bit numbers, so the
// keys of drives Q to Z (top bit set) sort after those of A to P.
//
// Beside the blocks the map keeps the last key of every block, side by
// side (4 bytes per 1024 directories), so that Find chooses the block in
// one small array instead of reading a block at every step of the search:
// with a million directories that step is ten cache misses.
//
// No lock of its own: DirList's lock guards it.
#pragma once

#include <cstdint>
#include <vector>

#include "index/blocked_array.h"
#include "index/records.h"

constexpr uint32_t kKeyBlockSlots = 1024;
constexpr uint32_t kKeyMapTableEntries = 32;  // DirKeyMap

// Naturally aligned (16 bytes with 8-byte pointers): a packed 12-byte entry
// would save 4 bytes per directory but make every reference to `record`
// a misaligned one.
struct KeyEntry {
    RecordKey key;
    DirRecord* record;  // null once the key is cleared
};

using KeyBlock = SortedBlock<KeyEntry, kKeyBlockSlots>;

class CKeyMap {
public:
    explicit CKeyMap(uint32_t tableCapacity = kKeyMapTableEntries) : blocks_(tableCapacity) {
        Refence(0, blocks_.BlockCount());
    }
    CKeyMap(const CKeyMap&) = delete;
    CKeyMap& operator=(const CKeyMap&) = delete;

    // Adds at the end without comparing records; the key must be greater than
    // every key held (the scan and the loader append in ascending order).
    // 1; 0 when it is not (the entry would break the order every look-up
    // relies on, so it is refused) or when the heap had no block.
    int Append(RecordKey key, DirRecord* record);

    // The key's entry now refers to the record (also a cleared one); a key
    // not held gets a new entry in key order. 1, or 0 when a new block was
    // needed and the heap had none (the map is then unchanged).
    int InsertOrReplace(RecordKey key, DirRecord* record);

    // The entry holding the key, or null (also in an empty map). The entry's
    // record is null for a cleared key. The pointer is valid until the map
    // next changes.
    KeyEntry* Find(RecordKey key) const;

    // The entry keeps its key and refers to no record from now on; returns
    // the record it referred to. A key the map does not hold: nothing
    // changes, null.
    DirRecord* Clear(RecordKey key);

    // Entries held, cleared ones included.
    uint32_t EntryCount() const { return entryCount_; }
    uint32_t BlockCount() const { return blocks_.BlockCount(); }
    KeyBlock* BlockAt(uint32_t i) const { return blocks_.BlockAt(i); }
    uint32_t TableCapacity() const { return blocks_.TableCapacity(); }

    // Drops every entry (a failed load starts again from nothing).
    void Reset();

    uint64_t BytesHeld() const { return blocks_.BytesHeld(); }

private:
    // The last keys of blocks first..end-1 read again (all when the block
    // count changed). Without memory for them the map goes unfenced until
    // the next Reset, and Find reads the blocks.
    void Refence(uint32_t first, uint32_t end);
    void Unfence();
    bool Fenced() const { return fenced_ && lastKeys_.size() == blocks_.BlockCount(); }
    int32_t ChooseBlock(RecordKey key) const;

    CBlockedArray<KeyEntry, kKeyBlockSlots> blocks_;
    uint32_t entryCount_ = 0;
    std::vector<RecordKey> lastKeys_;  // by block, while fenced_
    bool fenced_ = true;
};

extern CKeyMap DirKeyMap;  // guarded by DirList's lock
