// The index's sort, shared by the record-pointer sort (collation.cpp) and
// the scan's keyed sort (keyed_sort.cpp): a non-recursive quicksort with a
// median-of-three pivot, insertion sort for ranges of up to 32 and a fixed
// stack of pending ranges (no allocation). Ranges of up to 32 keep equal
// elements in their order; larger ones do not. compare(a, b) returns
// negative, zero or positive; only the sign counts. Internal to index/.
#pragma once

#include <cassert>
#include <cstddef>
#include <utility>

namespace quicksort {

constexpr ptrdiff_t kInsertionSortMax = 32;
// The smaller part is always sorted first, so pending ranges never exceed
// log2(count): 64 covers any size_t count.
constexpr int kStackRanges = 64;

template <class E, class Compare>
void InsertionSort(E* items, ptrdiff_t lo, ptrdiff_t hi, Compare compare) {
    for (ptrdiff_t i = lo + 1; i <= hi; ++i) {
        E v = items[i];
        ptrdiff_t j = i;
        for (; j > lo && compare(items[j - 1], v) > 0; --j) items[j] = items[j - 1];
        items[j] = v;
    }
}

// One partition step of a range of more than kInsertionSortMax items: what
// remains to sort is [lo, *right] and [*left, hi] (either may be empty); the
// items between them equal the pivot and stay where they are.
template <class E, class Compare>
void Partition(E* items, ptrdiff_t lo, ptrdiff_t hi, Compare& compare, ptrdiff_t* leftOut, ptrdiff_t* rightOut) {
    const ptrdiff_t size = hi - lo + 1;
    // Median of three into lo, mid, hi; the pivot's position is tracked as
    // the partition swaps it.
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
    *leftOut = left;
    *rightOut = right;
}

// Sorts items[lo..hi]. The result depends on that range's items alone, so
// ranges that do not overlap may be sorted in any order, or at once.
template <class E, class Compare>
void SortRange(E* items, ptrdiff_t lo, ptrdiff_t hi, Compare compare) {
    if (hi <= lo) return;
    struct Range {
        ptrdiff_t lo, hi;
    };
    Range stack[kStackRanges];
    int pending = 0;
    for (;;) {
        const ptrdiff_t size = hi - lo + 1;
        if (size <= kInsertionSortMax) {
            InsertionSort(items, lo, hi, compare);
        } else {
            ptrdiff_t left, right;
            Partition(items, lo, hi, compare, &left, &right);
            // [lo, right] and [left, hi] remain: the larger waits, the
            // smaller goes on at once.
            assert(pending < kStackRanges);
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

template <class E, class Compare>
void Sort(E* items, size_t count, Compare compare) {
    if (count < 2) return;
    SortRange(items, 0, static_cast<ptrdiff_t>(count) - 1, compare);
}

}  // namespace quicksort
