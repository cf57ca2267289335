// Puts file records in memory in the order the search walks them.
//
// A scan carves FileRecords in master-file-table order, and FileList then
// holds them in name order, so every keystroke's walk over FileList jumps to
// a new cache line (and at millions of files, a new page) for each record.
// Copying the records once, in list order, into a fresh pool makes the walk
// sequential, which is the layout a load from the index file gives as well.
#pragma once

#include <cstddef>

#include "index/memory_pool.h"
#include "index/records.h"

// Copies files[0..count) in that order into a fresh pool with pool's chunk
// limit, points every entry of files at its copy, and puts the fresh pool in
// pool's place; the old chunks are freed, with any record files did not name
// (a scan's orphans). Every byte of a record moves with it (flags, parent,
// name, extension id, icon slot).
//
// Only for a whole index being built: nothing but files may refer to any
// record of pool, since every other address into it dies. FileRecords are
// named by address alone (never by PoolHandle), so at the end of a scan,
// before FileList is filled, files is the only reference there is.
//
// False when memory ran out; pool and files are then as they were.
//
// From kParallelCarveMinimum files on, the copies are made on up to
// `threads` threads: the place of every record is planned first, as one
// Alloc after another would give it, so the pool is byte for byte the same.
constexpr size_t kParallelCarveMinimum = 16384;
bool CarveFilesInOrder(CMemoryPool& pool, FileRecord** files, size_t count, int threads = 1);
