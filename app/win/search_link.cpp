#include "app/win/search_link.h"

#include <windows.h>
#include <commctrl.h>

#include "app/win/app_state.h"
#include "search/query.h"
#include "search/search_state.h"

// The search entry lands with the matchers; until then edits only reach
// the edit box reader.
#if __has_include("search/run_search.h")
#include "search/run_search.h"
#define LUMIDEX_HAVE_RUN_SEARCH 1
#else
#define LUMIDEX_HAVE_RUN_SEARCH 0
#endif

namespace {

std::atomic<uint32_t> generation{0};

}  // namespace

void SetResultItemCount(int count) {
    ++generation;
    if (ResultList) SendMessageW(ResultList, LVM_SETITEMCOUNT, static_cast<WPARAM>(count < 0 ? 0 : count), 0);
}

uint32_t SearchGeneration() { return generation.load(); }

void InstallSearchHooks() {
    SetSearchEditReader([](char16_t* out, int capacity) {
        if (capacity <= 0) return 0;
        out[0] = 0;
        if (!SearchEdit) return 0;
        return GetWindowTextW(SearchEdit, reinterpret_cast<wchar_t*>(out), capacity);
    });
#if LUMIDEX_HAVE_RUN_SEARCH
    SetResultCountSink(SetResultItemCount);
    SetRefreshNotifier([] {
        if (MainWindow) PostMessageW(MainWindow, WM_SEARCH_REFRESH, 0, 0);
    });
#endif
}

void SearchNow() {
#if LUMIDEX_HAVE_RUN_SEARCH
    RunSearch();
#endif
}

void SearchWithRefresh(std::atomic<int>& flag) {
    flag = 1;
    SearchNow();
    flag = 0;
}

void RunDueRefresh() {
#if LUMIDEX_HAVE_RUN_SEARCH
    RunPendingRefresh();
#endif
}

void RequestSearchFromAnyThread() {
#if LUMIDEX_HAVE_RUN_SEARCH
    RequestSearchRefresh();
#else
    if (MainWindow) PostMessageW(MainWindow, WM_SEARCH_REFRESH, 0, 0);
#endif
}
