#include "search/search_session.h"

#include <utility>

namespace {

SearchPattern& LastRunPattern(SearchSession& session, bool caseSensitive) {
    return caseSensitive ? session.lastExact : session.lastFolded;
}

}  // namespace

void ForgetLastRun(SearchSession& session) {
    ResetPattern(session.lastFolded);
    ResetPattern(session.lastExact);
}

SearchOutcome RunSessionSearch(SearchSession& session, std::u16string_view typed, const SearchScope& scope,
                               COutVector& dirs, COutVector& files) {
    Query query = ParseQuery(typed, session.options);
    session.extensionChanged = query.extensionPart != session.query.extensionPart;
    session.query = std::move(query);
    const Query& current = session.query;
    const bool refresh = session.optionRefresh || session.scopeRefresh || session.forceRefresh;
    session.optionRefresh = false;
    session.scopeRefresh = false;

    if (!current.CanMatch() || (scope.restricted && scope.dirs.empty())) {
        ForgetLastRun(session);
        return ClearSearchResults(dirs, files);
    }
    SearchPattern& last = LastRunPattern(session, current.options.caseSensitive);
    if (!refresh && !session.extensionChanged && PatternsEqual(current.pattern, last)) {
        SearchOutcome skipped;
        skipped.skipped = true;
        return skipped;
    }
    CopyPattern(last, current.pattern);
    return RunSearchFor(current, scope, dirs, files, session.passes);
}
