#include "search/run_search.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "index/index_globals.h"
#include "platform/messages.h"
#include "search/matchers.h"
#include "search/query.h"
#include "search/result_vector.h"
#include "search/search_state.h"

namespace {

// Hooks installed by the window. Each has its own leaf mutex so that
// installing one never waits for a run, and RequestSearchRefresh, called
// by threads that hold IndexLock, never waits for anything but this.
std::mutex hooksMutex;
std::function<void()> refreshNotifier;
ScopeProvider scopeProvider;
std::function<void(int)> resultCountSink;

std::atomic<bool> refreshDue{false};

template <typename Hook>
Hook CopyHook(const Hook& hook) {
    std::lock_guard<std::mutex> lock(hooksMutex);
    return hook;
}

void ShowResultCount(int total) {
    SetStatusText(total, "");
    if (auto sink = CopyHook(resultCountSink)) sink(total);
}

// The scope of one run: n = -1 no restriction, 0 nothing in scope, n > 0
// directories with their subfolder flags.
struct RunScope {
    int n = -1;
    std::vector<DirRecord*> dirs;
    std::vector<int> flags;
};

RunScope CollectScope() {
    RunScope scope;
    ScopeProvider provider = CopyHook(scopeProvider);
    if (!provider) return scope;
    std::vector<RecordKey> keys;
    scope.n = provider(keys, scope.flags);
    if (scope.n < 0) {
        scope.n = -1;
        scope.flags.clear();
        return scope;
    }
    // Trust the arrays, not the count.
    scope.n = static_cast<int>(std::min<size_t>({static_cast<size_t>(scope.n), keys.size(), scope.flags.size()}));
    if (scope.n == 0) return scope;
    DirList.Lock();
    for (int i = 0; i < scope.n; ++i) {
        const KeyEntry* entry = DirKeyMap.Find(keys[i]);
        // A directory that is not in the index, or was removed from it,
        // empties the scope.
        if (!entry || !entry->record) {
            scope.n = 0;
            break;
        }
        scope.dirs.push_back(entry->record);
    }
    DirList.Unlock();
    if (scope.n == 0) {
        scope.dirs.clear();
        scope.flags.clear();
    }
    return scope;
}

void ClearResults() {
    DirResults.RemoveAll();
    FileResults.RemoveAll();
    ResetPattern(LastFoldedPattern);
    ResetPattern(LastExactPattern);
    ShowResultCount(0);
}

}  // namespace

void RunSearch() {
    std::lock_guard<std::mutex> run(SearchRunLock);
    if (!IndexReady) return;

    RunScope scope = CollectScope();
    const bool commandLine = CommandLineMode != 0;
    const bool caseSensitive = !commandLine && CaseSensitive != 0;
    int32_t ids[MaxExtensionIds];
    int idCount = 0;
    bool hasFilter = false;
    bool compiled = false;

    if (!commandLine) {
        SplitQuery();
        hasFilter = LookUpExtensionWords(ExtensionPart, ids, MaxExtensionIds, &idCount);
        std::lock_guard<std::mutex> patterns(PatternLock);
        compiled = CompilePattern(caseSensitive);
    } else {
        SearchFolders = 0;
        if (QueryText[0] != u'*') hasFilter = LookUpExtensionWords(QueryText, ids, MaxExtensionIds, &idCount);
    }

    if (!commandLine) {
        if (!compiled || (hasFilter && idCount == 0) || scope.n == 0) {
            ClearResults();
            OptionRefresh = 0;
            ScopeRefresh = 0;
            return;
        }
        SearchPattern& current = CurrentPattern(caseSensitive);
        SearchPattern& last = LastRunPattern(caseSensitive);
        if (PatternsEqual(current, last) && !ScopeRefresh && !OptionRefresh && !ForceRefresh && !ExtensionChanged)
            return;  // the shown results and status stay
        CopyPattern(last, current);
    }

    DirResults.Rewind();
    FileResults.Rewind();

    MatchOptions options;
    options.caseSensitive = caseSensitive;
    options.searchFolders = SearchFolders != 0;
    options.searchFiles = SearchFiles != 0;
    if (hasFilter) {
        options.extensionIds = ids;
        options.extensionIdCount = idCount;
    }
    static DirRecord* const kNothingInScope[1] = {nullptr};
    static const int kNoFlags[1] = {0};
    if (scope.n >= 0) {
        options.scopeDirs = scope.n > 0 ? scope.dirs.data() : kNothingInScope;
        options.scopeFlags = scope.n > 0 ? scope.flags.data() : kNoFlags;
        options.scopeCount = scope.n;
    }

    if (commandLine) {
        options.caseSensitive = false;
        options.searchFolders = false;
        options.searchFiles = true;
        ExtensionMatcher(options);
    } else {
        const SearchPattern& p = CurrentPattern(caseSensitive);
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

    if (!commandLine) {
        const uint64_t total = uint64_t{FileResults.GetCount()} + DirResults.GetCount();
        ShowResultCount(static_cast<int>(std::min<uint64_t>(total, INT32_MAX)));
    }
    OptionRefresh = 0;
    ScopeRefresh = 0;
}

void RequestSearchRefresh() {
    refreshDue = true;
    if (auto notify = CopyHook(refreshNotifier)) notify();
}

bool SearchRefreshDue() { return refreshDue; }

bool RunPendingRefresh() {
    if (!refreshDue.exchange(false)) return false;
    ForceRefresh = 1;
    RunSearch();
    ForceRefresh = 0;
    return true;
}

void SetRefreshNotifier(std::function<void()> notifier) {
    std::lock_guard<std::mutex> lock(hooksMutex);
    refreshNotifier = std::move(notifier);
}

void SetScopeProvider(ScopeProvider provider) {
    std::lock_guard<std::mutex> lock(hooksMutex);
    scopeProvider = std::move(provider);
}

void SetResultCountSink(std::function<void(int)> sink) {
    std::lock_guard<std::mutex> lock(hooksMutex);
    resultCountSink = std::move(sink);
}
