#include "index/collation.h"

#include <climits>
#include <cstring>

#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/quicksort.h"

const uint16_t* ZisortRanks = kEmbeddedZisortRanks;

int LoadZisortRanks() { return 1; }

void SetZisortRanks(const uint16_t* ranks) { ZisortRanks = ranks ? ranks : kEmbeddedZisortRanks; }

namespace {

inline bool IsRankedIdeograph(unsigned unit) {
    return unit - kFirstRankedIdeograph <= unsigned(kLastRankedIdeograph - kFirstRankedIdeograph);
}

// What CompareNonAsciiStep returns when the two characters are the same
// unit and the walk goes on. No rank or code unit difference reaches it
// (they lie within +-65535), so a difference is never taken for a match.
constexpr int kSameUnit = INT_MAX;

// Decides the order once both names are at a byte of 0x80 or more on at
// least one side, or returns kSameUnit.
inline int CompareNonAsciiStep(const uint8_t* a, const uint8_t* aEnd, const uint8_t* b, const uint8_t* bEnd) {
    const uint8_t ca = *a, cb = *b;
    // A marker without its two unit bytes ends its name: never read past
    // the end of corrupt bytes.
    const bool aCut = ca >= 0x80 && aEnd - a < 3;
    const bool bCut = cb >= 0x80 && bEnd - b < 3;
    if (aCut || bCut) return aCut ? (bCut ? 0 : -1) : 1;
    if (ca < 0x80) return -1;  // ASCII before every other character
    if (cb < 0x80) return 1;
    const unsigned ua = a[1] | (unsigned(a[2]) << 8);
    const unsigned ub = b[1] | (unsigned(b[2]) << 8);
    if (ua == ub) return kSameUnit;
    const bool aRanked = IsRankedIdeograph(ua), bRanked = IsRankedIdeograph(ub);
    if (aRanked && bRanked) {
        const int difference =
            int(ZisortRanks[ua - kFirstRankedIdeograph]) - int(ZisortRanks[ub - kFirstRankedIdeograph]);
        // Ranks are distinct, so a tie means two different unranked
        // ideographs: they order by code unit. Calling them equal would make
        // the order intransitive (X+"b" = Y+"a" = X+"a" < X+"b"), and sorted
        // lists cannot be searched in an intransitive order.
        return difference != 0 ? difference : int(ua) - int(ub);
    }
    if (aRanked) return -1;
    if (bRanked) return 1;
    return int(ua) - int(ub);
}

inline uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline int CompareNamesInline(const uint8_t* a, const uint8_t* aEnd, const uint8_t* b, const uint8_t* bEnd) {
    // Names in a sorted list share long prefixes with their neighbours: skip
    // eight identical ASCII bytes at a time (no marker among them, so both
    // walks stay on character boundaries). Never reads past either end.
    while (aEnd - a >= 8 && bEnd - b >= 8) {
        const uint64_t wa = Load8(a);
        if (wa != Load8(b) || (wa & 0x8080808080808080ull) != 0) break;
        a += 8;
        b += 8;
    }
    while (a < aEnd && b < bEnd) {
        const uint8_t ca = *a, cb = *b;
        if ((ca | cb) < 0x80) {
            if (ca != cb) {
                const uint8_t fa = FoldTable[ca], fb = FoldTable[cb];
                if (fa != fb) return fa < fb ? -1 : 1;
            }
            ++a;
            ++b;
            continue;
        }
        const int step = CompareNonAsciiStep(a, aEnd, b, bEnd);
        if (step != kSameUnit) return step;
        a += 3;
        b += 3;
    }
    // One name ran out: it orders first unless the other holds nothing
    // but a cut-off marker, which ends that name too.
    const bool aLeft = a < aEnd && !(*a >= 0x80 && aEnd - a < 3);
    const bool bLeft = b < bEnd && !(*b >= 0x80 && bEnd - b < 3);
    return int(aLeft) - int(bLeft);
}

inline int CompareDirRecordsInline(const DirRecord* x, const DirRecord* y) {
    const uint8_t* a = x->NameBytes();
    const uint8_t* b = y->NameBytes();
    return CompareNamesInline(a, a + x->NameLength(), b, b + y->NameLength());
}

inline int CompareFileRecordsInline(const FileRecord* x, const FileRecord* y) {
    const uint8_t* a = x->NameBytes();
    const uint8_t* aEnd = a + x->NameLength();
    const uint8_t* b = y->NameBytes();
    const uint8_t* bEnd = b + y->NameLength();
    const int r = CompareNamesInline(a, aEnd, b, bEnd);
    if (r != 0) return r;
    const int32_t idX = ReadExtensionId(aEnd, x->ExtensionWidthCode());
    const int32_t idY = ReadExtensionId(bEnd, y->ExtensionWidthCode());
    if (idX == idY) return 0;
    // No extension orders after any extension. Every negative id counts as
    // none: a damaged 4-byte id can read back as any negative value, and two
    // different ones must still compare equal both ways.
    if (idX < 0 || idY < 0) return int(idX < 0) - int(idY < 0);
    return ExtensionTable.CompareIds(idX, idY);
}

}  // namespace

int CompareNames(const uint8_t* a, const uint8_t* aEnd, const uint8_t* b, const uint8_t* bEnd) {
    return CompareNamesInline(a, aEnd, b, bEnd);
}

int CompareDirRecords(const DirRecord* x, const DirRecord* y) { return CompareDirRecordsInline(x, y); }

int CompareFileRecords(const FileRecord* x, const FileRecord* y) { return CompareFileRecordsInline(x, y); }

void SortRecordPointers(DirRecord** items, size_t count, DirComparator comparator) {
    if (comparator == CompareDirRecords)
        quicksort::Sort(items, count, [](const DirRecord* x, const DirRecord* y) { return CompareDirRecordsInline(x, y); });
    else
        quicksort::Sort(items, count, comparator);
}

void SortRecordPointers(FileRecord** items, size_t count, FileComparator comparator) {
    if (comparator == CompareFileRecords)
        quicksort::Sort(items, count,
                  [](const FileRecord* x, const FileRecord* y) { return CompareFileRecordsInline(x, y); });
    else
        quicksort::Sort(items, count, comparator);
}
