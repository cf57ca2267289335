// The directory settings panel's window side: the scope list view (1020)
// with its check boxes and in-place yes/no box, its four buttons and popup
// menu 102, the folder browser, and the rows discovery adds. The rows'
// logic is CDirFilterList (filters/dir_filter_list.h).
#pragma once

#include <windows.h>
#include <commctrl.h>

// Called by the window initialisation after the result list is set up (it
// needs the system image list and the icon indexes).
void SetUpScopePanel(HWND window);

// WM_ADD_SCOPE_ROW (app/win/app_state.h): the row is added on the window
// thread.
void AddScopeRowNow(int index, const void* text);

// WM_NOTIFY from control 1020; nonzero when the scope changed.
int OnScopeListNotify(const NMHDR* header);
// The buttons 1018, 1019, 1043, 1044; nonzero when the scope changed.
int OnScopeButton(int id);
// Any notification from another control drops the in-place box's choice.
void HideScopeCellBox();
