// The name order of the lists a load carves, noted while each record is
// carved (its bytes and its neighbour's are in the cache then) instead of
// in a second walk over the lists. Equal file names order by their
// extension texts, which the extension file holds and which are not loaded
// while the index file is carved: the carve keeps the pairs of ids it met
// under equal names, and the order is settled once the table is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/records.h"

// The order of two names that begin with the same `shared` bytes (0 when
// that is not known), as CompareNames gives it. When those bytes are whole
// ASCII units (the first name holds no marker) they decide nothing, and
// the first units after them mostly decide alone: the saver shares the
// longest prefix it can.
inline int CompareAfterShared(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength, bool aAscii,
                              uint32_t shared) {
    if (!aAscii || shared > aLength || shared > bLength) return CompareNames(a, a + aLength, b, b + bLength);
    if (shared < aLength && shared < bLength && (a[shared] | b[shared]) < 0x80) {
        const uint8_t fa = FoldTable[a[shared]], fb = FoldTable[b[shared]];
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    return CompareNames(a + shared, a + aLength, b + shared, b + bLength);
}

// The notes of one run of neighbours in list order. Of a fixed size and
// with nothing to free (runs are noted on several threads at once, and
// their notes live in one block of pages): the pairs of ids are kept in
// a set of their own, and a run with more than it holds leaves the
// answer to a walk over the lists.
class CarvedOrderNoter {
public:
    // record follows previous in its list; their names begin with the same
    // `shared` bytes (0 when that is not known).
    void Dirs(const DirRecord& previous, const DirRecord& record, uint32_t shared) {
        if (CompareAfterShared(previous.NameBytes(), uint32_t(previous.NameLength()), record.NameBytes(),
                               uint32_t(record.NameLength()), !previous.IsNonAscii(), shared) > 0)
            outOfOrder_ = true;
    }
    void Files(const FileRecord& previous, const FileRecord& record, uint32_t shared) {
        const int names = CompareAfterShared(previous.NameBytes(), uint32_t(previous.NameLength()), record.NameBytes(),
                                             uint32_t(record.NameLength()), !previous.IsNonAscii(), shared);
        if (names > 0) outOfOrder_ = true;
        if (names == 0) NoteIds(previous.ExtensionId(), record.ExtensionId());
    }

    bool OutOfOrder() const { return outOfOrder_; }
    bool PairsIncomplete() const { return incomplete_; }
    uint32_t PairCount() const { return count_; }
    // Appends the pairs kept, each once, to pairs (which has the room).
    void AppendPairs(std::vector<uint64_t>& pairs) const;

private:
    void NoteIds(int32_t earlier, int32_t later);

    static constexpr int kSetBits = 12;
    static constexpr uint32_t kSetSlots = 1u << kSetBits;
    static constexpr uint32_t kMaxPairs = kSetSlots / 4 * 3;

    bool outOfOrder_ = false;
    bool incomplete_ = false;
    uint32_t count_ = 0;
    // Open addressing; 0 is an empty slot (two equal ids are never kept).
    uint64_t set_[kSetSlots] = {};
};

struct CarvedOrder {
    bool outOfOrder = false;
    // Some pairs were not kept (too many, or no memory for them): only a
    // walk over the lists can tell.
    bool pairsIncomplete = false;
    // (earlier id << 32) | later id, for neighbours with equal names and
    // two different ids >= 0.
    std::vector<uint64_t> idPairs;
};

// The notes of runs that together cover the lists (count of them at runs),
// in one allocation.
CarvedOrder JoinCarvedOrder(const CarvedOrderNoter* runs, size_t count);

// Whether the noted lists are in the order ListsInNameOrder checks, the
// extension table of the same save loaded.
bool CarvedOrderHolds(const CarvedOrder& order);
