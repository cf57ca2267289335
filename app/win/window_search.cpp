// The window's side of the search: the one function through which the
// window runs it, what each run reads from the window (the edit box, the
// scope list) and what its outcome shows (the status text and the list's
// item count).
#include "app/win/main_window.h"

#include <string>
#include <vector>

#include "app/win/app_state.h"
#include "index/index_file.h"
#include "journal/change_applier.h"
#include "journal/journal_monitor.h"
#include "platform/messages.h"
#include "search/result_vector.h"
#include "search/run_search.h"

namespace {

std::u16string EditText(HWND edit) {
    if (!edit) return std::u16string();
    // The edit box is limited to 1023 units; the query cuts what is longer.
    std::vector<wchar_t> text(kQueryUnits + 1, L'\0');
    const int length = GetWindowTextW(edit, text.data(), static_cast<int>(text.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(text.data()), length > 0 ? size_t(length) : 0);
}

SearchScope ScopeOf(CDirFilterList& rows) {
    std::vector<RecordKey> keys;
    std::vector<int> withSubdirs;
    const int count = rows.GetScope(keys, withSubdirs);
    // A listed directory deleted since is left out of the search and shown
    // as missing; the rest of the scope still counts.
    rows.ShowMissing(IndexHoldsDirectory);
    return ScopeFromKeys(count, keys, withSubdirs);
}

}  // namespace

void MainWindow::Search(SearchCause cause) {
    bool* refresh = nullptr;
    switch (cause) {
        case SearchCause::kEdit:
            break;
        case SearchCause::kOptions:
            refresh = &search.optionRefresh;
            break;
        case SearchCause::kScope:
            refresh = &search.scopeRefresh;
            break;
        case SearchCause::kDueRefresh:
            if (!JournalMonitors.Shown().TakeRefresh()) return;
            refresh = &search.forceRefresh;
            break;
    }
    if (refresh) *refresh = true;
    if (IndexReady) {
        LARGE_INTEGER frequency, before, after;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&before);
        const SearchOutcome outcome =
            RunSessionSearch(search, EditText(searchEdit), ScopeOf(scope.rows), DirResults, FileResults);
        QueryPerformanceCounter(&after);
        JournalMonitors.Shown().Publish(search.query);
        if (!outcome.skipped) {  // a skipped run keeps the shown results and status
            lastSearchMs = 1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
            ShowSearchTime();
            if (!IsSearchOrder(sort)) SortShownResults();  // a new query keeps the chosen order
            ShowOutcomeStatus(outcome);
            results.SetItemCount(outcome.ShownCount());
            ShowSelectedCount();
        }
    }
    if (refresh) *refresh = false;
}

// Both run on other threads (a monitor may hold IndexLock): they only
// post, to the handle they were given, never touching the window object.
void MainWindow::InstallSearchHooks() {
    const HWND window = hwnd;
    JournalMonitors.Shown().SetNotifier([window] { PostMessageW(window, WM_SEARCH_REFRESH, 0, 0); });
    SetResultRedrawer([window](int first, int last) {
        PostMessageW(window, WM_REDRAW_RESULTS, static_cast<WPARAM>(first), last);
    });
}

void MainWindow::RemoveSearchHooks() {
    JournalMonitors.Shown().SetNotifier(nullptr);
    SetResultRedrawer(nullptr);
}
