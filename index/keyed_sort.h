// The volume scan's sort: the order of SortRecordPointers with the default
// comparators, for arrays of millions of records. Each pointer is paired
// with its record's SortKey in a temporary array, the pairs go through the
// same quicksort steps, and the records themselves are read only to build
// the keys and where two keys are equal and incomplete. The comparison of
// two pairs has the sign the record comparator would give, so the result
// is exactly the one SortRecordPointers gives, equal records included.
//
// Long arrays are sorted on up to 8 threads (index/parallel_sort.h), with the
// same result.
//
// The pair array (24 bytes a record) and the key tables (~128 KiB) come
// from PrivateHeap and are freed before returning; when they cannot be had,
// or the array is small, this is SortRecordPointers itself.
#pragma once

#include <cstddef>

#include "index/records.h"

// Arrays shorter than this are sorted by SortRecordPointers: the tables
// would cost more than the keys save.
constexpr size_t kKeyedSortMinimum = 4096;
// Arrays from this long are sorted on several threads, to the same order.
constexpr size_t kParallelSortMinimum = 32768;

void SortRecordPointersKeyed(DirRecord** items, size_t count);
void SortRecordPointersKeyed(FileRecord** items, size_t count);
