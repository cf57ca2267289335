// RunSearch: the one entry of the search. Each run that is not skipped walks
// every DirRecord of DirList and every FileRecord of FileList in name order,
// tests each against the compiled query, the extension filter and the
// directory scope, and refills DirResults and FileResults; then it shows
// "%d 个结果!" and sets the result list's item count.
//
// Threads and locks (see also IndexLock in index/index_globals.h):
//
//   * Runs never overlap: RunSearch holds SearchRunLock for its whole run.
//   * In the interactive mode only the window thread calls RunSearch. The
//     journal threads, which hold IndexLock (and the list locks) while they
//     apply changes, never run it and never wait on the window thread: they
//     call RequestSearchRefresh, which only marks a refresh as due and
//     posts a note to the window (it takes no lock and sends nothing). The
//     window thread then calls RunPendingRefresh, which runs the search
//     with ForceRefresh set. The start-up worker does the same once the
//     index is ready. So a thread holding IndexLock can never be stuck
//     behind the window thread, and the window thread, which may wait for
//     IndexLock or a list lock, waits only for threads that finish on
//     their own.
//   * Lock order: IndexLock, SearchRunLock, DirList's lock, FileList's
//     lock. RunSearch never takes IndexLock. PatternLock is a leaf: nothing
//     else is taken while it is held. It guards the current patterns
//     against MatchName on journal threads while the window thread compiles
//     a new query; the pass itself reads the pattern on the thread that
//     wrote it.
//   * A pass split over several threads (search/matchers.cpp): the helper
//     threads take no lock and wait for nothing. They read the blocks under
//     the list lock the searching thread holds, each writes only its own
//     array, and all are joined before that lock is released; the searching
//     thread alone appends to DirResults and FileResults.
//   * Without a window (the command-line modes, tests) any one thread may
//     call RunSearch; SearchRunLock still keeps runs apart.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "index/records.h"

// Defined with the other process-wide objects in app/common/process_globals.cpp.
extern std::mutex SearchRunLock;
extern std::mutex PatternLock;

void RunSearch();

// Called from any thread (a journal thread holding IndexLock included):
// marks a refresh as due and calls the refresh notifier. Never blocks.
void RequestSearchRefresh();
// On the window thread: if a refresh is due, runs RunSearch with
// ForceRefresh set around it. Returns whether it ran.
bool RunPendingRefresh();
bool SearchRefreshDue();
// Installed by the window: posts its refresh message (PostMessage, never
// SendMessage). Null: nothing is posted; RunPendingRefresh still works.
void SetRefreshNotifier(std::function<void()> notifier);

// What the directory scope list reports before each run: -1 for no
// restriction, 0 when nothing is in scope, or n > 0 with the n keys and
// their subfolder flags filled in. The window installs one reading its
// scope list; without one every search is unrestricted.
using ScopeProvider = std::function<int(std::vector<RecordKey>& keys, std::vector<int>& withSubdirs)>;
void SetScopeProvider(ScopeProvider provider);

// Receives the result list's new item count after every run that is not
// skipped (LVM_SETITEMCOUNT in the window). Null: nothing is set.
void SetResultCountSink(std::function<void(int)> sink);
