/*
 * Sorts an array of record pointers in place by way of a temporary array of key and pointer pairs.
 * SortByKeys builds the key tables, fills the pairs from them, sorts the pairs and copies the
 * pointers back in their new order. Its steps over the array share one thread count. The two
 * public overloads fall back to the plain pointer sort when it returns false.
 */
#include "index/keyed_sort.h"

#include <algorithm>
#include <thread>

#include "index/collation.h"
#include "index/parallel_sort.h"
#include "index/sort_key.h"
#include "platform/heap.h"

namespace {

template <class T>
struct KeyedRecord {
    SortKey key;
    T* record;
};

inline int CompareKeyed(const KeyedRecord<DirRecord>& x, const KeyedRecord<DirRecord>& y) {
    const int byKey = CompareSortKeys(x.key, y.key);
    if (byKey != 0 || x.key.Complete()) return byKey;
    return CompareDirRecords(x.record, y.record);
}

inline int CompareKeyed(const KeyedRecord<FileRecord>& x, const KeyedRecord<FileRecord>& y) {
    const int byKey = CompareSortKeys(x.key, y.key);
    if (byKey != 0 || x.key.Complete()) return byKey;
    return CompareFileRecords(x.record, y.record);
}

inline SortKey KeyOf(const SortKeyTables& tables, const DirRecord* r) { return DirSortKey(tables, r); }
inline SortKey KeyOf(const SortKeyTables& tables, const FileRecord* r) { return FileSortKey(tables, r); }

// The scan's sorts of millions of records take several threads; the order
// is the same with any number (quicksort::ParallelSort).
int SortThreads(size_t count) {
    if (count < kParallelSortMinimum) return 1;
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1,
    // and 16 cores into 8.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// False when memory for the keys could not be had; items are then untouched.
template <class T>
bool SortByKeys(T** items, size_t count) {
    auto* tables = static_cast<SortKeyTables*>(PrivateHeap.AllocUnchecked(sizeof(SortKeyTables)));
    if (!tables) return false;
    if (!BuildSortKeyTables(*tables)) {
        PrivateHeap.Free(tables);
        return false;
    }
    auto* pairs = static_cast<KeyedRecord<T>*>(PrivateHeap.AllocUnchecked(sizeof(KeyedRecord<T>) * count));
    const int threads = SortThreads(count);
    if (pairs) {
        quicksort::RunInParts(count, threads, [&](size_t begin, size_t end) {
            // Each part writes only its own index range of pairs, so the threads need no lock
            // between them.
            for (size_t i = begin; i < end; ++i) pairs[i] = KeyedRecord<T>{KeyOf(*tables, items[i]), items[i]};
        });
    }
    // Freed before pairs is tested, so both outcomes release the tables. The sort still compares
    // the keys after this, so a SortKey must not point into them.
    FreeSortKeyTables(*tables);
    PrivateHeap.Free(tables);
    if (!pairs) return false;
    quicksort::ParallelSort(
        pairs, count, [](const KeyedRecord<T>& x, const KeyedRecord<T>& y) { return CompareKeyed(x, y); },
        threads);
    // The first write to items: every return of false lies above, which leaves the caller's
    // fallback the original array.
    quicksort::RunInParts(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) items[i] = pairs[i].record;
    });
    PrivateHeap.Free(pairs);
    return true;
}

}  // namespace

void SortRecordPointersKeyed(DirRecord** items, size_t count) {
    // The order of the tests matters: 4095 items go straight to the plain sort without allocating,
    // 4096 try the keys first.
    if (count < kKeyedSortMinimum || !SortByKeys(items, count)) SortRecordPointers(items, count);
}

void SortRecordPointersKeyed(FileRecord** items, size_t count) {
    if (count < kKeyedSortMinimum || !SortByKeys(items, count)) SortRecordPointers(items, count);
}
