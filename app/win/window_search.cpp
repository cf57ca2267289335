// The window's side of the search: what the search reads from the window
// (the edit box, the scope list) and hands back (the item count), and the
// one function through which the window runs it.
#include "app/win/main_window.h"

#include "app/win/app_state.h"
#include "journal/change_applier.h"
#include "search/query.h"
#include "search/run_search.h"
#include "search/search_state.h"

void MainWindow::Search(SearchCause cause) {
    switch (cause) {
        case SearchCause::kEdit:
            RunSearch();
            return;
        case SearchCause::kOptions:
            OptionRefresh = 1;
            RunSearch();
            OptionRefresh = 0;
            return;
        case SearchCause::kScope:
            ScopeRefresh = 1;
            RunSearch();
            ScopeRefresh = 0;
            return;
        case SearchCause::kDueRefresh:
            RunPendingRefresh();
            return;
    }
}

// The edit reader, the count sink and the scope provider run inside
// RunSearch, which only the window thread calls in the interactive mode.
// The notifier and the redrawer run on other threads (a monitor may hold
// IndexLock): they only post, to the handle they were given.
void MainWindow::InstallSearchHooks() {
    SetSearchEditReader([this](char16_t* out, int capacity) {
        if (capacity <= 0) return 0;
        out[0] = 0;
        if (!searchEdit) return 0;
        return GetWindowTextW(searchEdit, reinterpret_cast<wchar_t*>(out), capacity);
    });
    SetResultCountSink([this](int count) { results.SetItemCount(count); });
    SetScopeProvider([this](std::vector<RecordKey>& keys, std::vector<int>& withSubdirs) {
        return scope.rows.GetScope(keys, withSubdirs);
    });
    const HWND window = hwnd;
    SetRefreshNotifier([window] { PostMessageW(window, WM_SEARCH_REFRESH, 0, 0); });
    SetResultRedrawer([window](int first, int last) {
        PostMessageW(window, WM_REDRAW_RESULTS, static_cast<WPARAM>(first), last);
    });
}

void MainWindow::RemoveSearchHooks() {
    SetSearchEditReader(nullptr);
    SetResultCountSink(nullptr);
    SetScopeProvider(nullptr);
    SetRefreshNotifier(nullptr);
    SetResultRedrawer(nullptr);
}
