// The window's side of the search: the window's SearchSession (its options,
// refresh flags and last run), the runs it makes on edits, option changes,
// scope changes and refresh notes, and what each run's outcome shows (the
// status text and the list's item count).
#pragma once

#include <cstdint>

#include "search/search_session.h"

// Installs the refresh notifier of the shown query and the redrawer of the
// journal monitors. Interactive mode only.
void InstallSearchHooks();

// The window's search state; window thread only.
SearchSession& WindowSearch();

// Runs the window's search for the edit box's text on the window thread.
void SearchNow();
// The same after a menu option or the directory scope changed: the run goes
// ahead although the text is unchanged.
void SearchAfterOptionChange();
void SearchAfterScopeChange();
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
