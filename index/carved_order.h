// The name order of the lists a load carves, noted while each record is
// carved (its bytes and its neighbour's are in the cache then) instead of
// in a second walk over the lists. Equal file names order by their
// extension texts, which the extension file holds and which are not loaded
// while the index file is carved: the carve keeps the pairs of ids it met
// under equal names, and the order is settled once the table is there.
#pragma once

#include <cstdint>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/records.h"

struct CarvedOrder {
    bool outOfOrder = false;
    // Some pairs were not kept (too many, or no memory for them): only a
    // walk over the lists can tell.
    bool pairsIncomplete = false;
    // (earlier id << 32) | later id, for neighbours with equal names and
    // two different ids >= 0.
    std::vector<uint64_t> idPairs;

    // Takes in the notes of the run that follows this one's.
    void Merge(const CarvedOrder& next);
};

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

// The notes of one run of neighbours in list order.
class CarvedOrderNoter {
public:
    // record follows previous in its list; their names begin with the same
    // `shared` bytes (0 when that is not known).
    void Dirs(const DirRecord& previous, const DirRecord& record, uint32_t shared) {
        if (CompareAfterShared(previous.NameBytes(), uint32_t(previous.NameLength()), record.NameBytes(),
                               uint32_t(record.NameLength()), !previous.IsNonAscii(), shared) > 0)
            notes_.outOfOrder = true;
    }
    void Files(const FileRecord& previous, const FileRecord& record, uint32_t shared) {
        const int names = CompareAfterShared(previous.NameBytes(), uint32_t(previous.NameLength()), record.NameBytes(),
                                             uint32_t(record.NameLength()), !previous.IsNonAscii(), shared);
        if (names > 0) notes_.outOfOrder = true;
        if (names == 0) NoteIds(previous.ExtensionId(), record.ExtensionId());
    }
    CarvedOrder& Notes() { return notes_; }

private:
    void NoteIds(int32_t earlier, int32_t later);

    // Distinct pairs a run keeps at most; a run of equal names with ever
    // new pairs of ids is no saved list.
    static constexpr size_t kMaxPairs = 1u << 16;
    // The pairs kept last, by a hash of the pair: neighbours repeat the
    // same few pairs (report.doc beside report.pdf in folder after folder).
    static constexpr int kRecentBits = 12;
    static constexpr uint32_t kRecentSlots = 1u << kRecentBits;

    CarvedOrder notes_;
    uint64_t recent_[kRecentSlots] = {};
};

// Whether the noted lists are in the order ListsInNameOrder checks, the
// extension table of the same save loaded.
bool CarvedOrderHolds(const CarvedOrder& order);
