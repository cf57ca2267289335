/*
 * Carries a query through the index: scope keys become directory records, the query and the result
 * vectors become matcher options, and one matcher fills the vectors. The outcome then takes its
 * counts from them. A query or scope that can find nothing skips the matcher and empties the
 * vectors. RunSearchFor and ClearSearchResults hold SearchRunLock for their whole run, and
 * ClearLocked expects it to be held.
 */
#include "search/run_search.h"

#include <algorithm>

#include "index/index_globals.h"
#include "platform/messages.h"
#include "search/language_matcher.h"

namespace {

// At most one matcher runs and gets the whole pattern, so the order of the tests matters: a
// pattern with a fixed word and plain words goes to FixedWordMatcher.
void ChooseMatcher(const Query& query, const MatchOptions& options) {
    if (query.extensionsOnly) {
        ExtensionMatcher(options);
        return;
    }
    if (query.language) {
        LanguageMatcher(options, *query.language);
        return;
    }
    const SearchPattern& p = query.pattern;
    if (p.HasFixedWord())
        FixedWordMatcher(options);
    else if (p.HasStarWords())
        StarMatcher(options);
    else if (p.HasWildWords())
        WildMatcher(options);
    else if (p.HasPlainWords())
        p.asciiOnly ? AutomatonMatcher(options) : PlainMatcher(options);
    // An empty pattern (stars only) finds nothing.
}

// SearchRunLock is not recursive, so RunSearchFor, which already holds it, clears through here and
// not through ClearSearchResults.
SearchOutcome ClearLocked(COutVector& dirs, COutVector& files) {
    dirs.RemoveAll();
    files.RemoveAll();
    SearchOutcome outcome;
    outcome.cleared = true;
    return outcome;
}

}  // namespace

SearchScope ScopeFromKeys(int count, const std::vector<RecordKey>& keys, const std::vector<int>& withSubdirs) {
    SearchScope scope;
    if (count < 0) return scope;
    scope.restricted = true;
    // Taking the smallest keeps i inside both arrays: a count of 3 with 2 flags reads 2 entries.
    const size_t n = std::min<size_t>({static_cast<size_t>(count), keys.size(), withSubdirs.size()});
    CNameListLock dirs(DirList);
    for (size_t i = 0; i < n; ++i) {
        const KeyEntry* entry = DirKeyMap.Find(keys[i]);
        if (!entry || !entry->record) {
            scope.missing.push_back(keys[i]);  // deleted since it was listed: the rest still counts
            continue;
        }
        scope.dirs.push_back(entry->record);
        // Pushed in step with dirs, so entry i of both is the same directory; a missing key takes
        // a slot in neither.
        scope.withSubdirs.push_back(withSubdirs[i]);
    }
    return scope;
}

bool IndexHoldsDirectory(RecordKey key) {
    CNameListLock dirs(DirList);
    const KeyEntry* entry = DirKeyMap.Find(key);
    return entry && entry->record;
}

SearchOutcome ClearSearchResults(COutVector& dirs, COutVector& files) {
    std::lock_guard<std::mutex> run(SearchRunLock);
    return ClearLocked(dirs, files);
}

MatchOptions MatchOptionsFor(const Query& query, COutVector& dirs, COutVector& files, const PassSettings& passes) {
    MatchOptions options;
    // The options only point at the pattern, the vectors and the extension ids, so the query and
    // both vectors must outlive them.
    options.pattern = &query.pattern;
    options.dirResults = &dirs;
    options.fileResults = &files;
    options.passes = passes;
    options.caseSensitive = query.options.caseSensitive;
    options.searchFolders = query.options.searchFolders;
    options.searchFiles = query.options.searchFiles;
    if (query.hasExtensionFilter) {
        options.extensionIds = query.extensionIds.data();
        options.extensionIdCount = static_cast<int>(query.extensionIds.size());
    }
    return options;
}

SearchOutcome RunSearchFor(const Query& query, const SearchScope& scope, COutVector& dirs, COutVector& files,
                           const PassSettings& passes) {
    std::lock_guard<std::mutex> run(SearchRunLock);
    if (!query.CanMatch() || (scope.restricted && scope.dirs.empty())) {
        SearchOutcome cleared = ClearLocked(dirs, files);
        cleared.error = query.error;
        return cleared;
    }

    dirs.Rewind();
    files.Rewind();
    MatchOptions options = MatchOptionsFor(query, dirs, files, passes);
    if (scope.restricted) {
        options.scopeDirs = scope.dirs.data();
        options.scopeFlags = scope.withSubdirs.data();
        options.scopeCount = static_cast<int>(scope.dirs.size());
    }
    ChooseMatcher(query, options);

    SearchOutcome outcome;
    outcome.folders = dirs.GetCount();
    outcome.files = files.GetCount();
    return outcome;
}

void ShowOutcomeStatus(const SearchOutcome& outcome) {
    // The error goes through "%s" so that a percent sign in it is printed as it stands.
    if (!outcome.error.empty())
        SetStatusText(-1, "%s", outcome.error.c_str());
    else
        SetStatusText(outcome.ShownCount(), "");
}
