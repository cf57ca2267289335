// The result list (control 1002): a virtual report view whose rows are the
// search results, its icons from the system image list, and the shell
// actions on a row (context menu, double-click open, shortcut targets).
// The main window owns one ResultList.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdint>

#include "app/common/result_rows.h"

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
    // Repaints items whose paths a directory rename changed.
    void RedrawRows(int first, int last);
};

// The shell actions, also used by tests of the window.
int OpenPath(const wchar_t* path);
bool OpenShortcutTarget(const wchar_t* path);
