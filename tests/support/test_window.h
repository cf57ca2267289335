// The window's part in the tests: a SearchSession with the runs the window
// makes on it (the edit box's text, the scope list's keys, refreshes asked
// for through a shown query) and what the last run would show in the status
// bar and the list. Header-only.
#pragma once

#include <string>
#include <vector>

#include "index/index_file.h"
#include "index/records.h"
#include "platform/messages.h"
#include "search/result_vector.h"
#include "search/run_search.h"
#include "search/search_session.h"
#include "search/shown_query.h"

namespace test_support {

struct TestWindow {
    SearchSession session;
    std::u16string editText;
    // What the scope list reports before each run: -1 for no restriction.
    int scopeCount = -1;
    std::vector<RecordKey> scopeKeys;
    std::vector<int> scopeSubdirs;
    // Where each compiled query is published: the window's own, unless a
    // test hands the journal monitors' one.
    ShownQuery ownShown;
    ShownQuery* shown = &ownShown;
    // Runs that set the item count, and the last count set.
    int countCalls = 0;
    int lastCount = -1;

    QueryOptions& options() { return session.options; }

    // The window's SearchNow: nothing while the index is not ready.
    SearchOutcome Search() {
        if (!IndexReady) {
            SearchOutcome skipped;
            skipped.skipped = true;
            return skipped;
        }
        const SearchScope scope = ScopeFromKeys(scopeCount, scopeKeys, scopeSubdirs);
        const SearchOutcome outcome = RunSessionSearch(session, editText, scope, DirResults, FileResults);
        shown->Publish(session.query);
        if (!outcome.skipped) {
            ShowOutcomeStatus(outcome);
            ++countCalls;
            lastCount = outcome.ShownCount();
        }
        return outcome;
    }
    // An edit of the box.
    SearchOutcome SearchFor(const std::u16string& typed) {
        editText = typed;
        return Search();
    }
    // A change of a menu option or of the scope.
    SearchOutcome SearchAfterOptionChange() {
        session.optionRefresh = true;
        const SearchOutcome outcome = Search();
        session.optionRefresh = false;
        return outcome;
    }
    void SetScope(int count, std::vector<RecordKey> keys, std::vector<int> withSubdirs) {
        scopeCount = count;
        scopeKeys = std::move(keys);
        scopeSubdirs = std::move(withSubdirs);
    }
    // WM_SEARCH_REFRESH: a forced run when a refresh is due.
    bool RunPendingRefresh() {
        if (!shown->TakeRefresh()) return false;
        session.forceRefresh = true;
        Search();
        session.forceRefresh = false;
        return true;
    }
};

}  // namespace test_support
