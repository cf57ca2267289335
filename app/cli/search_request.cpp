/*
 * Marks the index ready, then parses and searches afresh for each repeat into the same result
 * lists, keeping only the last outcome.
 */
#include "app/cli/search_request.h"

#include "index/index_file.h"
#include "search/result_vector.h"

SearchOutcome RunSearchRequest(const SearchRequest& request, const SearchScope& scope) {
    PassSettings passes;
    passes.threads = request.threads;
    SearchOutcome outcome;
    IndexReady = 1;
    for (int run = 0; run < request.repeat; ++run)
        outcome = RunSearchFor(ParseQuery(request.query, request.options), scope, DirResults, FileResults, passes);
    return outcome;
}
