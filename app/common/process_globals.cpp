// Every process-wide object, in its construction order (destruction runs
// the other way). Each takes memory from PrivateHeap, so the heap comes
// first and goes last; the objects that need more than that say so where
// they stand (the volumes, the monitors). One file fixes one order for
// every run: add new process-wide instances here, in their place, rather
// than in their own files.
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/volume_slots.h"
#include "journal/change_applier.h"
#include "journal/journal_monitor.h"
#include "platform/volume_device.h"
#include "search/pass_pool.h"
#include "search/result_vector.h"
#include "search/run_search.h"

// The platform layer before everything of the index: the drives
// (app/common/drive_choice.h chooses them).
std::unique_ptr<DriveSource> ProcessDriveSource;
CPrivateHeap PrivateHeap;
// The volumes take their file record buffers from the heap, so they come
// right after it (and go before it at exit).
VolumeSlot VolumeSlots[kVolumeSlotCount];
COutVector DirResults(kResultTableEntries);
COutVector FileResults(kResultTableEntries);
// Lock order, always: IndexLock, then SearchRunLock, then DirList's lock
// (which also guards DirKeyMap), then FileList's lock (the rule in
// index/index_globals.h). IndexLock and the list locks are re-entrant.
std::recursive_mutex IndexLock;
// The search's lock (search/run_search.h): it keeps runs of RunSearchFor
// apart; it comes after IndexLock and before the list locks, and
// RunSearchFor never takes IndexLock. A thread holding IndexLock (a journal
// monitor) never runs a search and never waits on the window thread: it
// only marks a refresh as due, which the window runs.
std::mutex SearchRunLock;
// The search passes' workers: they read the lists, so they are stopped
// (joined) before the lists are destroyed.
CPassPool SearchPool;
CKeyMap DirKeyMap(kKeyMapTableEntries);
CExtensionTable ExtensionTable;
CNameList DirList(ListKind::kDirs, kNameListTableEntries);
CNameList FileList(ListKind::kFiles, kNameListTableEntries);
// Directories between the two records of a rename (guarded by DirList's lock).
PendingDirRename PendingDirOld[kPendingDirRenames];
CMemoryPool FilePool(kPoolNoChunkLimit);  // named by address only: no handle limit
CMemoryPool DirPool;
// Last, so it goes first at exit: monitors still running stop before the
// index they change is destroyed.
CJournalMonitors JournalMonitors;
