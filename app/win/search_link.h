// The window's side of the search: what the search reads from the window
// (the edit box) and what it hands back (the item count), and the calls the
// window makes on edits, option changes and refresh notes.
#pragma once

#include <atomic>
#include <cstdint>

// Installs the edit box reader, the item count sink, the refresh notifier
// and the redrawer of the journal monitors. Interactive mode only.
void InstallSearchHooks();

// RunSearch on the window thread.
void SearchNow();
// Sets the refresh flag, searches, clears it: the option and scope changes.
void SearchWithRefresh(std::atomic<int>& flag);
// WM_SEARCH_REFRESH: runs a refresh another thread asked for.
void RunDueRefresh();
// WM_REDRAW_RESULTS: repaints list items whose paths a directory rename
// changed.
void RedrawResultRows(int first, int last);
// Asks for a search from any thread (the start-up worker's first search).
void RequestSearchFromAnyThread();

// Sets the result list's item count after the vectors were refilled (a
// search, a filter pass).
void SetResultItemCount(int count);

// Bumped whenever the result vectors are refilled, so the list never takes
// a cached row of an earlier search for the current one.
uint32_t SearchGeneration();
