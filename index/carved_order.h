// The name order of the lists a load carves, noted while each record is
// carved (its bytes and its neighbour's are in the cache then) instead of
// in a second walk over the lists. Equal file names order by their
// extension texts, which the extension file holds and which are not loaded
// while the index file is carved: the carve keeps the pairs of ids it met
// under equal names, and the order is settled once the table is there.
#pragma once

#include <cstdint>
#include <vector>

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

// The notes of one run of neighbours in list order.
class CarvedOrderNoter {
public:
    // record follows previous in its list; their names begin with the same
    // `shared` bytes (0 when that is not known).
    void Dirs(const DirRecord& previous, const DirRecord& record, uint32_t shared);
    void Files(const FileRecord& previous, const FileRecord& record, uint32_t shared);
    CarvedOrder& Notes() { return notes_; }

private:
    void NoteIds(int32_t earlier, int32_t later);

    // Distinct pairs a run keeps at most; a run of equal names with ever
    // new pairs of ids is no saved list.
    static constexpr size_t kMaxPairs = 1u << 16;
    // The pairs kept last, by a hash of the pair: neighbours repeat the
    // same few pairs (report.doc beside report.pdf in folder after folder).
    static constexpr uint32_t kRecentSlots = 256;

    CarvedOrder notes_;
    uint64_t recent_[kRecentSlots] = {};
};

// Whether the noted lists are in the order ListsInNameOrder checks, the
// extension table of the same save loaded.
bool CarvedOrderHolds(const CarvedOrder& order);
