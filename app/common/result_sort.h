// Sorting the shown results by a column of the list: name (the program's
// name order), extension, directory, size, one of the times, attributes.
// Folders stay before files: each vector is sorted on its own. Equal keys
// keep the name order, so a second key never looks random.
//
// The search fills the vectors in name order; a sort reorders the record
// pointers in place, so the rows, the copy and the shell actions see the
// sorted order with no other change.
#pragma once

#include <cstdint>
#include <functional>

#include "app/common/result_rows.h"

class COutVector;

struct ResultSort {
    int column = kColumnName;  // a ResultColumn
    bool descending = false;
};

// The sort the list shows when nobody chose one: what the search gives.
inline bool IsSearchOrder(const ResultSort& sort) { return sort.column == kColumnName && !sort.descending; }

// Told how many of total records have their keys read; the size, time and
// attribute sorts read every record's details, which takes a while on a
// large result list.
using SortProgress = std::function<void(uint32_t done, uint32_t total)>;

// Reads the details of one object: volume index (0 = A), record number,
// whether a size is wanted. False when the record gives nothing.
using SortDetailsReader = std::function<bool(int volumeIndex, uint32_t recordNumber, bool wantSize, FileDetails& out)>;

// Sorts dirs and files by sort. Details (size, times, attributes) come from
// readDetails; a record without details sorts as if its values were 0.
// Callers hold nothing: the names and paths are read under DirList's lock.
void SortResults(COutVector& dirs, COutVector& files, const ResultSort& sort, const SortDetailsReader& readDetails,
                 const SortProgress& progress = nullptr);
