// Sort keys: a 128-bit number per record whose order agrees with the name
// order, so that a large sort compares two keys in a contiguous array
// instead of two names scattered over the pools.
//
// A key is the name written as a bit string, most significant bit first:
//   ASCII byte   8 bits: 0, then 1 + the rank of its folded value
//                (FoldTable) among all folded values, in 7 bits
//   marker unit 17 bits: 1, then the unit's place in the order of all
//                65,536 units (ZisortRanks for U+4E00..U+9FA5, then code
//                units), in 16 bits
// For a file follow 8 zero bits (below every character, so a shorter name
// orders first) and the rank of its extension's text (no extension last).
// Every code differs from every other, no code is a prefix of another, and
// the codes order as CompareNames orders the characters; a name ends at
// its last whole character, as CompareNames ends it. So the full bit
// strings order exactly as CompareDirRecords / CompareFileRecords order
// the records.
//
// The key holds the first 127 bits of that string, padded with zeros. Its
// lowest bit is set when a 1 bit had to be left out. Hence:
//   key(a) < key(b)               =>  the comparator orders a first
//   equal keys, lowest bit clear  =>  the comparator returns 0
//   equal keys, lowest bit set    =>  only the comparator can tell
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/records.h"

struct SortKey {
    uint64_t high;
    uint64_t low;  // bit 0: bits were left out

    bool Complete() const { return (low & 1) == 0; }
};

inline int CompareSortKeys(const SortKey& a, const SortKey& b) {
    if (a.high != b.high) return a.high < b.high ? -1 : 1;
    if (a.low != b.low) return a.low < b.low ? -1 : 1;
    return 0;
}

// The code tables of one sort, built from FoldTable, ZisortRanks and the
// ExtensionTable as they are when the sort starts (none of them may change
// during the sort). About 128 KiB: allocate it, don't put it on a stack.
struct SortKeyTables {
    uint8_t asciiCode[128];      // 1..127
    uint16_t unitPlace[65536];   // a marker unit's place in the name order
    // By extension id, from PrivateHeap. Rank 0 is the empty text, which is
    // also what an id the table does not hold counts as.
    uint32_t* extensionRank;
    uint32_t extensionCount;     // ids 0..extensionCount-1 have a rank
    uint32_t noExtensionRank;    // above every extension's rank
    int extensionBits;           // bits that hold every rank, 1..32
};

// Fills the tables. Returns false (nothing to free) when the folded ASCII
// values do not fit in 7 bits (FoldTable folds nothing) or memory runs out;
// the caller then sorts without keys.
bool BuildSortKeyTables(SortKeyTables& tables);
void FreeSortKeyTables(SortKeyTables& tables);

SortKey DirSortKey(const SortKeyTables& tables, const DirRecord* record);
SortKey FileSortKey(const SortKeyTables& tables, const FileRecord* record);
// The key of bare CompactName bytes, as a directory of that name would get.
SortKey NameSortKey(const SortKeyTables& tables, const uint8_t* name, const uint8_t* end);
