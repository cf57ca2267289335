/*
 * Turns the directory list's notifications, buttons and popup menu into calls on the row logic,
 * and carries that logic's requests back to the list view as window messages. SetUp has to run
 * first, because it creates the in-place box and gives the rows the view they work through. Input
 * then arrives through OnNotify, RunCommand or OnCellChoice, and the result of the row call is
 * handed back to the caller. The open edit is tracked by the rows' EditRow, where -1 means that no
 * cell is being edited.
 */
#include "app/win/scope_panel.h"

#include <shlobj.h>

#include <string>

#include "app/win/notice_box.h"
#include "app/win/resource_ids.h"
#include "app/win/result_list.h"
#include "app/win/win_text.h"

namespace {

constexpr int kDirectoryColumnWidth = 300;
constexpr int kSubdirColumnWidth = 100;
constexpr int kCellTextUnits = 6;  // "是" or "否", read up to 5 characters
constexpr int kRowTextUnits = 1024;  // a browsed path (MAX_PATH) and its mark

void InsertColumn(HWND list, int index, const wchar_t* title, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(title);
    column.iSubItem = index;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

int BrowseAndAdd(ScopePanel& panel) {
    BROWSEINFOW browse{};
    browse.hwndOwner = panel.owner;
    browse.lpszTitle = L"请选择目录: ";
    // Only file system folders can be confirmed, since a virtual folder has no path for the next
    // step to read.
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (!chosen) return 0;  // cancelled
    wchar_t path[MAX_PATH] = {};
    const BOOL ok = SHGetPathFromIDListW(chosen, path);
    // The shell allocated this item list and the caller owns it. Freeing it before the result is
    // checked covers the failure path too.
    CoTaskMemFree(chosen);
    if (!ok) {
        MessageBoxW(nullptr, L"BROWSEINFO参数设置错误!", nullptr, MB_OK);
        return 0;
    }
    PanelNotice notice;
    const int added = panel.rows.AddBrowsedDirectory(reinterpret_cast<const char16_t*>(path), notice);
    ShowNoticeBox(panel.list, notice);
    return added;
}

int ShowScopeMenu(ScopePanel& panel) {
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_DIRECTORY_MENU));
    if (!menu) return 0;
    POINT cursor{};
    GetCursorPos(&cursor);
    // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND, so the
    // choice is run here directly; 0 means the menu was dismissed.
    const int choice = static_cast<int>(TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                       cursor.x, cursor.y, 0, panel.list, nullptr));
    DestroyMenu(menu);
    return choice ? panel.RunCommand(choice) : 0;
}

// The in-place edit of column 1: a click in the list while the box is open
// closes it (a choice made in it took effect already); otherwise a click on
// a row's column 1 opens the box on that cell.
int OnClick(ScopePanel& panel, int item, int subItem) {
    if (panel.rows.EditRow() != -1) return panel.OnCellChoice();
    // A click beside the rows arrives with item -1.
    if (subItem != 1 || item < 0 || item >= panel.rows.RowCount()) return 0;
    RECT cell{};
    // LVM_GETSUBITEMRECT reads its input from the rectangle it fills: top holds the column and
    // left the part wanted. The answer is in the list's client coordinates, which suit the box
    // because it is the list's child.
    cell.top = 1;  // the subitem
    cell.left = LVIR_LABEL;
    if (!SendMessageW(panel.list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell)))
        return 0;
    wchar_t text[kCellTextUnits] = {};
    LVITEMW read{};
    read.iSubItem = 1;
    read.pszText = text;
    read.cchTextMax = kCellTextUnits;
    SendMessageW(panel.list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&read));
    const LRESULT found =
        SendMessageW(panel.cellBox, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    // A cell text that matches neither entry selects entry 0. Setting the selection by message
    // raises no CBN_SELCHANGE, so opening the box does not count as a choice.
    SendMessageW(panel.cellBox, CB_SETCURSEL, found == CB_ERR ? 0 : found, 0);
    panel.rows.BeginCellEdit(item);
    RECT client;
    GetClientRect(panel.list, &client);
    const int cellWidth = cell.right - cell.left;
    // Keeps the box 5 pixels inside the list's right edge when the column runs past it. With a
    // cell from 300 to 400 and a client width of 380, room is 75 and the box gets 75; with a
    // client width of 500, room is 195 and the box keeps the cell's 100.
    const int room = client.right - cell.left - 5;
    SetWindowPos(panel.cellBox, HWND_TOP, cell.left, cell.top, room < cellWidth ? room : cellWidth,
                 cell.bottom - cell.top, SWP_SHOWWINDOW);
    return 0;
}

// The yes/no box is a child of the list view, which drops the commands its
// children send: the box's go on to the main window.
LRESULT CALLBACK ForwardCellBoxCommands(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR mainWindow) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_SCOPE_CELL_BOX)
        return SendMessageW(reinterpret_cast<HWND>(mainWindow), WM_COMMAND, wParam, lParam);
    // WM_NCDESTROY is the last message the list receives, so the subclass is taken off here, with
    // the same procedure and id 0 it was installed with.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(list, ForwardCellBoxCommands, 0);
    return DefSubclassProc(list, message, wParam, lParam);
}

}  // namespace

void ScopePanel::SetUp(HWND dialog, const ResultList& icons) {
    owner = dialog;
    list = GetDlgItem(dialog, IDC_DIR_LIST);
    if (!list) return;
    // LVS_SHAREIMAGELISTS keeps the list from destroying the system image list when it is itself
    // destroyed. WS_CLIPCHILDREN keeps it from painting over the in-place box.
    SetWindowLongPtrW(list, GWL_STYLE,
                      GetWindowLongPtrW(list, GWL_STYLE) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_SHAREIMAGELISTS |
                          LVS_SHOWSELALWAYS);
    ListView_SetExtendedListViewStyle(list, ListView_GetExtendedListViewStyle(list) | LVS_EX_GRIDLINES |
                                                LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP |
                                                LVS_EX_UNDERLINEHOT);
    cellBox = CreateWindowExW(0, L"COMBOBOX", L"",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 0,
                              1, 1, list, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_SCOPE_CELL_BOX)),
                              GetModuleHandleW(nullptr), nullptr);
    SetWindowSubclass(list, ForwardCellBoxCommands, 0, reinterpret_cast<DWORD_PTR>(dialog));
    SendMessageW(cellBox, WM_SETFONT, SendMessageW(list, WM_GETFONT, 0, 0), FALSE);
    ShowWindow(cellBox, SW_HIDE);
    // The order of the two entries matters: OnCellChoice passes on the bare index, 0 for yes and 1
    // for no.
    SendMessageW(cellBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"是"));
    SendMessageW(cellBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"否"));

    // The view gets its handle and icon indexes before the rows receive it, as they reach the list
    // through it.
    view.list = list;
    view.driveIcon = icons.driveIcon;
    view.folderIcon = icons.folderIcon;
    rows.SetView(&view);
    if (icons.systemImages) ListView_SetImageList(list, icons.systemImages, LVSIL_SMALL);
    InsertColumn(list, 0, L"所在目录", kDirectoryColumnWidth);
    InsertColumn(list, 1, L"搜子目录吗？", kSubdirColumnWidth);
}

void ScopePanel::AddRowNow(int index, const std::u16string& text) { rows.AddVolumeRow(index, text); }

int ScopePanel::OnNotify(const NMHDR* header) {
    switch (header->code) {
        case NM_CLICK: {
            const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
            return OnClick(*this, click->iItem, click->iSubItem);
        }
        case NM_RCLICK:
            return ShowScopeMenu(*this);
        case LVN_ITEMCHANGED: {
            // Only a change of the check box is a tick set or cleared.
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
            // The state image sits in bits 12 to 15. Ticking goes from 0x1000 to 0x2000, which
            // differ by 0x3000 and pass the mask; selecting a row changes only lower bits, gives 0
            // and is ignored.
            if (!(change->uChanged & LVIF_STATE) || !((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK))
                return 0;
            return rows.OnItemChanged(change->iItem);
        }
        case LVN_BEGINSCROLL:
            // The box stands at fixed client coordinates and would not follow its cell as the rows
            // scroll.
            HideCellBox();
            return 0;
    }
    return 0;
}

int ScopePanel::RunCommand(int id) {
    switch (id) {
        case IDC_DIR_ADD:
        case IDM_DIR_ADD:
            return BrowseAndAdd(*this);
        case IDC_DIR_REMOVE:
        case IDM_DIR_REMOVE:
            return rows.RemoveSelected();
        case IDC_DIR_REMOVE_ALL:
        case IDM_DIR_REMOVE_ALL:
            return rows.RemoveAllDirectories();
        case IDC_DIR_TICK_VOLUMES:
        case IDM_DIR_TICK_VOLUMES:
            return rows.TickAllVolumes();
    }
    return 0;
}

int ScopePanel::OnCellChoice() {
    // Without an open edit there is no row the box's selection could belong to.
    if (rows.EditRow() == -1) return 0;
    const int selection = static_cast<int>(SendMessageW(cellBox, CB_GETCURSEL, 0, 0));
    ShowWindow(cellBox, SW_HIDE);
    return rows.EndCellEdit(selection);
}

void ScopePanel::HideCellBox() {
    // Unlike OnCellChoice, this closes the box without reading its selection. The handle is still
    // null if SetUp has not created the box.
    if (cellBox) ShowWindow(cellBox, SW_HIDE);
    rows.HideCellCombo();
}

void Win32ScopeView::InsertItem(int index, const std::u16string& text, bool volumeImage) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    // The cast only satisfies the structure's non-const field. SendMessageW returns after the list
    // has taken its own copy, so the text need not outlive the call.
    item.pszText = const_cast<wchar_t*>(AsWide(text.c_str()));
    item.iImage = volumeImage ? driveIcon : folderIcon;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void Win32ScopeView::SetItemText(int row, int column, const std::u16string& text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(AsWide(text.c_str()));
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::u16string Win32ScopeView::ItemText(int row) const {
    // The zeroed buffer yields an empty string if the read fails; a text over 1023 units is cut.
    wchar_t text[kRowTextUnits] = {};
    LVITEMW read{};
    read.iSubItem = 0;
    read.pszText = text;
    read.cchTextMax = kRowTextUnits;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&read));
    return reinterpret_cast<const char16_t*>(text);
}

void Win32ScopeView::SetTick(int row, bool ticked) { ListView_SetCheckState(list, row, ticked ? TRUE : FALSE); }

// The macro returns the state image number less one: image 1 gives 0, image 2 gives 1.
bool Win32ScopeView::Tick(int row) const { return ListView_GetCheckState(list, row) != 0; }

// The rows below move up by one, so indexes held for them are out of date afterwards.
void Win32ScopeView::DeleteItem(int row) { ListView_DeleteItem(list, row); }

// The search starts behind the given row, so -1 begins at the top. With rows 1 and 4 selected, -1
// gives 1, 1 gives 4, and 4 gives -1 for the end.
int Win32ScopeView::NextSelected(int after) const { return ListView_GetNextItem(list, after, LVNI_SELECTED); }
