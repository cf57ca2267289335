// The process-wide flags the search reads and writes (the options, the
// refresh flags, the mode) and the query buffers. Plain flags live here;
// the objects with constructors (patterns, result vectors, lists, locks)
// live in app/common/process_globals.cpp in their construction order.
//
// Flags are atomic ints: the window sets them, and the journal threads read
// some of them (CaseSensitive, IndexReady) while they decide whether a
// change can affect the shown results.
#pragma once

#include <atomic>

// Started with a non-empty command line (the companion mode): no window, no
// status bar, and RunSearch reads QueryText as a list of extensions.
extern std::atomic<int> CommandLineMode;
// The index may be searched; RunSearch returns at once while it is 0.
extern std::atomic<int> IndexReady;
// Each makes one RunSearch go ahead although the query is unchanged.
// RunSearch clears OptionRefresh and ScopeRefresh; ForceRefresh is cleared
// by whoever set it.
extern std::atomic<int> ForceRefresh;
extern std::atomic<int> OptionRefresh;
extern std::atomic<int> ScopeRefresh;
// Options: letter case matters (starts 0); folders, files are searched
// (both start 1, never both 0).
extern std::atomic<int> CaseSensitive;
extern std::atomic<int> SearchFolders;
extern std::atomic<int> SearchFiles;

// Threads that walk one list in a search: 0 (the default) uses the cores,
// up to 8; 1 keeps the whole pass on the searching thread. The results are
// the same either way.
extern std::atomic<int> SearchThreadCount;
// A list with fewer records is walked by the searching thread alone:
// starting threads would cost more than they save. Tests lower it so that
// small lists are split over threads too.
constexpr int kDefaultParallelMinimumRecords = 100000;
extern std::atomic<int> SearchParallelMinimumRecords;
