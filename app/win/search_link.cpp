/*
 * Registers the callbacks through which the search reads the edit box, sets the row count and asks
 * for a refresh or repaint, the last two by posted messages. A shared counter is raised with each
 * new count or repaint, which makes the list's cached row out of date.
 */
#include "app/win/search_link.h"

#include <windows.h>
#include <commctrl.h>

#include "app/win/app_state.h"
#include "filters/dir_filter_list.h"
#include "journal/change_applier.h"
#include "search/query.h"
#include "search/run_search.h"
#include "search/search_state.h"

namespace {

std::atomic<uint32_t> generation{0};

}  // namespace

void SetResultItemCount(int count) {
    // Raised before the message, since the list may ask for rows while handling it and must not
    // find the old row valid.
    ++generation;
    if (ResultList) SendMessageW(ResultList, LVM_SETITEMCOUNT, static_cast<WPARAM>(count < 0 ? 0 : count), 0);
}

uint32_t SearchGeneration() { return generation.load(); }

void InstallSearchHooks() {
    SetSearchEditReader([](char16_t* out, int capacity) {
        if (capacity <= 0) return 0;
        out[0] = 0;
        if (!SearchEdit) return 0;
        // The length excludes the terminating null: with a capacity of 4, abcdef gives abc and 3.
        return GetWindowTextW(SearchEdit, reinterpret_cast<wchar_t*>(out), capacity);
    });
    SetResultCountSink(SetResultItemCount);
    SetRefreshNotifier([] {
        if (MainWindow) PostMessageW(MainWindow, WM_SEARCH_REFRESH, 0, 0);
    });
    // A monitor may hold IndexLock here: it only posts.
    SetResultRedrawer([](int first, int last) {
        if (MainWindow) PostMessageW(MainWindow, WM_REDRAW_RESULTS, static_cast<WPARAM>(first), last);
    });
    SetScopeProvider([](std::vector<RecordKey>& keys, std::vector<int>& withSubdirs) {
        return DirFilterList.GetScope(keys, withSubdirs);
    });
}

void SearchNow() { RunSearch(); }

void SearchWithRefresh(std::atomic<int>& flag) {
    flag = 1;
    SearchNow();
    flag = 0;
}

void RunDueRefresh() { RunPendingRefresh(); }

void RedrawResultRows(int first, int last) {
    ++generation;  // the cached row may show an old path
    if (ResultList) SendMessageW(ResultList, LVM_REDRAWITEMS, static_cast<WPARAM>(first), last);
}

void RequestSearchFromAnyThread() { RequestSearchRefresh(); }
