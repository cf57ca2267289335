// The index's process-wide objects that have no header of their own. Every
// process-wide object is defined in app/common/process_globals.cpp, so that
// their construction order is the one written there (and their destruction
// the reverse): the heap first, the pools last.
#pragma once

#include <memory>
#include <mutex>

#include "index/key_map.h"
#include "index/memory_pool.h"
#include "index/name_list.h"
#include "platform/heap.h"

// Held by a journal monitor for a whole batch, by the filter pass and by the
// index save. Taken before DirList's lock and FileList's lock.
//
// Lock order: IndexLock, SearchRunLock, DirList's lock, FileList's lock;
// the shown query's lock and the ExtensionTable's lock are leaves. The rule
// that keeps the window thread and the journal threads from waiting on each
// other: a thread other than the window thread that holds IndexLock or a
// list lock never waits on the window thread (no synchronous window
// message) and never runs a search, whose results the window shows; it asks
// the shown query for a refresh (search/shown_query.h), and the window
// thread runs the search (search/run_search.h). The window thread itself may take IndexLock and
// then SearchRunLock (the filter pass does).
extern std::recursive_mutex IndexLock;
extern CMemoryPool FilePool;
extern CMemoryPool DirPool;
