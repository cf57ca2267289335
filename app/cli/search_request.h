// What `lumidex search` asks of the search, and the one call that hands it
// over: everything the command sets in the search's process-wide state
// happens in RunSearchRequest.
#pragma once

#include <string>

struct SearchRequest {
    std::u16string query;  // as the edit box would hold it
    bool caseSensitive = false;
    bool foldersOnly = false;
    bool filesOnly = false;
    int threads = 0;  // threads per list walk; 0: as the program chooses
    int repeat = 1;   // full runs, none skipped as unchanged
};

// Runs the request on the index in memory (IndexReady is set for it);
// afterwards DirResults and FileResults hold what the last run found.
void RunSearchRequest(const SearchRequest& request);
// Leaves the search's state as the command found it (IndexReady clear).
void EndSearchRequest();
