#include "app/win/search_link.h"

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/win/app_state.h"
#include "filters/dir_filter_list.h"
#include "index/index_file.h"
#include "journal/change_applier.h"
#include "journal/journal_monitor.h"
#include "platform/messages.h"
#include "search/result_vector.h"
#include "search/run_search.h"

namespace {

std::atomic<uint32_t> generation{0};
SearchSession session;

std::u16string EditText() {
    if (!SearchEdit) return std::u16string();
    // The edit box is limited to 1023 units; the query cuts what is longer.
    std::vector<wchar_t> text(kQueryUnits + 1, L'\0');
    const int length = GetWindowTextW(SearchEdit, text.data(), static_cast<int>(text.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(text.data()), length > 0 ? size_t(length) : 0);
}

SearchScope WindowScope() {
    std::vector<RecordKey> keys;
    std::vector<int> withSubdirs;
    const int count = DirFilterList.GetScope(keys, withSubdirs);
    // A listed directory deleted since is left out of the search and shown
    // as missing; the rest of the scope still counts.
    DirFilterList.ShowMissing(IndexHoldsDirectory);
    return ScopeFromKeys(count, keys, withSubdirs);
}

}  // namespace

SearchSession& WindowSearch() { return session; }

void SetResultItemCount(int count) {
    // Raised before the message, since the list may ask for rows while handling it and must not
    // find the old row valid.
    ++generation;
    if (ResultList) SendMessageW(ResultList, LVM_SETITEMCOUNT, static_cast<WPARAM>(count < 0 ? 0 : count), 0);
}

uint32_t SearchGeneration() { return generation.load(); }

void InstallSearchHooks() {
    JournalMonitors.Shown().SetNotifier([] {
        if (MainWindow) PostMessageW(MainWindow, WM_SEARCH_REFRESH, 0, 0);
    });
    // A monitor may hold IndexLock here: it only posts.
    SetResultRedrawer([](int first, int last) {
        if (MainWindow) PostMessageW(MainWindow, WM_REDRAW_RESULTS, static_cast<WPARAM>(first), last);
    });
}

void SearchNow() {
    if (!IndexReady) return;
    const SearchOutcome outcome = RunSessionSearch(session, EditText(), WindowScope(), DirResults, FileResults);
    JournalMonitors.Shown().Publish(session.query);
    if (outcome.skipped) return;  // the shown results and status stay
    SetStatusText(outcome.ShownCount(), "");
    SetResultItemCount(outcome.ShownCount());
}

void SearchAfterOptionChange() {
    session.optionRefresh = true;
    SearchNow();
    session.optionRefresh = false;
}

void SearchAfterScopeChange() {
    session.scopeRefresh = true;
    SearchNow();
    session.scopeRefresh = false;
}

void RunDueRefresh() {
    if (!JournalMonitors.Shown().TakeRefresh()) return;
    session.forceRefresh = true;
    SearchNow();
    session.forceRefresh = false;
}

void RedrawResultRows(int first, int last) {
    ++generation;  // the cached row may show an old path
    if (ResultList) SendMessageW(ResultList, LVM_REDRAWITEMS, static_cast<WPARAM>(first), last);
}

void RequestSearchFromAnyThread() { JournalMonitors.Shown().RequestRefresh(); }
