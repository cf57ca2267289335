// The process-wide objects of the index, all defined in process_globals.cpp
// so that their construction order is the one written there (and their
// destruction the reverse): the heap first, the pools last.
#pragma once

#include <memory>

#include "index/memory_pool.h"
#include "platform/heap.h"
#include "platform/volume_device.h"

// The drives the program sees (platform/drive_source.cpp chooses it).
extern std::unique_ptr<DriveSource> ProcessDriveSource;

extern CMemoryPool FilePool;
extern CMemoryPool DirPool;
