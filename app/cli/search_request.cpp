#include "app/cli/search_request.h"

#include "search/query.h"
#include "search/run_search.h"
#include "search/search_state.h"

void RunSearchRequest(const SearchRequest& request) {
    CaseSensitive = request.caseSensitive;
    SearchFolders = !request.filesOnly;
    SearchFiles = !request.foldersOnly;
    SearchThreadCount = request.threads;
    SetSearchEditText(request.query);
    IndexReady = 1;
    for (int run = 0; run < request.repeat; ++run) {
        // An unchanged query is skipped otherwise: each run is timed whole.
        ForceRefresh = 1;
        RunSearch();
    }
    ForceRefresh = 0;
    SetSearchEditReader(nullptr);
}

void EndSearchRequest() { IndexReady = 0; }
