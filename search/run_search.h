// RunSearchFor: one whole search of the index for a query. It walks every
// DirRecord of DirList and every FileRecord of FileList in name order, tests
// each against the query's pattern, its extension filter and the scope, and
// refills the two result vectors it is given; folders come first, each kind
// in name order. It reads nothing but its arguments and the index.
//
// Threads and locks (see also IndexLock in index/index_globals.h):
//
//   * Runs never overlap: RunSearchFor holds SearchRunLock while it writes
//     the vectors, and so does ClearSearchResults.
//   * In the interactive mode only the window thread runs searches. The
//     journal threads, which hold IndexLock (and the list locks) while they
//     apply changes, never run one and never wait on the window thread:
//     they test a changed name against their copy of the shown query
//     (search/shown_query.h) and only mark a refresh as due, which posts a
//     note to the window. The window thread then runs the search again.
//   * Lock order: IndexLock, SearchRunLock, DirList's lock, FileList's
//     lock. RunSearchFor never takes IndexLock.
//   * A pass split over several lanes (search/matchers.cpp) runs on the
//     workers of a CPassPool (search/pass_pool.h), which take no index lock
//     and wait for nothing but the pool. They read the blocks under the list
//     locks the searching thread holds, each writes only its own buffer and
//     its own ranges of the vectors, and all are done before those locks
//     are released.
//   * Without a window (the command-line modes, tests) any one thread may
//     run a search; SearchRunLock still keeps runs apart.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "index/records.h"
#include "search/matchers.h"
#include "search/query.h"
#include "search/result_vector.h"

// Defined with the other process-wide objects in app/common/process_globals.cpp.
extern std::mutex SearchRunLock;

// The directory scope of a search: unrestricted, or the directories whose
// contents (withSubdirs: at any depth) are searched. An empty restricted
// scope finds nothing.
struct SearchScope {
    bool restricted = false;
    std::vector<DirRecord*> dirs;
    std::vector<int> withSubdirs;
    std::vector<RecordKey> missing;  // listed keys the index does not hold: left out
};

// The scope the directory scope list reports: count -1 for no restriction,
// 0 when nothing is in scope, or n > 0 with n keys and their subfolder
// flags. Only what both arrays hold counts. A key the index does not hold,
// or whose directory was removed, is left out (and noted in missing); the
// other entries are searched. Takes DirList's lock.
SearchScope ScopeFromKeys(int count, const std::vector<RecordKey>& keys, const std::vector<int>& withSubdirs);
// Whether the index holds the directory of this key. Takes DirList's lock.
bool IndexHoldsDirectory(RecordKey key);

struct SearchOutcome {
    bool skipped = false;  // the shown results and status stay (search/search_session.h)
    bool cleared = false;  // the query can match nothing: both vectors were emptied
    uint32_t folders = 0;
    uint32_t files = 0;
    // Why the query cannot be searched (Query::error), shown in the status
    // bar instead of the count; "" otherwise.
    std::string error;
    // The count the status bar and the list show, "%d 个结果!".
    int ShownCount() const {
        const uint64_t total = uint64_t{folders} + files;
        return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
    }
};

// The matcher options a query asks for (no scope), with the vectors the
// matches go to.
MatchOptions MatchOptionsFor(const Query& query, COutVector& dirs, COutVector& files, const PassSettings& passes);

// The whole search. When the query cannot match or the scope is empty it
// clears both vectors (giving back all but their first chunk) instead.
SearchOutcome RunSearchFor(const Query& query, const SearchScope& scope, COutVector& dirs, COutVector& files,
                           const PassSettings& passes = {});

// Empties both vectors as a search that can match nothing does.
SearchOutcome ClearSearchResults(COutVector& dirs, COutVector& files);

// The status bar after a run that was not skipped: the query's error, or
// the count.
void ShowOutcomeStatus(const SearchOutcome& outcome);
