// The main window: a modeless dialog (template 101) with the search box,
// the result list, the status bar and two optional panels. Its dialog
// procedure routes every message; the start-up worker is started from its
// initialisation in every mode.
#pragma once

#include <windows.h>

#include <string>

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Lays the window out for the open panel and the client size.
void LayOutMainWindow(HWND window);

// The address of the maker's web page from the setting, or empty when none
// is set (nothing is opened then).
std::wstring WebPageAddress();
