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
#include "app/win/panels.h"
#include "app/win/resource_ids.h"
#include "app/win/result_list.h"
#include "app/win/scope_panel.h"
#include "app/win/search_link.h"
#include "app/win/startup_worker.h"
#include "app/win/win_text.h"
#include "filters/file_details.h"
#include "filters/filter_ctrl.h"
#include "index/collation.h"
#include "index/compact_name.h"
#include "index/index_file.h"
#include "index/scan_reminder.h"
#include "index/volume_discovery.h"
#include "index/volume_slots.h"
#include "journal/change_applier.h"
#include "journal/journal_monitor.h"
#include "platform/messages.h"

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
void ShowStatusText(const std::string& utf8) {
    if (!StatusBar) return;
    const std::wstring text = Utf8ToWide(utf8);
    SendMessageW(StatusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void ShowErrorText(const std::string& utf8) {
    MessageBoxW(nullptr, Utf8ToWide(utf8).c_str(), L"错误", MB_OK | MB_ICONERROR);
}

// The panels' notices and refusals, owned by the window they name.
void ShowOwnedMessageBox(const MessageBoxText& box) {
    const UINT icon = box.icon == MessageIcon::kInformation ? MB_ICONINFORMATION : MB_ICONERROR;
    const std::wstring caption = Utf8ToWide(box.caption);
    MessageBoxW(static_cast<HWND>(box.owner), Utf8ToWide(box.text).c_str(), caption.empty() ? nullptr : caption.c_str(),
                MB_OK | icon);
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

void InitMainWindow(HWND window) {
    StatusBar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, L"准备", window,
                                    IDC_STATUS_BAR);
    ResultList = GetDlgItem(window, IDC_RESULT_LIST);
    SearchEdit = GetDlgItem(window, IDC_SEARCH_EDIT);
    SetUpPanels(window);
    LayOutMainWindow(window);
    SendMessageW(SearchEdit, EM_LIMITTEXT, kEditLimit, 0);
    SetUpResultList(ResultList);
    SetRowDetailsReader(ReadVolumeDetailsAndName);
    SetUpScopePanel(window);
    HideDirectoryPanel();
    SetUpFilterPanel(window);
    HideFilterPanel();
    SetStatusSink(ShowStatusText);
    SetMessageBoxSink(ShowOwnedMessageBox);
    SetScanReminderSink([](uint32_t wParam, uint32_t lParam) {
        if (MainWindow) SendMessageW(MainWindow, WM_SCAN_REMINDER, wParam, lParam);
    });
    InstallSearchHooks();
}

HMENU OptionsMenu(HWND window) { return GetSubMenu(GetMenu(window), 0); }

void SetMenuBarItem(HWND window, int position, UINT id, const wchar_t* text) {
    ModifyMenuW(GetMenu(window), static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, id, text);
}

void ToggleCaseSensitive(HWND window) {
    bool& caseSensitive = WindowSearch().options.caseSensitive;
    CheckMenuItem(OptionsMenu(window), 0, MF_BYPOSITION | (caseSensitive ? MF_UNCHECKED : MF_CHECKED));
    caseSensitive = !caseSensitive;
    SearchAfterOptionChange();
}

// Folders and files: never both off.
void ToggleSearchKind(HWND window, bool& option, const bool& other, int position) {
    if (option && !other) {
        MessageBoxW(window, L"文件和文件夹至少指定一个！", L"友情提醒！", MB_OK | MB_ICONINFORMATION);
        return;
    }
    CheckMenuItem(OptionsMenu(window), static_cast<UINT>(position),
                  MF_BYPOSITION | (option ? MF_UNCHECKED : MF_CHECKED));
    option = !option;
    SearchAfterOptionChange();
}

// The menu bar texts always say what the item will do next.
void ToggleDirectoryPanel(HWND window) {
    if (DirPanelOpen) {
        SetMenuBarItem(window, 1, IDM_DIRECTORY_PANEL, L"展开目录设置(&M)");
    } else {
        if (FilterPanelOpen) {
            SetMenuBarItem(window, 2, IDM_FILTER_PANEL, L"展开过滤选项(&G)");
            FilterPanelOpen = 0;
        }
        SetMenuBarItem(window, 1, IDM_DIRECTORY_PANEL, L"收起目录设置(&M)");
    }
    DirPanelOpen = !DirPanelOpen;
    DrawMenuBar(window);
    LayOutMainWindow(window);
}

void ToggleFilterPanel(HWND window) {
    if (FilterPanelOpen) {
        SetMenuBarItem(window, 2, IDM_FILTER_PANEL, L"展开过滤选项(&G)");
    } else {
        SetMenuBarItem(window, 2, IDM_FILTER_PANEL, L"收起过滤选项(&G)");
        if (DirPanelOpen) {
            SetMenuBarItem(window, 1, IDM_DIRECTORY_PANEL, L"展开目录设置(&M)");
            DirPanelOpen = 0;
        }
    }
    FilterPanelOpen = !FilterPanelOpen;
    DrawMenuBar(window);
    LayOutMainWindow(window);
}

// The help menu's two items: how to search, and what the program is.
constexpr wchar_t kUsageText[] =
    L"在搜索框中输入名称的一部分，每次输入都会立即在全部 NTFS 分区中重新搜索。\r\n\r\n"
    L"用空格分开的几个词：名称须包含其中每一个词。\r\n"
    L"含 ? 的词须与整个名称逐字对应，? 代表一个字符。\r\n"
    L"含 * 的词须与整个名称相符，* 代表任意多个字符。\r\n"
    L"最后一个点后的一到三个字符是扩展名，例如 报告.doc 或 *.txt。\r\n\r\n"
    L"双击文件名打开文件或文件夹，双击所在目录打开所在的文件夹；右键单击显示系统的文件菜单。\r\n"
    L"“展开目录设置”限定搜索的目录，“展开过滤选项”按大小、日期和属性过滤结果。";
constexpr wchar_t kAboutText[] =
    L"Lumidex：NTFS 文件名即时搜索。\r\n\r\n"
    L"它读取各分区的主文件表建立索引，并随更改日志实时更新，不遍历目录。";

void OnCommand(HWND window, int id, HWND control, int code) {
    switch (id) {
        case IDC_SEARCH_EDIT:
            if (code != EN_CHANGE) return;
            EndFilteredView();  // a filter pass's output gives way to searching
            SearchNow();
            return;
        case IDC_DIR_ADD:
        case IDC_DIR_REMOVE:
        case IDC_DIR_REMOVE_ALL:
        case IDC_DIR_TICK_VOLUMES:
            if (code == BN_CLICKED && OnScopeButton(id)) SearchAfterScopeChange();
            return;
        case IDC_FILTER_APPLY:
            if (code == BN_CLICKED) ApplyFilterPanel(window);
            return;
        case IDC_FILTER_SIZE_ON:
        case IDC_FILTER_DATE_ON:
        case IDC_FILTER_ATTRIBUTES_ON:
            if (code == BN_CLICKED) OnFilterCheckBox(window, id);
            return;
        case IDM_CASE_SENSITIVE:
            ToggleCaseSensitive(window);
            return;
        case IDM_SEARCH_FOLDERS:
            ToggleSearchKind(window, WindowSearch().options.searchFolders, WindowSearch().options.searchFiles, 1);
            return;
        case IDM_SEARCH_FILES:
            ToggleSearchKind(window, WindowSearch().options.searchFiles, WindowSearch().options.searchFolders, 2);
            return;
        case IDM_DIRECTORY_PANEL:
            ToggleDirectoryPanel(window);
            return;
        case IDM_FILTER_PANEL:
            ToggleFilterPanel(window);
            return;
        case IDM_HELP_USAGE:
            MessageBoxW(window, kUsageText, L"使用说明", MB_OK | MB_ICONINFORMATION);
            return;
        case IDM_HELP_ABOUT:
            MessageBoxW(window, kAboutText, L"关于 Lumidex", MB_OK | MB_ICONINFORMATION);
            return;
        default:
            // Enter and Escape (IDOK, IDCANCEL) do nothing.
            return;
    }
}

LRESULT OnNotify(HWND window, int id, const NMHDR* header) {
    if (id == IDC_RESULT_LIST) return OnResultListNotify(window, header);
    if (id == IDC_DIR_LIST) {
        if (OnScopeListNotify(header)) SearchAfterScopeChange();
        return 0;
    }
    HideScopeCellBox();
    return 0;
}

// The reminder box runs its own message loop while the worker waits inside
// its send. A WM_CLOSE that arrives meanwhile (another program's, such as
// taskkill's) must not stop the worker from in there: the worker cannot end
// before this box returns. The close answers the box No instead, and runs
// once the box is gone.
bool reminderOpen = false;
bool closeAfterReminder = false;

constexpr wchar_t kReminderCaption[] = L"文件扫描提醒";

void OnScanReminder(HWND window, WPARAM wParam, LPARAM lParam) {
    const int year = static_cast<int>(wParam / 100), month = static_cast<int>(wParam % 100);
    const int day = static_cast<int>(lParam / 100), hour = static_cast<int>(lParam % 100);
    char text[512];
    std::snprintf(text, sizeof text,
                  "上次文件扫描时间： %d年%d月%d日%d时。\r\n\r\n如果在此期间数据变化较小，建议您选择跳过扫描。\r\n"
                  "每次扫描仅需要10-30秒左右时间。\r\n\r\n您现在需要扫描吗？\r\n",
                  year, month, day, hour);
    reminderOpen = true;
    const int answer = MessageBoxW(window, Utf8ToWide(text).c_str(), kReminderCaption, MB_YESNO | MB_ICONINFORMATION);
    reminderOpen = false;
    if (answer == IDYES && !closeAfterReminder) RescanIfStale = 1;
    if (closeAfterReminder) {
        closeAfterReminder = false;
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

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

void OnClose(HWND window) {
    if (reminderOpen) {
        closeAfterReminder = true;
        if (HWND box = FindReminderBox(window)) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
        return;
    }
    ShowWindow(window, SW_HIDE);  // gone for the user while the save runs
    if (WorkerThread) {
        StopStartupWorker();
        CloseHandle(WorkerThread);
        WorkerThread = nullptr;
    }
    // Not after a stopped start-up, over a kept stale index, or while a
    // filter pass's output is shown (IndexReady is clear then). The save
    // ends the journal monitors itself, inside IndexLock; without a save
    // they are ended here. Either way none reads a volume handle any more
    // when the handles close.
    if (!CommandLineMode && IndexReady && !StaleIndexInUse) SaveIndex();
    StopJournalMonitors();
    CloseVolumes();
    DestroyWindow(window);
}

void OnDestroy() {
    if (IsInteractive()) {
        const std::wstring page = WebPageAddress();
        if (!page.empty()) ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOW);
    }
    SetStatusSink(nullptr);
    SetMessageBoxSink(nullptr);
    SetScanReminderSink(nullptr);
    SetScopeRowSink(nullptr);
    SetRowDetailsReader(nullptr);
    SetResultRedrawer(nullptr);
    StatusBar = nullptr;
    ResultList = nullptr;
    SearchEdit = nullptr;
    MainWindow = nullptr;
    PostQuitMessage(0);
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

void LayOutMainWindow(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    OpenPanel panel = OpenPanel::None;
    if (DirPanelOpen) {
        HideFilterPanel();
        ShowDirectoryPanel(width);
        panel = OpenPanel::Directories;
    } else {
        HideDirectoryPanel();
        if (FilterPanelOpen) {
            ShowFilterPanel(width);
            panel = OpenPanel::Filters;
        } else {
            HideFilterPanel();
        }
    }
    // The box's own visibility: the dialog itself is still hidden while it
    // is set up, and the first layout must place the box all the same.
    if (!SearchEdit || !(GetWindowLongPtrW(SearchEdit, GWL_STYLE) & WS_VISIBLE) || !ResultList) return;

    SendMessageW(StatusBar, WM_SIZE, 0, 0);
    int statusTop = client.bottom;
    if (StatusBar) {
        RECT status;
        GetWindowRect(StatusBar, &status);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&status), 2);
        statusTop = status.top;
    }
    RECT list;
    GetWindowRect(ResultList, &list);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&list), 2);

    const MainLayout layout = LayOutMain(panel, width, statusTop, list.left);
    constexpr UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
    SetWindowPos(SearchEdit, nullptr, layout.edit.x, layout.edit.y, layout.edit.width, layout.edit.height, flags);
    SetWindowPos(ResultList, nullptr, layout.resultList.x, layout.resultList.y, layout.resultList.width,
                 layout.resultList.height, flags);
    // Children included: a panel control that was just hidden or moved
    // must not leave its old pixels on the box or the list.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            // Known before the worker starts: it may send the scan reminder.
            MainWindow = window;
            if (IsInteractive()) {
                InitMainWindow(window);
                SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(AppIcon));
                SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(AppIcon));
            }
            SetErrorSink(ShowErrorText);
            BuildFoldTable();
            UseZisortResource();
            LoadZisortRanks();
            WorkerThread = StartStartupWorker(window);
            return FALSE;
        case WM_COMMAND:
            OnCommand(window, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            SetWindowLongPtrW(window, DWLP_MSGRESULT, OnNotify(window, static_cast<int>(wParam), header));
            return TRUE;
        }
        case WM_SIZE:
            LayOutMainWindow(window);
            return FALSE;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = kMinTrackWidth;
            info->ptMinTrackSize.y = kMinTrackHeight;
            return FALSE;
        }
        case WM_CLOSE:
            OnClose(window);
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return TRUE;
        case WM_SCAN_REMINDER:
            OnScanReminder(window, wParam, lParam);
            return TRUE;
        case WM_ADD_SCOPE_ROW:
            AddScopeRowNow(static_cast<int>(wParam), reinterpret_cast<const void*>(lParam));
            return TRUE;
        case WM_SEARCH_REFRESH:
            RunDueRefresh();
            return TRUE;
        case WM_REDRAW_RESULTS:
            RedrawResultRows(static_cast<int>(wParam), static_cast<int>(lParam));
            return TRUE;
        case WM_WORKER_DONE:
            if (WorkerThread) {
                WaitForSingleObject(WorkerThread, INFINITE);  // it has returned or is returning
                CloseHandle(WorkerThread);
                WorkerThread = nullptr;
            }
            return TRUE;
    }
    return FALSE;
}
