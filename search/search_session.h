// SearchSession: the state of the searches one window runs in turn, owned by
// that window (and by the tests that play its part) and handed to each run.
// It keeps what makes a run skippable: the query last compiled, the
// extension part before it, the patterns of the last run in each case mode
// and the refresh flags; and the options of the window's menu.
//
// A run is skipped (the shown results and status stay) when the new query
// compiles to the pattern of the last run in its case mode, the extension
// part is unchanged and no refresh flag is set: typing a trailing space, or
// a letter in another case while case does not matter, costs no pass.
#pragma once

#include <string>
#include <string_view>

#include "search/query.h"
#include "search/result_vector.h"
#include "search/run_search.h"
#include "search/search_pattern.h"

struct SearchSession {
    QueryOptions options;
    PassSettings passes;

    // Each makes one run go ahead although the query is unchanged. A run
    // clears optionRefresh and scopeRefresh; forceRefresh is cleared by
    // whoever set it.
    bool forceRefresh = false;
    bool optionRefresh = false;
    bool scopeRefresh = false;

    // The query of the last run, whose pattern is the current pattern of its
    // case mode, and whether its extension part differed from the one
    // before it.
    Query query;
    bool extensionChanged = false;
    // Copies of the pattern of the last run in each case mode; emptied when
    // the results are cleared or rewritten by something other than a run.
    SearchPattern lastFolded;
    SearchPattern lastExact;
    // The last run's line when it used the query language ("" otherwise):
    // such a run is skipped when the line and the options are unchanged.
    std::u16string lastLanguageLine;
    QueryOptions lastLanguageOptions;
};

// One interactive run for the typed line over the index: parses it with the
// session's options, then clears the results, skips, or searches.
SearchOutcome RunSessionSearch(SearchSession& session, std::u16string_view typed, const SearchScope& scope,
                               COutVector& dirs, COutVector& files);

// The shown results no longer come from the last run's pattern (the filter
// pass rewrote them): the next run may not be skipped.
void ForgetLastRun(SearchSession& session);
