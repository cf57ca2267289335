// The process-wide objects of the index, all defined in process_globals.cpp
// so that their construction order is the one written there (and their
// destruction the reverse): the heap first, the pools last.
#pragma once

#include <memory>
#include <mutex>

#include "index/key_map.h"
#include "index/memory_pool.h"
#include "index/name_list.h"
#include "platform/heap.h"
#include "platform/volume_device.h"

// The drives the program sees (platform/drive_source.cpp chooses it).
extern std::unique_ptr<DriveSource> ProcessDriveSource;

// Held by a journal monitor for a whole batch, by the filter pass and by the
// index save. Taken before DirList's lock and FileList's lock.
extern std::recursive_mutex IndexLock;
extern CMemoryPool FilePool;
extern CMemoryPool DirPool;
