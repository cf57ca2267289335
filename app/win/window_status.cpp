// The status bar's parts: the count of results (also the start-up worker's
// progress texts), the number of selected rows, and how long the last
// search took.
#include "app/win/main_window.h"

#include <commctrl.h>

#include <cmath>
#include <string>

void MainWindow::LayOutStatusParts() {
    if (!statusBar) return;
    RECT client;
    GetClientRect(statusBar, &client);
    // The selection and time parts keep their width (scaled with the
    // screen); the count takes the rest.
    const int dpi = static_cast<int>(GetDpiForWindow(hwnd));
    const int part = MulDiv(150, dpi > 0 ? dpi : 96, 96);
    int edges[3];
    edges[2] = -1;
    edges[1] = client.right - part;
    edges[0] = edges[1] - part;
    if (edges[0] < part) edges[0] = part;
    if (edges[1] < edges[0]) edges[1] = edges[0];
    SendMessageW(statusBar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
}

void MainWindow::ShowSelectedCount() {
    if (!statusBar || !results.hwnd) return;
    const std::wstring text = L"已选中 " + std::to_wstring(ListView_GetSelectedCount(results.hwnd)) + L" 项";
    SendMessageW(statusBar, SB_SETTEXTW, kStatusSelectedPart, reinterpret_cast<LPARAM>(text.c_str()));
}

void MainWindow::ShowSearchTime() {
    if (!statusBar) return;
    const std::wstring text = L"搜索用时 " + std::to_wstring(std::llround(lastSearchMs)) + L" 毫秒";
    SendMessageW(statusBar, SB_SETTEXTW, kStatusTimePart, reinterpret_cast<LPARAM>(text.c_str()));
}
