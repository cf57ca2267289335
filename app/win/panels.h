// The two optional panels above the search box: the directory settings
// (the scope list 1020 and its four buttons) and the filter options (18
// controls). Each is shown, placed for the client width, or hidden; where
// they sit comes from the dialog template, taken once at start.
#pragma once

#include <windows.h>

void SetUpPanels(HWND window);
void ShowDirectoryPanel(int clientWidth);
void HideDirectoryPanel();
void ShowFilterPanel(int clientWidth);
void HideFilterPanel();
