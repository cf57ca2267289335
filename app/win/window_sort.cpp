// The result list's sort by column: a header click sorts the shown results
// by that column, a second click on it reverses; every later search shows
// its results in the chosen order. The header shows the arrow of the sort.
#include "app/win/main_window.h"

#include <commctrl.h>

#include <string>

#include "filters/file_details.h"
#include "search/result_vector.h"

namespace {

// A sort that lasts longer than this shows its progress in the status bar.
constexpr double kShowProgressAfterMs = 500;

double NowMs() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

void MainWindow::OnColumnClick(int column) {
    if (column < 0 || column >= kResultColumnCount) return;
    if (sortChosen && sort.column == column)
        sort.descending = !sort.descending;
    else
        sort = ResultSort{column, false};
    sortChosen = true;
    ShowSortArrow();
    SortShownResults();
    // The selected places now hold other rows: the selection goes.
    ListView_SetItemState(results.hwnd, -1, 0, LVIS_SELECTED);
    results.SetItemCount(static_cast<int>(ResultRowCount()));
    ShowSelectedCount();
}

void MainWindow::SortShownResults() {
    const double start = NowMs();
    bool shown = false;
    HWND status = statusBar;
    // The sort reads the same cached file-record reads as the rows.
    SortResults(DirResults, FileResults, sort, ReadVolumeDetails, [&](uint32_t done, uint32_t total) {
        if (!status || total == 0 || NowMs() - start < kShowProgressAfterMs) return;
        SetWindowStatusPart(kStatusTimePart, L"正在排序 " + std::to_wstring(uint64_t{done} * 100 / total) + L"%");
        UpdateWindow(status);  // the window thread is busy: paint now
        shown = true;
    });
    if (shown) ShowSearchTime();
}

void MainWindow::ShowSortArrow() {
    HWND header = ListView_GetHeader(results.hwnd);
    if (!header) return;
    for (int c = 0; c < kResultColumnCount; ++c) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        if (!Header_GetItem(header, c, &item)) continue;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (sortChosen && c == sort.column) item.fmt |= sort.descending ? HDF_SORTDOWN : HDF_SORTUP;
        Header_SetItem(header, c, &item);
    }
}
