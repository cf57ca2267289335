// Saving the index at the end of a run and loading it at the next start:
// the index file ("ntfslx.db"), the extension file ("ext.db") and the pair
// record that ties them together ("ntfslx.pair"), all in IndexFolder().
//
// A save never damages what is on disk: both files and the pair record are
// written to temporary names and flushed, the record is renamed into place
// (the commit point), then the two files. A crash at any point leaves the
// old pair or the new one; a failed save keeps the old pair. A load uses a
// pair only when it is whole and belongs together, and a file only after
// every byte has been checked; anything else is "no usable index", which the
// caller answers with a scan.
#pragma once

#include <atomic>
#include <cstdint>

#include "index/index_commit.h"
#include "index/index_image.h"

// A stale saved index is dropped and the volumes rescanned ("/fldb", or Yes
// to the scan reminder).
extern std::atomic<int> RescanIfStale;
// A stale saved index was kept: no catch-up, no monitors, no save.
extern std::atomic<int> StaleIndexInUse;
// The index may be searched and its shown results kept fresh: set once the
// first load or scan is complete, cleared while a filter pass's output is
// shown. The journal threads ask for no refresh while it is 0.
extern std::atomic<int> IndexReady;
// Started with a non-empty command line (the companion mode, the index
// refresh): no window, so the load asks the user nothing.
extern std::atomic<int> CommandLineMode;

// A volume's journal as discovery found it, and the index's position in it.
struct VolumeJournalState {
    bool present = false;  // the volume is indexed (its slot has a handle)
    uint64_t journalId = 0;
    int64_t firstUsn = 0;
    int64_t nextUsn = 0;
};

enum class IndexLoadOutcome {
    kLoaded,
    kLoadedStale,        // kept although stale (StaleIndexInUse set)
    kNoFile,
    kBadSize,            // "获取文件大小失败:%d"
    kReadFailed,         // "读文件失败:%d"
    kCorrupt,            // a check of the file failed (see LastIndexImageStatus)
    kPairDamaged,        // the pair record itself is damaged
    kPairMismatch,       // the files are not the pair the last save wrote
    kExtensionMismatch,  // an extension id the extension file does not hold
    kExtensionUnreadable,
    kStaleDropped,       // stale, and a rescan was chosen
    kFolderBusy,         // another process was saving into the folder all the wait
    kNotAFile,           // the index file is a FIFO, a device or a folder
    kIndexNotEmpty,      // called with records already in the pools or lists
    kOutOfMemory,
};
const char* IndexLoadOutcomeText(IndexLoadOutcome outcome);

// The whole save on explicit volume states: builds the file from DirList,
// FileList and DirKeyMap and commits it with the extension file, waiting
// for another process's save into the folder at most lockWaitMilliseconds.
// 1 when the new pair is committed (LastIndexSaveResult tells whether it is
// durable), 0 when the old pair was kept (shown to the user). The caller
// holds IndexLock.
int SaveIndexFiles(const VolumeJournalState (&volumes)[kIndexVolumeCount], const IndexSaveTime& savedAt,
                   uint32_t lockWaitMilliseconds = kIndexLockWaitMilliseconds);
// What the last save did.
IndexSaveResult LastIndexSaveResult();
// The index file's bytes alone (tests, benchmarks). 1, or 0 when the index
// cannot be written (a broken link, a name the format cannot hold).
int BuildIndexImage(class CWriteMgr& out, const VolumeJournalState (&volumes)[kIndexVolumeCount],
                    const IndexSaveTime& savedAt);
IndexSaveTime CurrentUtcSaveTime();

// The whole load on explicit volume states: settles the pair, reads and
// checks the index file, decides staleness (asking through the scan
// reminder unless commandLineMode), and carves the records. Sets every
// volume's nextUsn to the saved position when the index is current.
IndexLoadOutcome LoadIndexFiles(VolumeJournalState (&volumes)[kIndexVolumeCount], bool commandLineMode,
                                uint32_t lockWaitMilliseconds = kIndexLockWaitMilliseconds);
// The same from bytes already in memory (no pair, no messages): the fuzz
// target and the table tests. unpaired adds the checks of a file that no
// pair record vouches for (unpaired_index_check.h). threads: how many
// check and carve the file entries (the result does not depend on it).
IndexLoadOutcome LoadIndexImage(const uint8_t* bytes, uint64_t size, VolumeJournalState (&volumes)[kIndexVolumeCount],
                                bool commandLineMode, bool unpaired = false, int threads = IndexLoadThreads());

// Empties the pools, both lists and the key map (the first half of
// DropLoadedIndex, app/common/index_volumes.h).
void DropLoadedRecords();


IndexLoadOutcome LastIndexLoadOutcome();
void NoteIndexLoadOutcome(IndexLoadOutcome outcome);
IndexImageStatus LastIndexImageStatus();
// A check made after the carve (the lists' name order) found damage: the
// load's outcome becomes kCorrupt with this status.
void NoteIndexImageDamage(IndexImageStatus status);
// The largest extension id among the loaded files, -1 for none.
int64_t LoadedLargestExtensionId();
// ListsInNameOrder() for the lists as the last load carved them, answered
// from what the carve noted of each pair of neighbours (the walk itself
// only when the notes cannot tell). Call with the extension table of the
// same save loaded and before the lists change.
bool LoadedListsInNameOrder();
