#include "search/collation.h"

#include <cstring>
#include <utility>

#include "index/extension_table.h"
#include "index/process_globals.h"

const uint16_t* ZisortRanks = kEmbeddedZisortRanks;

int LoadZisortRanks() { return 1; }

void SetZisortRanks(const uint16_t* ranks) { ZisortRanks = ranks ? ranks : kEmbeddedZisortRanks; }

namespace {

inline bool IsRankedIdeograph(unsigned unit) {
    return unit - kFirstRankedIdeograph <= unsigned(kLastRankedIdeograph - kFirstRankedIdeograph);
}

// Decides the order once both names are at a byte of 0x80 or more on at
// least one side. Returns 2 when the two characters are the same unit and
// the walk goes on.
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
    if (ua == ub) return 2;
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
        if (step != 2) return step;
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
    if (idX < 0) return 1;  // no extension orders after any extension
    if (idY < 0) return -1;
    return ExtensionTable.CompareIds(idX, idY);
}

constexpr ptrdiff_t kInsertionSortMax = 32;
// The smaller part is always sorted first, so pending ranges never exceed
// log2(count): 64 covers any size_t count.
constexpr int kSortStackRanges = 64;

template <class T, class Compare>
void InsertionSort(T** items, ptrdiff_t lo, ptrdiff_t hi, Compare compare) {
    for (ptrdiff_t i = lo + 1; i <= hi; ++i) {
        T* v = items[i];
        ptrdiff_t j = i;
        for (; j > lo && compare(items[j - 1], v) > 0; --j) items[j] = items[j - 1];
        items[j] = v;
    }
}

template <class T, class Compare>
void QuickSort(T** items, size_t count, Compare compare) {
    if (count < 2) return;
    struct Range {
        ptrdiff_t lo, hi;
    };
    Range stack[kSortStackRanges];
    int pending = 0;
    ptrdiff_t lo = 0, hi = static_cast<ptrdiff_t>(count) - 1;
    for (;;) {
        const ptrdiff_t size = hi - lo + 1;
        if (size <= kInsertionSortMax) {
            InsertionSort(items, lo, hi, compare);
        } else {
            // Median of three into lo, mid, hi; the pivot's position is
            // tracked as the partition swaps it.
            ptrdiff_t mid = lo + size / 2;
            if (compare(items[lo], items[mid]) > 0) std::swap(items[lo], items[mid]);
            if (compare(items[lo], items[hi]) > 0) std::swap(items[lo], items[hi]);
            if (compare(items[mid], items[hi]) > 0) std::swap(items[mid], items[hi]);

            ptrdiff_t left = lo, right = hi;
            for (;;) {
                if (mid > left) {
                    do ++left;
                    while (left < mid && compare(items[left], items[mid]) <= 0);
                }
                if (mid <= left) {
                    do ++left;
                    while (left <= hi && compare(items[left], items[mid]) <= 0);
                }
                do --right;
                while (right > mid && compare(items[right], items[mid]) > 0);
                if (right < left) break;
                std::swap(items[left], items[right]);
                if (mid == right) mid = left;
            }

            // Leave the run equal to the pivot out of the left part.
            ++right;
            if (mid < right) {
                do --right;
                while (right > mid && compare(items[right], items[mid]) == 0);
            }
            if (mid >= right) {
                do --right;
                while (right > lo && compare(items[right], items[mid]) == 0);
            }

            // [lo, right] and [left, hi] remain: the larger waits, the
            // smaller goes on at once.
            if (right - lo >= hi - left) {
                if (lo < right) stack[pending++] = {lo, right};
                if (left < hi) {
                    lo = left;
                    continue;
                }
            } else {
                if (left < hi) stack[pending++] = {left, hi};
                if (lo < right) {
                    hi = right;
                    continue;
                }
            }
        }
        if (pending == 0) return;
        --pending;
        lo = stack[pending].lo;
        hi = stack[pending].hi;
    }
}

}  // namespace

int CompareNames(const uint8_t* a, const uint8_t* aEnd, const uint8_t* b, const uint8_t* bEnd) {
    return CompareNamesInline(a, aEnd, b, bEnd);
}

int CompareDirRecords(const DirRecord* x, const DirRecord* y) { return CompareDirRecordsInline(x, y); }

int CompareFileRecords(const FileRecord* x, const FileRecord* y) { return CompareFileRecordsInline(x, y); }

void SortRecordPointers(DirRecord** items, size_t count, DirComparator comparator) {
    if (comparator == CompareDirRecords)
        QuickSort(items, count, [](const DirRecord* x, const DirRecord* y) { return CompareDirRecordsInline(x, y); });
    else
        QuickSort(items, count, comparator);
}

void SortRecordPointers(FileRecord** items, size_t count, FileComparator comparator) {
    if (comparator == CompareFileRecords)
        QuickSort(items, count,
                  [](const FileRecord* x, const FileRecord* y) { return CompareFileRecordsInline(x, y); });
    else
        QuickSort(items, count, comparator);
}
