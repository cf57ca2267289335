// The result list (control 1002): a virtual report view whose rows are the
// search results, its icons from the system image list, and the shell
// actions on a row (context menu, double-click open, shortcut targets).
// The main window owns one ResultList.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/common/result_rows.h"
#include "app/common/window_layout.h"

struct ResultList {
    HWND hwnd = nullptr;
    HIMAGELIST systemImages = nullptr;
    int driveIcon = 0;
    int folderIcon = 0;
    int plainFileIcon = 0;  // a file without extension, or one the shell has no icon for
    // Bumped whenever the result vectors are refilled or paths change, so
    // the list never takes a cached row of an earlier search for the
    // current one.
    std::atomic<uint32_t> generation{0};
    RowCache paintedRow;  // the row the list is painting
    int paintedRowIcon = 0;
    RowCache clickedRow;  // the row of a right click or a double click

    // Styles, image list, icon indexes and the eight columns.
    void SetUp(HWND list);
    // WM_NOTIFY from control 1002; returns the dialog message result.
    LRESULT OnNotify(const NMHDR* header);
    // Sets the item count after the vectors were refilled (a search, a
    // filter pass).
    void SetItemCount(int count);
    // The columns' natural widths (what their texts need in the list's
    // font, or what the user dragged them to) and the widths last set.
    ColumnWidths naturalWidths{};
    ColumnWidths fittedWidths{};
    // Measures the natural widths in the list's current font (at set-up and
    // when the screen's scale changes).
    void MeasureColumns();
    // Fits the columns to the list's width: the name and directory columns
    // take the spare width.
    void FitColumns();

    // Repaints items whose paths a directory rename changed.
    void RedrawRows(int first, int last);

    // What a user does to the chosen rows (result_actions.cpp). The rows
    // are the selected ones, in list order.
    std::vector<int> SelectedRows() const;
    std::vector<std::wstring> PathsOfRows(const std::vector<int>& rows, bool namesOnly);
    // A double click's action on a cell: the item or, on the directory
    // column, its folder.
    void OpenRow(int row, int column);
    void OpenSelected();
    // Opens each row's folder with the row selected in it.
    void OpenFoldersOf(const std::vector<int>& rows);
    // Full paths (as text and as files) or names (as text) on the clipboard.
    bool CopyRows(const std::vector<int>& rows, bool namesOnly);
    void SelectAll();
    void DeleteSelected();
    // F2: the list's label edit on the focused row; the end of the edit
    // renames through the file operations.
    void RenameFocused();
    // LVN_BEGINLABELEDIT and LVN_ENDLABELEDIT; the dialog message result.
    LRESULT OnBeginRename(const NMLVDISPINFOW* info);
    LRESULT OnEndRename(const NMLVDISPINFOW* info);
    // The right click's menu: own items, then the shell's when it knows the path.
    void ShowContextMenu(int row);
    std::wstring renameFrom;  // the full path of the row being renamed
};

// The shell actions, also used by tests of the window.
int OpenPath(const wchar_t* path);
bool OpenShortcutTarget(const wchar_t* path);
