// ApplyUsnRecord: one change-journal record becomes one change of the index.
// Creations, deletions and renames add or remove a DirRecord or FileRecord
// in DirList, FileList and DirKeyMap; nothing else is ever stored (sizes and
// times are read on demand). Both journal readers call it once per record,
// in journal order: the start-up catch-up and the per-volume monitors
// (journal/journal_monitor.h), each holding IndexLock for its batch.
//
// Dispatch, first test that holds (an object enters the index when the
// handle that created or renamed it is closed, under the name it has then):
//
//   1  FILE_CREATE and CLOSE, no FILE_DELETE       AddDirRecord / AddFileRecord
//   2  RENAME_NEW_NAME and CLOSE, no FILE_DELETE   DirRenameIn  / AddFileRecord
//   3  RENAME_OLD_NAME and not FILE_CREATE         DirRenameOut / RemoveFileRecord
//   4  FILE_DELETE and CLOSE and not FILE_CREATE   RemoveDirRecord / RemoveFileRecord
//
// A close record that carries FILE_DELETE adds nothing: the object no longer
// exists. Created and deleted before its close (FILE_CREATE | FILE_DELETE)
// it was never added, so nothing happens at all; renamed and then deleted
// (RENAME_NEW_NAME | FILE_DELETE) its old name went at the old-name record.
//
// Every handler is idempotent for a record the index already reflects (an
// addition of an object that is there with that name and parent changes
// nothing), so a reader whose start overlaps what a rescan enumerated
// converges on the volume's state instead of doubling entries.
//
// Locks: the handlers take DirList's lock (which guards DirKeyMap) and, for
// files and re-parenting, FileList's lock after it. They never take
// IndexLock and never wait on the window thread: a change that the shown
// results may reflect only asks the shown query for a refresh, and a
// directory rename calls the result redrawer, which must only post.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "index/records.h"
#include "search/shown_query.h"

// The reason flags the readers ask the journal for: FILE_CREATE,
// FILE_DELETE, RENAME_OLD_NAME and RENAME_NEW_NAME.
constexpr uint32_t kJournalReasonMask = 0x00003300;

// shown: the query the window shows, which a changed name that may be among
// its results asks for a refresh; null while nothing is shown (the
// catch-up) or nothing watches.
void ApplyUsnRecord(int volumeIndex, uint32_t fileAttributes, uint32_t reason, uint64_t fileReference,
                    uint64_t parentReference, const char16_t* name, int length, ShownQuery* shown);

// The six handlers. Record numbers are the low 32 bits of the references;
// each returns 1 when the index changed, 0 when it did not.
int AddFileRecord(int volumeIndex, uint32_t recordNumber, uint32_t parentNumber, const char16_t* name, int length);
int AddDirRecord(int volumeIndex, uint32_t recordNumber, uint32_t parentNumber, const char16_t* name, int length);
int RemoveFileRecord(int volumeIndex, uint32_t recordNumber, const char16_t* name, int length);
int RemoveDirRecord(int volumeIndex, uint32_t recordNumber, const char16_t* name, int length);
int DirRenameOut(int volumeIndex, uint32_t recordNumber, const char16_t* name, int length);
int DirRenameIn(int volumeIndex, uint32_t recordNumber, uint32_t parentNumber, const char16_t* name, int length);

// A directory between its old-name record and the close record of its new
// name: the DirRecord taken out, under the directory's key. The journal of
// one volume may interleave the renames of several directories, and the
// monitors of several volumes apply their batches in turn, so one pointer
// (which the next old-name record of any directory would overwrite) is not
// enough; a few entries are, as a rename is normally closed at once. The
// oldest entry gives way when all are in use. Guarded by DirList's lock.
struct PendingDirRename {
    RecordKey key;
    DirRecord* oldRecord;  // null: the entry is free
};
constexpr int kPendingDirRenames = 64;
extern PendingDirRename PendingDirOld[kPendingDirRenames];

// The old record of the directory's pending rename, or null.
DirRecord* FindPendingDirOld(RecordKey key);
// Forgets every pending rename (of one volume, or all with -1): the index
// they refer to was rebuilt.
void ForgetPendingDirRenames(int volumeIndex = -1);
// Puts every directory of a pending rename back under its old name and
// parent, as if its old-name record had not been read yet; the close of its
// new name then moves it with what lies under it, as for a directory whose
// old-name record was never seen. The index save calls it, holding
// IndexLock: its position is past the old-name record, so the index it
// writes must hold the directory, or everything under it would be saved
// without a parent and never be found again.
void RestorePendingDirRenames();

// Lists of at least this many records are walked by several threads when
// parents are re-pointed after directory renames (the walks below); tests
// lower it to reach that path with small indexes.
constexpr uint32_t kDefaultParallelWalkMinimumRecords = 65536;
extern std::atomic<uint32_t> ParallelWalkMinimumRecords;

// A directory rename gives its new record everything that lay under the old
// one, which takes a walk over both lists whole. A catch-up with many
// renames would walk them once per rename, so its cost per record would
// grow with the index. Between these two calls the applier only notes
// those moves (reading parents through them where it compares one) and
// ApplyHeldReparenting makes them all in one walk. Only for a reader that
// nothing watches meanwhile: the start-up catch-up, before IndexReady, when
// no search runs and no result is shown. Both take DirList's lock; the
// caller holds IndexLock around ApplyHeldReparenting, as for a batch.
void HoldBackReparenting();
void ApplyHeldReparenting();

// FileList's insertions and removals, one search-and-shift each, cost a
// catch-up most of its time. Between these two calls they are held back and
// made in one pass that rewrites each block once (journal/file_list_edits.h);
// every record still meets the list as the records before it left it. For
// the same reader as HoldBackReparenting; a walk for re-parenting makes the
// held edits first. Both take FileList's lock; the caller holds IndexLock
// around ApplyHeldFileListEdits, as for a batch.
void HoldBackFileListEdits();
void ApplyHeldFileListEdits();
// The held edits are made when this many are held, which bounds the memory
// they take; tests lower it to reach that path with small journals.
constexpr uint32_t kDefaultHeldFileEditsLimit = 65536;
extern std::atomic<uint32_t> HeldFileEditsLimit;

// LVM_REDRAWITEMS for items first..last of the result list, after a
// directory rename changed paths the list may show. The window installs one
// that posts to itself (the caller may hold IndexLock); without one nothing
// is redrawn.
using ResultRedrawer = std::function<void(int first, int last)>;
void SetResultRedrawer(ResultRedrawer redrawer);
constexpr int kRedrawFirstItem = 0;
constexpr int kRedrawLastItem = 100;
