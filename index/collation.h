// The program's name order, used by every list of the index: ASCII letters
// folded, ASCII before everything else, then the CJK ideographs
// U+4E00..U+9FA5 in pinyin order (ZisortRanks), then every other UTF-16
// code unit by value. The comparators read CompactName bytes in place: they
// sit on the hot path of every list insertion and of sorting the scan's
// millions of records. Only the sign of a result counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/records.h"

constexpr char16_t kFirstRankedIdeograph = 0x4E00;
constexpr char16_t kLastRankedIdeograph = 0x9FA5;
constexpr int kZisortEntries = kLastRankedIdeograph - kFirstRankedIdeograph + 1;  // 20902
constexpr int kZisortBytes = 2 * kZisortEntries;                                 // 41804
// The rank of the six ideographs the table gives no reading; they order
// after every ranked one and among themselves by code unit (equal ranks
// never make two different ideographs compare equal).
constexpr uint16_t Unranked = 0xFFFF;

// Entry i is the pinyin rank of U+4E00 + i. Points at the table built into
// the core from the start, so no comparison ever sees a missing table.
extern const uint16_t* ZisortRanks;
// The same 41,804 bytes as compiled into the core (app/res/zisort.bin).
extern const uint16_t kEmbeddedZisortRanks[kZisortEntries];

// Makes the comparators use the built-in table, unless SetZisortRanks chose
// another one. Returns 1: the table is part of the program.
int LoadZisortRanks();
// Seam for the Win32 program, which keeps the same table as its resource
// "ZISORT" 107: it hands over the locked resource data (kZisortEntries
// little-endian values, alive for the whole process). Call before any
// record is compared; null restores the built-in table.
void SetZisortRanks(const uint16_t* ranks);

// Compares the CompactName bytes [a, aEnd) and [b, bEnd). A marker whose
// unit is cut off by the end of its name ends that name (as the decoders
// do), so corrupt bytes are never read past the end.
int CompareNames(const uint8_t* a, const uint8_t* aEnd, const uint8_t* b, const uint8_t* bEnd);
int CompareDirRecords(const DirRecord* x, const DirRecord* y);
// Names first; on equal names the extensions decide: no extension orders
// after any extension, otherwise the extension texts (ExtensionTable).
int CompareFileRecords(const FileRecord* x, const FileRecord* y);

using DirComparator = int (*)(const DirRecord*, const DirRecord*);
using FileComparator = int (*)(const FileRecord*, const FileRecord*);

// Sorts count record pointers in place: a non-recursive quicksort with a
// median-of-three pivot, insertion sort for ranges of up to 32, and a fixed
// stack of pending ranges (no allocation). Ranges of up to 32 keep equal
// records in their order; larger ones do not. The default comparators are
// inlined into the sort; any other comparator is called through its pointer.
void SortRecordPointers(DirRecord** items, size_t count, DirComparator comparator = CompareDirRecords);
void SortRecordPointers(FileRecord** items, size_t count, FileComparator comparator = CompareFileRecords);
