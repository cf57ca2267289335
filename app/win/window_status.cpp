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

// Every keystroke and every changed row sets these parts, mostly to the
// text they show: a set repaints the bar at once, about a millisecond a
// time under Wine, so an unchanged text is not sent.
void MainWindow::SetWindowStatusPart(int part, const std::wstring& text) {
    if (!statusBar) return;
    std::wstring& shown = part == kStatusSelectedPart ? shownSelectedText : shownTimeText;
    if (shown == text) return;
    shown = text;
    SendMessageW(statusBar, SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.c_str()));
}

void MainWindow::ShowSelectedCount() {
    if (!statusBar || !results.hwnd) return;
    SetWindowStatusPart(kStatusSelectedPart,
                        L"已选中 " + std::to_wstring(ListView_GetSelectedCount(results.hwnd)) + L" 项");
}

void MainWindow::ShowSearchTime() {
    SetWindowStatusPart(kStatusTimePart, L"搜索用时 " + std::to_wstring(std::llround(lastSearchMs)) + L" 毫秒");
}
