#include "app/win/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "app/common/index_volumes.h"
#include "app/common/result_rows.h"
#include "app/common/window_layout.h"
#include "app/win/app_state.h"
#include "app/win/filter_panel.h"
#include "app/win/resource_ids.h"
#include "app/win/startup_worker.h"
#include "app/win/win_text.h"
#include "filters/file_details.h"
#include "index/collation.h"
#include "index/compact_name.h"
#include "index/index_file.h"
#include "index/scan_reminder.h"
#include "index/volume_discovery.h"
#include "index/volume_slots.h"
#include "journal/journal_monitor.h"
#include "platform/messages.h"
#include "search/pass_pool.h"

namespace {

constexpr int kMinTrackWidth = 800;
constexpr int kMinTrackHeight = 600;
constexpr int kEditLimit = 1024;

// Where the web page address is set: HKCU\Software\Lumidex, value WebSite
// (for example "https://lumidex.example"); the page is its /search.htm.
constexpr wchar_t kSettingsKey[] = L"Software\\Lumidex";
constexpr wchar_t kWebSiteValue[] = L"WebSite";
constexpr wchar_t kWebPagePath[] = L"/search.htm";

// The status bar takes texts from any thread; a synchronous send keeps
// their order, as the worker's progress texts need.
void ShowStatusText(HWND statusBar, const std::string& utf8) {
    const std::wstring text = Utf8ToWide(utf8);
    SendMessageW(statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void ShowErrorText(const std::string& utf8) {
    MessageBoxW(nullptr, Utf8ToWide(utf8).c_str(), L"错误", MB_OK | MB_ICONERROR);
}

// The pinyin ranks from resource "ZISORT" 107 (Chinese, simplified); the
// built-in copy stays in use if the resource is missing or short.
void UseZisortResource() {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, L"ZISORT", MAKEINTRESOURCEW(IDR_ZISORT),
                                  MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    if (!found || SizeofResource(module, found) < static_cast<DWORD>(kZisortBytes)) return;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data) SetZisortRanks(static_cast<const uint16_t*>(data));
}

constexpr wchar_t kReminderCaption[] = L"文件扫描提醒";

// The reminder box of this thread, owned by the window.
HWND FindReminderBox(HWND window) {
    struct Search {
        HWND owner;
        HWND found;
    } search{window, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            wchar_t caption[64] = {};
            GetWindowTextW(candidate, caption, 64);
            if (GetWindow(candidate, GW_OWNER) != s->owner || std::wcscmp(caption, kReminderCaption) != 0) return TRUE;
            s->found = candidate;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

std::wstring WebPageAddress() {
    wchar_t site[512] = {};
    DWORD bytes = sizeof site - sizeof(wchar_t);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kWebSiteValue, RRF_RT_REG_SZ, &type, site, &bytes) !=
        ERROR_SUCCESS)
        return std::wstring();
    std::wstring address = site;
    // Only a web address: the setting must never make the shell run a program.
    if (address.rfind(L"https://", 0) != 0 && address.rfind(L"http://", 0) != 0) return std::wstring();
    while (!address.empty() && address.back() == L'/') address.pop_back();
    return address + kWebPagePath;
}

void MainWindow::LayOut() {
    RECT client;
    GetClientRect(hwnd, &client);
    const int width = client.right - client.left;
    OpenPanel panel = OpenPanel::None;
    if (dirPanelOpen) {
        panels.HideFilterPanel();
        panels.ShowDirectoryPanel(width, static_cast<int>(GetDpiForWindow(hwnd)));
        panel = OpenPanel::Directories;
    } else {
        panels.HideDirectoryPanel();
        if (filterPanelOpen) {
            panels.ShowFilterPanel(width);
            panel = OpenPanel::Filters;
        } else {
            panels.HideFilterPanel();
        }
    }
    // The box's own visibility: the dialog itself is still hidden while it
    // is set up, and the first layout must place the box all the same.
    if (!searchEdit || !(GetWindowLongPtrW(searchEdit, GWL_STYLE) & WS_VISIBLE) || !results.hwnd) return;

    SendMessageW(statusBar, WM_SIZE, 0, 0);
    LayOutStatusParts();
    int statusTop = client.bottom;
    if (statusBar) {
        RECT status;
        GetWindowRect(statusBar, &status);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&status), 2);
        statusTop = status.top;
    }
    RECT list;
    GetWindowRect(results.hwnd, &list);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&list), 2);

    const MainLayout layout =
        LayOutMain(panel, width, statusTop, list.left, static_cast<int>(GetDpiForWindow(hwnd)));
    constexpr UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
    SetWindowPos(searchEdit, nullptr, layout.edit.x, layout.edit.y, layout.edit.width, layout.edit.height, flags);
    SetWindowPos(results.hwnd, nullptr, layout.resultList.x, layout.resultList.y, layout.resultList.width,
                 layout.resultList.height, flags);
    results.FitColumns();
    // Children included: a panel control that was just hidden or moved
    // must not leave its old pixels on the box or the list.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The interactive mode's set-up of the controls, the panels and the sinks
// through which other threads reach the window.
void MainWindow::OnInitDialog() {
    statusBar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, L"准备", hwnd,
                                    IDC_STATUS_BAR);
    results.hwnd = GetDlgItem(hwnd, IDC_RESULT_LIST);
    searchEdit = GetDlgItem(hwnd, IDC_SEARCH_EDIT);
    panels.SetUp(hwnd);
    LayOut();
    SendMessageW(searchEdit, EM_LIMITTEXT, kEditLimit, 0);
    results.SetUp(results.hwnd);
    SetRowDetailsReader(ReadVolumeDetailsAndName);
    scope.SetUp(hwnd, results);
    panels.HideDirectoryPanel();
    SetUpFilterPanel(hwnd, filter);
    panels.HideFilterPanel();
    // Sinks called from other threads hold handles, never the window
    // object: a send to a window that is gone fails and does no harm.
    const HWND window = hwnd;
    const HWND status = statusBar;
    if (status) SetStatusSink([status](const std::string& utf8) { ShowStatusText(status, utf8); });
    SetScanReminderSink([window](uint32_t wParam, uint32_t lParam) {
        SendMessageW(window, WM_SCAN_REMINDER, wParam, lParam);
    });
    // Discovery runs on the worker; its rows are added on this thread.
    if (scope.list) {
        SetScopeRowSink([window](int index, const std::u16string& text) {
            SendMessageW(window, WM_ADD_SCOPE_ROW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text));
        });
    }
    InstallSearchHooks();
    SetUpKeys();
}

// A WM_CLOSE that arrives while the reminder box is open (another
// program's, such as taskkill's) must not stop the worker from in there:
// the worker cannot end before this box returns. The close answers the box
// No instead, and runs once the box is gone.
void MainWindow::OnScanReminder(WPARAM wParam, LPARAM lParam) {
    const int year = static_cast<int>(wParam / 100), month = static_cast<int>(wParam % 100);
    const int day = static_cast<int>(lParam / 100), hour = static_cast<int>(lParam % 100);
    char text[512];
    std::snprintf(text, sizeof text,
                  "上次文件扫描时间： %d年%d月%d日%d时。\r\n\r\n如果在此期间数据变化较小，建议您选择跳过扫描。\r\n"
                  "每次扫描仅需要10-30秒左右时间。\r\n\r\n您现在需要扫描吗？\r\n",
                  year, month, day, hour);
    reminderOpen = true;
    const int answer = MessageBoxW(hwnd, Utf8ToWide(text).c_str(), kReminderCaption, MB_YESNO | MB_ICONINFORMATION);
    reminderOpen = false;
    if (answer == IDYES && !closeAfterReminder) RescanIfStale = 1;
    if (closeAfterReminder) {
        closeAfterReminder = false;
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
}


void MainWindow::OnClose() {
    if (reminderOpen) {
        closeAfterReminder = true;
        if (HWND box = FindReminderBox(hwnd)) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
        return;
    }
    ShowWindow(hwnd, SW_HIDE);  // gone for the user while the save runs
    if (workerThread) {
        StopStartupWorker(workerThread, workerStopRequested);
        CloseHandle(workerThread);
        workerThread = nullptr;
    }
    // Not after a stopped start-up or over a kept stale index. A filter
    // pass's output clears IndexReady while it is shown, over an index as
    // whole and current as before: that is saved too. The save ends the
    // journal monitors itself, inside IndexLock; without a save they are
    // ended here. Either way none reads a volume handle any more when the
    // handles close.
    const bool indexInUse = IndexReady || filter.FilteredView();
    if (!CommandLineMode && indexInUse && !StaleIndexInUse) SaveIndex();
    StopJournalMonitors();
    // No search runs any more: the pass workers end with the window, not
    // at the program's exit.
    SearchPool.Stop();
    CloseVolumes();
    DestroyWindow(hwnd);
}

void MainWindow::OnDestroy() {
    if (IsInteractive()) {
        const std::wstring page = WebPageAddress();
        if (!page.empty()) ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOW);
    }
    SetStatusSink(nullptr);
    SetScanReminderSink(nullptr);
    SetScopeRowSink(nullptr);
    SetRowDetailsReader(nullptr);
    RemoveSearchHooks();
    statusBar = nullptr;
    results.hwnd = nullptr;
    searchEdit = nullptr;
    hwnd = nullptr;
    PostQuitMessage(0);
}

void MainWindow::OnWorkerDone() {
    if (!workerThread) return;
    WaitForSingleObject(workerThread, INFINITE);  // it has returned or is returning
    CloseHandle(workerThread);
    workerThread = nullptr;
}

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* win = reinterpret_cast<MainWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        // Known before the worker starts: it may send the scan reminder.
        win->hwnd = window;
        if (IsInteractive()) {
            win->OnInitDialog();
            SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(win->icon));
            SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(win->icon));
        }
        SetErrorSink(ShowErrorText);
        BuildFoldTable();
        UseZisortResource();
        LoadZisortRanks();
        win->workerThread = StartStartupWorker(window, win->workerStopRequested);
        return FALSE;
    }
    // Messages before WM_INITDIALOG (the dialog's font) find no window object.
    auto* win = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!win) return FALSE;
    switch (message) {
        case WM_COMMAND:
            win->OnCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            SetWindowLongPtrW(window, DWLP_MSGRESULT, win->OnNotify(static_cast<int>(wParam), header));
            return TRUE;
        }
        case WM_SIZE:
            win->LayOut();
            return FALSE;
        case WM_DPICHANGED: {
            // The dialog scales its fonts itself; the window takes the
            // suggested size and the columns are measured again.
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            win->results.MeasureColumns();
            win->LayOut();
            return TRUE;
        }
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = kMinTrackWidth;
            info->ptMinTrackSize.y = kMinTrackHeight;
            return FALSE;
        }
        case WM_CLOSE:
            win->OnClose();
            return TRUE;
        case WM_DESTROY:
            win->OnDestroy();
            SetWindowLongPtrW(window, DWLP_USER, 0);
            return TRUE;
        case WM_SCAN_REMINDER:
            win->OnScanReminder(wParam, lParam);
            return TRUE;
        case WM_ADD_SCOPE_ROW:
            win->scope.AddRowNow(static_cast<int>(wParam), *reinterpret_cast<const std::u16string*>(lParam));
            return TRUE;
        case WM_SEARCH_REFRESH:
            win->Search(SearchCause::kDueRefresh);
            return TRUE;
        case WM_REDRAW_RESULTS:
            // The rows' places are the search's; a sorted list has them
            // elsewhere, so all of it is drawn again.
            if (IsSearchOrder(win->sort))
                win->results.RedrawRows(static_cast<int>(wParam), static_cast<int>(lParam));
            else
                win->results.RedrawRows(0, static_cast<int>(ResultRowCount()) - 1);
            return TRUE;
        case WM_WORKER_DONE:
            win->OnWorkerDone();
            return TRUE;
    }
    return FALSE;
}
