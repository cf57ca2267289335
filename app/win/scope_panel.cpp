#include "app/win/scope_panel.h"

#include <shlobj.h>

#include <string>

#include "app/win/app_state.h"
#include "app/win/resource_ids.h"
#include "app/win/result_list.h"
#include "app/win/win_text.h"
#include "filters/dir_filter_list.h"
#include "index/volume_discovery.h"

namespace {

constexpr int kDirectoryColumnWidth = 300;
constexpr int kSubdirColumnWidth = 100;
constexpr int kCellTextUnits = 6;  // "是" or "否", read up to 5 characters
constexpr int kRowTextUnits = 1024;  // a browsed path (MAX_PATH) and its mark

HWND scopeList = nullptr;
HWND cellBox = nullptr;  // the in-place yes/no drop-down list

// The list view as CDirFilterList sees it. Ticks are state images 1 and 2;
// setting one makes the list send LVN_ITEMCHANGED to the window at once,
// which takes the tick over (OnItemChanged) before SetTick returns.
class Win32ScopeView final : public ScopeListView {
public:
    void InsertItem(int index, const std::u16string& text, bool volumeImage) override {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = index;
        item.pszText = const_cast<wchar_t*>(AsWide(text.c_str()));
        item.iImage = volumeImage ? DriveIconIndex : FolderIconIndex;
        SendMessageW(scopeList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    void SetItemText(int row, int column, const std::u16string& text) override {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = const_cast<wchar_t*>(AsWide(text.c_str()));
        SendMessageW(scopeList, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    std::u16string ItemText(int row) const override {
        wchar_t text[kRowTextUnits] = {};
        LVITEMW read{};
        read.iSubItem = 0;
        read.pszText = text;
        read.cchTextMax = kRowTextUnits;
        SendMessageW(scopeList, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&read));
        return reinterpret_cast<const char16_t*>(text);
    }
    void SetTick(int row, bool ticked) override { ListView_SetCheckState(scopeList, row, ticked ? TRUE : FALSE); }
    bool Tick(int row) const override { return ListView_GetCheckState(scopeList, row) != 0; }
    void DeleteItem(int row) override { ListView_DeleteItem(scopeList, row); }
    int NextSelected(int after) const override { return ListView_GetNextItem(scopeList, after, LVNI_SELECTED); }
};

Win32ScopeView scopeView;

void InsertColumn(int index, const wchar_t* title, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(title);
    column.iSubItem = index;
    SendMessageW(scopeList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

int BrowseAndAdd() {
    BROWSEINFOW browse{};
    browse.hwndOwner = MainWindow;
    browse.lpszTitle = L"请选择目录: ";
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (!chosen) return 0;  // cancelled
    wchar_t path[MAX_PATH] = {};
    const BOOL ok = SHGetPathFromIDListW(chosen, path);
    CoTaskMemFree(chosen);
    if (!ok) {
        MessageBoxW(nullptr, L"BROWSEINFO参数设置错误!", nullptr, MB_OK);
        return 0;
    }
    return DirFilterList.AddBrowsedDirectory(reinterpret_cast<const char16_t*>(path));
}

int RunScopeCommand(int id) {
    switch (id) {
        case IDC_DIR_ADD:
        case IDM_DIR_ADD:
            return BrowseAndAdd();
        case IDC_DIR_REMOVE:
        case IDM_DIR_REMOVE:
            return DirFilterList.RemoveSelected();
        case IDC_DIR_REMOVE_ALL:
        case IDM_DIR_REMOVE_ALL:
            return DirFilterList.RemoveAllDirectories();
        case IDC_DIR_TICK_VOLUMES:
        case IDM_DIR_TICK_VOLUMES:
            return DirFilterList.TickAllVolumes();
    }
    return 0;
}

int ShowScopeMenu() {
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_DIRECTORY_MENU));
    if (!menu) return 0;
    POINT cursor{};
    GetCursorPos(&cursor);
    const int choice = static_cast<int>(TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                       cursor.x, cursor.y, 0, scopeList, nullptr));
    DestroyMenu(menu);
    return choice ? RunScopeCommand(choice) : 0;
}

// The in-place edit of column 1: a click in the list first ends an edit in
// progress (its choice takes effect now); otherwise a click on a row's
// column 1 opens the box on that cell.
int OnClick(int item, int subItem) {
    if (DirFilterList.EditRow() != -1) {
        const int selection = static_cast<int>(SendMessageW(cellBox, CB_GETCURSEL, 0, 0));
        ShowWindow(cellBox, SW_HIDE);
        return DirFilterList.EndCellEdit(selection);
    }
    if (subItem != 1 || item < 0 || item >= DirFilterList.RowCount()) return 0;
    RECT cell{};
    cell.top = 1;  // the subitem
    cell.left = LVIR_LABEL;
    if (!SendMessageW(scopeList, LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell)))
        return 0;
    wchar_t text[kCellTextUnits] = {};
    LVITEMW read{};
    read.iSubItem = 1;
    read.pszText = text;
    read.cchTextMax = kCellTextUnits;
    SendMessageW(scopeList, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&read));
    LRESULT found = SendMessageW(cellBox, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    SendMessageW(cellBox, CB_SETCURSEL, found == CB_ERR ? 0 : found, 0);
    DirFilterList.BeginCellEdit(item);
    RECT client;
    GetClientRect(scopeList, &client);
    const int cellWidth = cell.right - cell.left;
    const int room = client.right - cell.left - 5;
    SetWindowPos(cellBox, HWND_TOP, cell.left, cell.top, room < cellWidth ? room : cellWidth, cell.bottom - cell.top,
                 SWP_SHOWWINDOW);
    return 0;
}

}  // namespace

void SetUpScopePanel(HWND window) {
    scopeList = GetDlgItem(window, IDC_DIR_LIST);
    if (!scopeList) return;
    SetWindowLongPtrW(scopeList, GWL_STYLE,
                      GetWindowLongPtrW(scopeList, GWL_STYLE) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                          LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS);
    ListView_SetExtendedListViewStyle(scopeList, ListView_GetExtendedListViewStyle(scopeList) | LVS_EX_GRIDLINES |
                                                     LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP |
                                                     LVS_EX_UNDERLINEHOT);
    cellBox = CreateWindowExW(0, L"COMBOBOX", L"",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 0,
                              1, 1, scopeList, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(cellBox, WM_SETFONT, SendMessageW(scopeList, WM_GETFONT, 0, 0), FALSE);
    ShowWindow(cellBox, SW_HIDE);
    SendMessageW(cellBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"是"));
    SendMessageW(cellBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"否"));

    void* buttons[4] = {GetDlgItem(window, IDC_DIR_REMOVE_ALL), GetDlgItem(window, IDC_DIR_TICK_VOLUMES),
                        GetDlgItem(window, IDC_DIR_ADD), GetDlgItem(window, IDC_DIR_REMOVE)};
    DirFilterList.SetView(&scopeView, scopeList);
    DirFilterList.SetUp(buttons, window);
    if (SystemImageList) ListView_SetImageList(scopeList, SystemImageList, LVSIL_SMALL);
    InsertColumn(0, L"所在目录", kDirectoryColumnWidth);
    InsertColumn(1, L"搜子目录吗？", kSubdirColumnWidth);

    // Discovery runs on the worker; its rows are added on this thread.
    SetScopeRowSink([](int index, const std::u16string& text) {
        if (MainWindow) SendMessageW(MainWindow, WM_ADD_SCOPE_ROW, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(&text));
    });
}

void AddScopeRowNow(int index, const void* text) {
    DirFilterList.AddVolumeRow(index, *static_cast<const std::u16string*>(text));
}

int OnScopeListNotify(const NMHDR* header) {
    switch (header->code) {
        case NM_CLICK: {
            const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
            return OnClick(click->iItem, click->iSubItem);
        }
        case NM_RCLICK:
            return ShowScopeMenu();
        case LVN_ITEMCHANGED: {
            // Only a change of the check box is a tick set or cleared.
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
            if (!(change->uChanged & LVIF_STATE) || !((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK))
                return 0;
            return DirFilterList.OnItemChanged(change->iItem);
        }
        case LVN_BEGINSCROLL:
            HideScopeCellBox();
            return 0;
    }
    return 0;
}

int OnScopeButton(int id) { return RunScopeCommand(id); }

void HideScopeCellBox() {
    if (cellBox) ShowWindow(cellBox, SW_HIDE);
    DirFilterList.HideCellCombo();
}
