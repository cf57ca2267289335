// The process-wide objects of the index, all defined in process_globals.cpp
// so that their construction order is the one written there (and their
// destruction the reverse): the heap first, the pools last.
#pragma once

#include "index/memory_pool.h"
#include "platform/heap.h"

extern CMemoryPool FilePool;
extern CMemoryPool DirPool;
