// What `lumidex search` asks of the search, and the one call that hands it
// over.
#pragma once

#include <string>

#include "search/query.h"
#include "search/run_search.h"

struct SearchRequest {
    std::u16string query;  // as the edit box would hold it
    QueryOptions options;
    int threads = 0;  // threads per list walk; 0: as the program chooses
    int repeat = 1;   // full runs of the same search, each timed whole
};

// Parses the query and searches the index in memory within the scope,
// `repeat` times (a keystroke each: the parse and the whole walk), into
// DirResults and FileResults. Returns the last run's outcome.
SearchOutcome RunSearchRequest(const SearchRequest& request, const SearchScope& scope);
