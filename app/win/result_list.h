// The result list (control 1002): a virtual report view whose rows are the
// search results, its icons from the system image list, and the shell
// actions on a row (context menu, double-click open, shortcut targets).
#pragma once

#include <windows.h>
#include <commctrl.h>

extern HIMAGELIST SystemImageList;
extern int DriveIconIndex;
extern int FolderIconIndex;

// Styles, image list, icon indexes and the eight columns.
void SetUpResultList(HWND list);

// WM_NOTIFY from control 1002; returns the dialog message result.
LRESULT OnResultListNotify(HWND window, const NMHDR* header);

// The shell actions, also used by tests of the window.
int OpenPath(const wchar_t* path);
bool OpenShortcutTarget(const wchar_t* path);
