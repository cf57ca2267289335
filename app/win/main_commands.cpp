// The main window's commands (menu items, buttons, the edit box) and the
// routing of its controls' notifications.
#include "app/win/main_window.h"

#include <commctrl.h>

#include <string>

#include "app/common/version.h"
#include "app/win/filter_panel.h"
#include "app/win/resource_ids.h"
#include "app/win/win_text.h"
#include "index/index_paths.h"

namespace {

// The help menu's two items: how to search, and what the program is.
constexpr wchar_t kUsageText[] =
    L"在搜索框中输入名称的一部分，每次输入都会立即在全部 NTFS 分区中重新搜索。\r\n\r\n"
    L"用空格分开的几个词：名称须包含其中每一个词。\r\n"
    L"含 ? 的词须与整个名称逐字对应，? 代表一个字符。\r\n"
    L"含 * 的词须与整个名称相符，* 代表任意多个字符。\r\n"
    L"最后一个点后的一到三个字符是扩展名，例如 报告.doc 或 *.txt。\r\n\r\n"
    L"双击文件名打开文件或文件夹，双击所在目录打开所在的文件夹；右键单击显示文件菜单。\r\n"
    L"在搜索框中按↓进入结果列表；Enter 打开，Ctrl+Enter 打开所在文件夹，Ctrl+A 全选，Ctrl+C 复制路径，"
    L"Delete 删除到回收站，F2 重命名；Esc 清空搜索框，Ctrl+F 或 F3 回到搜索框。单击列标题排序。\r\n"
    L"“展开目录设置”限定搜索的目录，“展开过滤选项”按大小、日期和属性过滤结果。";
// The index file's path is not part of this constant, since AboutText adds it at run time.
constexpr wchar_t kAboutText[] =
    L"Lumidex：NTFS 文件名即时搜索。\r\n\r\n"
    L"它读取各分区的主文件表建立索引，并随更改日志实时更新，不遍历目录。";

// The same version string as `lumidex --version` and the version resource.
std::wstring AboutText() {
    std::wstring text = L"Lumidex 版本 " + Utf8ToWide(LUMIDEX_VERSION) + L"\r\n\r\n" + kAboutText;
    text += L"\r\n\r\n索引文件：" + Utf8ToWide(IndexFilePath());
    return text;
}

// Submenu 0 is the leftmost popup of the menu bar. The callers address its items by position: 0 is
// case, 1 folders, 2 files, so reordering the menu resource would put check marks on the wrong
// items.
HMENU OptionsMenu(HWND window) { return GetSubMenu(GetMenu(window), 0); }

// ModifyMenuW replaces the whole item, so the id is passed again along with the text; without it
// the item would no longer send its command. The bar shows the new text only after DrawMenuBar,
// which both callers run at the end.
void SetMenuBarItem(HWND window, int position, UINT id, const wchar_t* text) {
    ModifyMenuW(GetMenu(window), static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, id, text);
}

}  // namespace

void MainWindow::ToggleCaseSensitive() {
    bool& caseSensitive = search.options.caseSensitive;
    // The mark is chosen from the value before the flip: an option that is on now gets
    // MF_UNCHECKED and is then turned off. Moving the flip above this line would invert the mark.
    CheckMenuItem(OptionsMenu(hwnd), 0, MF_BYPOSITION | (caseSensitive ? MF_UNCHECKED : MF_CHECKED));
    caseSensitive = !caseSensitive;
    Search(SearchCause::kOptions);
}

// Folders and files: never both off.
void MainWindow::ToggleSearchKind(bool& option, const bool& other, int position) {
    // With folders on and files off, a click on folders is refused here, before the mark or the
    // option changes. A click on files passes, because the option being toggled is off and can
    // only turn on.
    if (option && !other) {
        MessageBoxW(hwnd, L"文件和文件夹至少指定一个！", L"友情提醒！", MB_OK | MB_ICONINFORMATION);
        return;
    }
    CheckMenuItem(OptionsMenu(hwnd), static_cast<UINT>(position),
                  MF_BYPOSITION | (option ? MF_UNCHECKED : MF_CHECKED));
    option = !option;
    Search(SearchCause::kOptions);
}

// The menu bar texts always say what the item will do next.
void MainWindow::ToggleDirectoryPanel() {
    // The flag still holds the old state in this block, so true means the panel is about to close
    // and its text goes back to the opening one.
    if (dirPanelOpen) {
        SetMenuBarItem(hwnd, 1, IDM_DIRECTORY_PANEL, L"展开目录设置(&M)");
    } else {
        // LayOut shows one panel at a time and prefers the directory panel, so a filter flag left
        // set would have the menu bar offer to close a panel that is hidden.
        if (filterPanelOpen) {
            SetMenuBarItem(hwnd, 2, IDM_FILTER_PANEL, L"展开过滤选项(&G)");
            filterPanelOpen = false;
        }
        SetMenuBarItem(hwnd, 1, IDM_DIRECTORY_PANEL, L"收起目录设置(&M)");
    }
    dirPanelOpen = !dirPanelOpen;
    DrawMenuBar(hwnd);
    // LayOut reads both panel flags, so it comes after they have their new values.
    LayOut();
}

void MainWindow::ToggleFilterPanel() {
    if (filterPanelOpen) {
        SetMenuBarItem(hwnd, 2, IDM_FILTER_PANEL, L"展开过滤选项(&G)");
    } else {
        SetMenuBarItem(hwnd, 2, IDM_FILTER_PANEL, L"收起过滤选项(&G)");
        // This must clear the directory flag: LayOut tests it first, and the filter panel would
        // stay hidden while it is set.
        if (dirPanelOpen) {
            SetMenuBarItem(hwnd, 1, IDM_DIRECTORY_PANEL, L"展开目录设置(&M)");
            dirPanelOpen = false;
        }
    }
    filterPanelOpen = !filterPanelOpen;
    DrawMenuBar(hwnd);
    LayOut();
}

// The filter pass rewrote the results: the next run may not be skipped.
void MainWindow::ApplyFilters() {
    const int rows = ApplyFilterPanel(hwnd, filter);
    // A negative count leaves the shown rows and the remembered run untouched; zero is a valid
    // result and empties the list.
    if (rows < 0) return;
    ForgetLastRun(search);
    results.SetItemCount(rows);
}

// Menu items and controls arrive here alike. The code tells a control's notifications apart, so
// the control cases test it, while the menu cases act on the id alone.
void MainWindow::OnCommand(int id, HWND, int code) {
    switch (id) {
        case IDC_SEARCH_EDIT:
            // An edit box also reports focus changes and scrolling through WM_COMMAND; only a
            // changed text may start a search.
            if (code != EN_CHANGE) return;
            filter.EndFilteredView();  // a filter pass's output gives way to searching
            Search(SearchCause::kEdit);
            return;
        case IDC_DIR_ADD:
        case IDC_DIR_REMOVE:
        case IDC_DIR_REMOVE_ALL:
        case IDC_DIR_TICK_VOLUMES:
            // The short circuit keeps RunCommand from running on anything but a click, and a
            // search follows only when it returns true.
            if (code == BN_CLICKED && scope.RunCommand(id)) Search(SearchCause::kScope);
            return;
        case IDC_FILTER_APPLY:
            if (code == BN_CLICKED) ApplyFilters();
            return;
        case IDC_SCOPE_CELL_BOX:
            if (code == CBN_SELCHANGE && scope.OnCellChoice()) Search(SearchCause::kScope);
            return;
        case IDC_FILTER_SIZE_ON:
        case IDC_FILTER_DATE_ON:
        case IDC_FILTER_ATTRIBUTES_ON:
            // Ticking a box starts no filter pass; the results change when the apply button is
            // clicked.
            if (code == BN_CLICKED) OnFilterCheckBox(hwnd, filter, id);
            return;
        case IDM_CASE_SENSITIVE:
            ToggleCaseSensitive();
            return;
        case IDM_SEARCH_FOLDERS:
            // The option to flip comes first and the one that must stay on comes second; the files
            // case below swaps them and uses position 2.
            ToggleSearchKind(search.options.searchFolders, search.options.searchFiles, 1);
            return;
        case IDM_SEARCH_FILES:
            ToggleSearchKind(search.options.searchFiles, search.options.searchFolders, 2);
            return;
        case IDM_PINYIN: {
            // Off at start, as every option; the check mark follows it.
            bool& pinyin = search.options.pinyin;
            pinyin = !pinyin;
            // MF_BYCOMMAND looks through the submenus too, so this item needs no position. The
            // value is already flipped here, hence the mark follows it directly, unlike in
            // ToggleCaseSensitive.
            CheckMenuItem(GetMenu(hwnd), IDM_PINYIN, MF_BYCOMMAND | (pinyin ? MF_CHECKED : MF_UNCHECKED));
            Search(SearchCause::kOptions);
            return;
        }
        case IDM_DIRECTORY_PANEL:
            ToggleDirectoryPanel();
            return;
        case IDM_FILTER_PANEL:
            ToggleFilterPanel();
            return;
        case IDM_HELP_USAGE:
            MessageBoxW(hwnd, kUsageText, L"使用说明", MB_OK | MB_ICONINFORMATION);
            return;
        case IDM_HELP_ABOUT:
            MessageBoxW(hwnd, AboutText().c_str(), L"关于 Lumidex", MB_OK | MB_ICONINFORMATION);
            return;
        default:
            // Enter and Escape (IDOK, IDCANCEL) do nothing.
            return;
    }
}

// MainDialogProc stores the returned value in DWLP_MSGRESULT, which is how a control gets its
// answer from a dialog.
LRESULT MainWindow::OnNotify(int id, const NMHDR* header) {
    if (id == IDC_RESULT_LIST) {
        switch (header->code) {
            case LVN_COLUMNCLICK:
                OnColumnClick(reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem);
                return 0;
            case LVN_ITEMCHANGED:
                // Item changes other than state, such as text, leave the selection count as it is.
                if (reinterpret_cast<const NMLISTVIEW*>(header)->uChanged & LVIF_STATE) ShowSelectedCount();
                return 0;
            // A list with virtual rows reports a range selected at once, as with Shift, through
            // this single notification instead of one per item.
            case LVN_ODSTATECHANGED:
                ShowSelectedCount();
                return 0;
        }
        return results.OnNotify(header);
    }
    if (id == IDC_DIR_LIST) {
        if (scope.OnNotify(header)) Search(SearchCause::kScope);
        return 0;
    }
    // Notifications of the two lists return earlier, so only those of other controls close the
    // cell box here.
    scope.HideCellBox();
    return 0;
}
