// The keys of the search box and the result list: Down and Page Down go
// from the box to the list, Esc clears the box, Ctrl+F and F3 come back to
// it; in the list Enter opens, Ctrl+Enter opens the folder, Ctrl+A selects
// all, Ctrl+C copies, Delete recycles and F2 renames.
#include "app/win/main_window.h"

#include <commctrl.h>

namespace {

constexpr UINT_PTR kEditSubclassId = 1;
constexpr UINT_PTR kListSubclassId = 2;

bool ControlDown() { return GetKeyState(VK_CONTROL) < 0; }

// The dialog manager turns Enter and Esc into IDOK and IDCANCEL unless the
// control wants them; these controls do.
bool WantsKey(LPARAM lParam, bool escape) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (!message || message->message != WM_KEYDOWN) return false;
    return message->wParam == VK_RETURN || (escape && message->wParam == VK_ESCAPE);
}

LRESULT CALLBACK SearchEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* win = reinterpret_cast<MainWindow*>(data);
    switch (message) {
        case WM_GETDLGCODE:
            if (WantsKey(lParam, true)) return DefSubclassProc(window, message, wParam, lParam) | DLGC_WANTALLKEYS;
            break;
        case WM_KEYDOWN:
            if (win->OnSearchEditKey(wParam)) return 0;
            break;
        case WM_CHAR:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) return 0;  // no beep
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, SearchEditProc, kEditSubclassId);
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK ResultListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* win = reinterpret_cast<MainWindow*>(data);
    switch (message) {
        case WM_GETDLGCODE:
            if (WantsKey(lParam, false)) return DefSubclassProc(window, message, wParam, lParam) | DLGC_WANTALLKEYS;
            break;
        case WM_KEYDOWN:
            if (win->OnResultListKey(wParam)) return 0;
            break;
        case WM_CHAR:
            // The control characters of the keys handled above start no
            // incremental search.
            if (wParam == VK_RETURN || wParam == 1 || wParam == 3 || wParam == 6) return 0;
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, ResultListProc, kListSubclassId);
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

void MainWindow::SetUpKeys() {
    if (searchEdit)
        SetWindowSubclass(searchEdit, SearchEditProc, kEditSubclassId, reinterpret_cast<DWORD_PTR>(this));
    if (results.hwnd)
        SetWindowSubclass(results.hwnd, ResultListProc, kListSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

void MainWindow::FocusSearchEdit() {
    SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(searchEdit), TRUE);
    SendMessageW(searchEdit, EM_SETSEL, 0, -1);
}

bool MainWindow::OnSearchEditKey(WPARAM key) {
    switch (key) {
        case VK_DOWN:
        case VK_NEXT: {
            if (ListView_GetItemCount(results.hwnd) == 0) return true;
            SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(results.hwnd), TRUE);
            // The first row takes the focus unless a row already has it.
            int row = ListView_GetNextItem(results.hwnd, -1, LVNI_FOCUSED);
            if (row < 0) row = 0;
            ListView_SetItemState(results.hwnd, -1, 0, LVIS_SELECTED);
            ListView_SetItemState(results.hwnd, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
            ListView_EnsureVisible(results.hwnd, row, FALSE);
            return true;
        }
        case VK_ESCAPE:
            SetWindowTextW(searchEdit, L"");  // its EN_CHANGE searches again
            return true;
        case VK_RETURN:
            return true;
        case 'F':
            if (!ControlDown()) return false;
            FocusSearchEdit();
            return true;
        case VK_F3:
            FocusSearchEdit();
            return true;
    }
    return false;
}

bool MainWindow::OnResultListKey(WPARAM key) {
    const bool control = ControlDown();
    switch (key) {
        case VK_RETURN:
            if (control)
                results.OpenFoldersOf(results.SelectedRows());
            else
                results.OpenSelected();
            return true;
        case 'A':
            if (!control) return false;
            results.SelectAll();
            return true;
        case 'C':
            if (!control) return false;
            results.CopyRows(results.SelectedRows(), false);
            return true;
        case 'F':
            if (!control) return false;
            FocusSearchEdit();
            return true;
        case VK_F3:
            FocusSearchEdit();
            return true;
        case VK_DELETE:
            results.DeleteSelected();
            return true;
        case VK_F2:
            results.RenameFocused();
            return true;
    }
    return false;
}
