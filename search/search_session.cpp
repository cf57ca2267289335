/*
 * Decides whether a typed line clears the shown results, leaves them as they are, or starts a
 * pass. The line is parsed into the session's query first, and what is remembered of the last run
 * is compared before it is overwritten, so the order of the steps matters. A plain query is judged
 * by its compiled pattern, a language line by its text and options.
 */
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
    session.lastLanguageLine.clear();
}

namespace {

bool SameOptions(const QueryOptions& a, const QueryOptions& b) {
    return a.caseSensitive == b.caseSensitive && a.searchFolders == b.searchFolders &&
           a.searchFiles == b.searchFiles && a.pinyin == b.pinyin;
}

}  // namespace

SearchOutcome RunSessionSearch(SearchSession& session, std::u16string_view typed, const SearchScope& scope,
                               COutVector& dirs, COutVector& files) {
    Query query = ParseQuery(typed, session.options);
    // Compared before the move below replaces the previous query; afterwards the old extension
    // part is gone.
    session.extensionChanged = query.extensionPart != session.query.extensionPart;
    session.query = std::move(query);
    const Query& current = session.query;
    // Read before the two flags are cleared, so one request forces one run; forceRefresh stays as
    // it was.
    const bool refresh = session.optionRefresh || session.scopeRefresh || session.forceRefresh;
    session.optionRefresh = false;
    session.scopeRefresh = false;

    if (!current.CanMatch() || (scope.restricted && scope.dirs.empty())) {
        ForgetLastRun(session);
        SearchOutcome cleared = ClearSearchResults(dirs, files);
        cleared.error = current.error;
        return cleared;
    }
    if (current.language) {
        // A line of the query language: its text and options decide.
        const bool same = !session.lastLanguageLine.empty() && current.nameText == session.lastLanguageLine &&
                          SameOptions(current.options, session.lastLanguageOptions);
        // A language line takes over the results, so neither pattern describes them any more.
        ResetPattern(session.lastFolded);
        ResetPattern(session.lastExact);
        if (!refresh && !session.extensionChanged && same) {
            SearchOutcome skipped;
            skipped.skipped = true;
            return skipped;
        }
        session.lastLanguageLine = current.nameText;
        session.lastLanguageOptions = current.options;
        return RunSearchFor(current, scope, dirs, files, session.passes);
    }
    // Emptied so that returning to the same language line after a plain query searches again.
    session.lastLanguageLine.clear();
    SearchPattern& last = LastRunPattern(session, current.options.caseSensitive);
    if (!refresh && !session.extensionChanged && PatternsEqual(current.pattern, last)) {
        SearchOutcome skipped;
        skipped.skipped = true;
        return skipped;
    }
    CopyPattern(last, current.pattern);
    return RunSearchFor(current, scope, dirs, files, session.passes);
}
